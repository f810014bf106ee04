/*
 * Builds the device information from the caller's link data and the stored settings, and keeps the
 * last text for repeated calls. DeviceInfoText::json runs the other two functions only when the
 * input or the settings stamp differs from the last build. Settings are read only during a build,
 * so the stamp is what reveals a changed serial number or address.
 */
#include "controller/device_info.h"

#include "core/common.h"
#include "core/setting_keys.h"
#include "core/settings.h"

#include <QJsonDocument>

namespace {
// The features the page lists for this device, separated by "@@@##".
const char kFunctionList[] =
    "语音打字@@@##语音翻译@@@##智能会议@@@##语音转写@@@##智能写作@@@##"
    "智能PPT@@@##文本生成图片@@@##OCR识图@@@##按键宏定义@@@##截图";
} // namespace

QJsonObject deviceInfoObject(const DeviceInfoInput &input)
{
    // An empty stored value counts as no serial. The substitute is not written back, so a serial
    // stored later appears at the next build.
    QString sn = readSetting(QString::fromLatin1(SettingKey::DeviceSerialNumber));
    if (sn.isEmpty())
        sn = QStringLiteral("%1-%2").arg(PRODUCT_WORD, input.cpuId);

    QJsonObject info;
    info.insert(QStringLiteral("sn"), sn);
    info.insert(QStringLiteral("software_version"), QStringLiteral("V%1").arg(QStringLiteral(PROGRAM_VERSION)));
    info.insert(QStringLiteral("firmware_version"), QString::fromStdString(FIRMWARE_VERSION));
    info.insert(QStringLiteral("function"), QString::fromUtf8(kFunctionList));
    info.insert(QStringLiteral("need_to_update"), false); // nothing sets it
    info.insert(QStringLiteral("update_url"), QString());
    info.insert(QStringLiteral("mac_address"), input.macAddress);
    info.insert(QStringLiteral("cpu_processorid"), input.cpuId);
    info.insert(QStringLiteral("mkeyUrl"), readSetting(QString::fromLatin1(SettingKey::MKeyUrl)));
    info.insert(QStringLiteral("mkeySpeech"), readSetting(QString::fromLatin1(SettingKey::MKeySearchEngine)));
    info.insert(QStringLiteral("type"), input.type);
    info.insert(QStringLiteral("connected"), input.connected);
    info.insert(QStringLiteral("battery"), input.battery);
    return info;
}

std::string deviceInfoJson(const DeviceInfoInput &input)
{
    return QJsonDocument(deviceInfoObject(input)).toJson(QJsonDocument::Indented).toStdString();
}

const std::string &DeviceInfoText::json(const DeviceInfoInput &input)
{
    // Taken before the build, so a settings change during it leaves the older stamp behind and the
    // next call builds again.
    const SettingsStamp stamp = settingsStamp();
    // Compares every field of DeviceInfoInput; a field added there must be added here, or its
    // change alone would return the old text.
    const bool same = m_built && stamp == m_stamp && input.type == m_input.type
                      && input.connected == m_input.connected && input.battery == m_input.battery
                      && input.cpuId == m_input.cpuId && input.macAddress == m_input.macAddress;
    if (!same) {
        m_text = deviceInfoJson(input);
        m_input = input;
        m_stamp = stamp;
        m_built = true;
    }
    // The reference is to the member, whose content the next rebuild replaces.
    return m_text;
}
