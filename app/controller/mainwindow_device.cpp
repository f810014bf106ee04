// The controller's device side: the USB and Bluetooth LE check ticks, the battery tick, the
// serial number with its lookup, and the device information sent towards the page.
//
// A Bluetooth LE mouse counts as present while the link has a settled subscription and the
// mouse has answered one of its last three battery queries.

#include "controller/mainwindow.h"

#include "asr/zk_vesk_asr.h"

#include "controller/connect_thread.h"
#include "controller/device_info.h"
#include "core/recognize_codes.h"
#include "controller/serial_lookup.h"
#include "core/setting_keys.h"
#include "core/settings.h"
#include "ui/track_cursor_widget.h"
#include "device/ble_check_wcl_thread.h"
#include "device/usb_check_thread.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonObject>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {
constexpr int OPEN_AI_PAGE_AFTER_CONNECTION_MS = 2200;
// Every 26th USB tick keeps the receiver's meeting link alive.
constexpr int USB_HEARTBEAT_EVERY_TICKS = 25;
// Every 13th present Bluetooth LE tick sends the heartbeat.
constexpr int BLE_HEARTBEAT_EVERY_TICKS = 12;
// A meeting whose audio has stopped this long is ended.
constexpr qint64 MEETING_SILENCE_LIMIT_S = 60;


} // namespace

qint64 MainWindow::nowSecs() const
{
    return m_parts.currentSecsSinceEpoch ? m_parts.currentSecsSinceEpoch() : QDateTime::currentSecsSinceEpoch();
}

// A connected and settled Bluetooth LE mouse takes precedence over the USB receiver.
bool MainWindow::bleConnectionSettled() const { return m_bleCheck && m_bleCheck->isConnectionSettled(); }

void MainWindow::applyOfflineIcon()
{
    if (m_trayIcon)
        m_trayIcon->setIcon(m_offlineIcon);
}

void MainWindow::UsbCheckTimerEvent()
{
    if ((m_bleAvailable && bleConnectionSettled()) || !m_usbCheck)
        return;

    const bool alive = m_usbCheck->IsAlive();
    setUsbConnected(alive);
    const int battery = m_usbCheck->BatteryLevel();

    handleUsbSerial();

    if (++m_usbHeartbeatTicks > USB_HEARTBEAT_EVERY_TICKS) {
        emit signal_usb_writeMeetingHeartbeat(DeviceCommandByte::Heartbeat);
        m_usbHeartbeatTicks = 0;
    }

    if (alive && m_usbAbsent == 1) {
        qDebug() << "USB receiver: the mouse is connected";
        m_usbAbsent = 0;
        showStatus(tr("The device has been successfully connected."), true, TrackCursorOnline);
        m_offlineIconCount = 0;
        if (networkUsable() && m_trayIcon)
            m_trayIcon->setIcon(m_onlineIcon);
        QTimer::singleShot(OPEN_AI_PAGE_AFTER_CONNECTION_MS, this, [this] { emit OpenAIMainActionSignal(); });
        sendDeviceInfo(QStringLiteral("usb"), true, battery);
    } else if (!alive) {
        m_usbCheck->ResetSerial();
        m_usbAbsent = 1;
        if (m_usbWasAlive) {
            applyOfflineIcon();
            ++m_offlineIconCount;
        }
        if (m_usbOfflineTicker.tick(&m_offlineIconCount))
            applyOfflineIcon();
        sendDeviceInfo(QStringLiteral("usb"), false, battery);
    }

    // The mouse sends meeting audio continuously; a long silence means the meeting ended
    // without its stop report (receiver unplugged, mouse out of range).
    if (m_usbEvents.meetingActive() && nowSecs() - m_usbEvents.meetingTimeStamp() > MEETING_SILENCE_LIMIT_S) {
        emit SendMeetingOperate2MainMenuSignal(MeetingOperation::make(MeetingOperation::Stopped));
        emit StartStopMeetingSignal(false);
        m_usbEvents.setMeetingActive(false);
    }

    m_usbWasAlive = alive;
    sendDeviceInfo(QStringLiteral("usb"), alive, battery);
}

void MainWindow::handleUsbSerial()
{
    const QString stored = m_storedSerial.value();
    const QString reported = m_usbCheck->SerialNumber();
    const SerialCheck check = checkUsbSerial(stored, reported);
    if (check.askLink)
        emit signal_usb_sendGetMouseSNCmd();
    if (check.store.isEmpty())
        return;
    if (stored.isEmpty())
        qDebug().noquote() << "mouse serial number:" << reported;
    writeSettingString(SettingKey::DeviceSerialNumber, check.store.toStdString());
    setSerialNumber(check.store);
    if (check.replaced)
        emit signal_usb_writeData2USB(DeviceCommandByte::Group, DeviceCommandByte::BatteryQuery, 0);
}

void MainWindow::BleCheckWclTimerEvent()
{
    if (!m_bleCheck) {
        m_blePackets.clearIdentity();
        return;
    }
    const bool paired = m_bleCheck->CheckBlePairedWinBle();
    const bool present = paired && m_bleCheck->isConnectionSettled()
                         && m_blePackets.batteryQueries() < BlePacketHandler::kUnansweredQueries;
    if (present)
        handleBleSerial();

    if (present && m_bleAbsent == 1) {
        m_bleAbsent = 0;
        setBleConnected(true);
        showStatus(tr("The device has been successfully connected."), true, TrackCursorOnline);
        m_offlineIconCount = 0;
        if (networkUsable() && m_trayIcon)
            m_trayIcon->setIcon(m_onlineIcon);
        QTimer::singleShot(OPEN_AI_PAGE_AFTER_CONNECTION_MS, this, [this] {
            sendDeviceInfo(QStringLiteral("ble"), true, m_blePackets.battery());
            emit OpenAIMainActionSignal();
        });
    } else if (!present) {
        // The identity is asked for again at the next connection: another mouse may come.
        m_blePackets.clearIdentity();
        // Lost while present, or no link at all: nothing may stay open waiting for its audio.
        if (m_bleWasPresent || !m_bleCheck->isConnected())
            closeBleRecording();
        m_bleAbsent = 1;
        setBleConnected(false);
        if (m_usbCheck && m_usbCheck->IsAlive())
            return;
        if (paired)
            bleAbsentTick(m_bleLostTicker, m_bleWasPresent);
        else
            bleAbsentTick(m_bleUnpairedTicker, false);
        if (!paired)
            return;
    }
    m_bleWasPresent = present;
    if (!present)
        return;

    if (++m_bleHeartbeatTicks > BLE_HEARTBEAT_EVERY_TICKS) {
        emit SendWriteDataBle2ThreadSignal(DeviceCommandByte::Group, DeviceCommandByte::Heartbeat, 0);
        m_bleHeartbeatTicks = 0;
    }
    // Device information on the first present tick and then on every third.
    if (++m_bleInfoTicks == 1 || m_bleInfoTicks > 8) {
        sendDeviceInfo(QStringLiteral("ble"), true, m_blePackets.battery());
        m_bleInfoTicks = 2;
    } else {
        m_bleInfoTicks += 2;
    }
}

void MainWindow::bleAbsentTick(OfflineIconTicker &ticker, bool wasPresent)
{
    if (wasPresent) {
        applyOfflineIcon();
        ++m_offlineIconCount;
    }
    if (ticker.tick(&m_offlineIconCount))
        applyOfflineIcon();
}

void MainWindow::handleBleSerial()
{
    const QString stored = m_storedSerial.value();
    const QString reported = m_blePackets.serialNumber();
    const SerialCheck check = checkUsbSerial(stored, reported);
    // Unlike the receiver, the mouse is asked for its identity only while none has come.
    if (check.askLink && reported.trimmed().isEmpty())
        emit SendWriteDataBle2ThreadSignal(DeviceCommandByte::Group, DeviceCommandByte::GetSerial, 0);
    if (check.store.isEmpty())
        return;
    writeSettingString(SettingKey::DeviceSerialNumber, check.store.toStdString());
    setSerialNumber(check.store);
    if (check.replaced) {
        emit SendWriteDataBle2ThreadSignal(DeviceCommandByte::Group, DeviceCommandByte::BatteryQuery, 0);
        emit SendWriteDataBle2ThreadSignal(DeviceCommandByte::Group, DeviceCommandByte::Heartbeat, 0);
        m_blePackets.noteBatteryQuery();
    }
}

void MainWindow::slot_batteryCheckTimeout()
{
    LinkBattery usb;
    LinkBattery ble;
    if (m_bleCheck) {
        emit SendWriteDataBle2ThreadSignal(DeviceCommandByte::Group, DeviceCommandByte::BatteryQuery, 0);
        ble = {isBleConnected(), m_blePackets.battery()};
        emit SendWriteDataBle2ThreadSignal(DeviceCommandByte::Group, DeviceCommandByte::Heartbeat, 0);
        m_blePackets.noteBatteryQuery();
    }
    if (m_usbCheck) {
        emit signal_usb_writeData2USB(DeviceCommandByte::Group, DeviceCommandByte::BatteryQuery, 0);
        // Read before the heartbeat, which counts towards the mouse being gone.
        usb = {m_usbCheck->IsAlive(), m_usbCheck->BatteryLevel()};
        emit signal_usb_writeMeetingHeartbeat(DeviceCommandByte::Heartbeat);
    }
    if (isBatteryLow(usb, ble))
        showStatus(tr("The battery of the device is low. Please charge it as soon as possible!"), true,
                   TrackCursorLowBattery);
}

void MainWindow::setSerialNumber(const QString &sn)
{
    if (sn == m_serialNumber)
        return;
    m_serialNumber = sn;
    if (m_customerAsr)
        m_customerAsr->setUserId(sn);
    emit snChanged(sn);
}

void MainWindow::sendDeviceInfo(const QString &type, bool connected, int battery)
{
    emit SendUpdateInfoSignal(m_deviceInfoText.json({type, connected, battery, m_cpuId, m_macAddress}));
}

void MainWindow::initNetworkAndSn()
{
    m_snLookup = new SerialLookup([this] { return m_serialNumber; }, this);
    connectSerialLookup();
    const QString stored = m_storedSerial.value();
    if (stored != m_serialNumber)
        setSerialNumber(stored);
}
