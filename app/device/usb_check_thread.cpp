/*
 * Runs the USB side of the mouse: a reader thread finds the receiver and turns its reports into
 * key events and audio, while other threads send commands and read the state. Each report goes
 * from readUntilLost through handleReport to an info, event or audio handler; key events switch
 * recordings on or off, and audio is appended to those that are on. Dictation and meetings leave
 * in slices while they stream, other recordings whole on release. m_deviceLock guards the handle;
 * the recordings need no lock, because only the reader thread touches them.
 */
#include "device/usb_check_thread.h"

#include "device/hid_presence.h"

#include "core/setting_keys.h"
#include "core/settings.h"

#include <QDebug>
#include <QReadLocker>
#include <QWriteLocker>

#include <hidapi/hidapi.h>

#include <cstring>
#include <exception>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// Two leading bytes and one 32-byte ADPCM part fill a report exactly: 2 + 32 = 34.
constexpr int kReportSize = 34;
// Short timed reads, so a stop request is seen promptly and writers get the device in between.
constexpr int kReadTimeoutMs = 20;
constexpr int kSbcReportsPerSlice = 12;
constexpr int kAdpcmPartsPerBlock = 4;
constexpr int kAdpcmPartSize = 32;
constexpr int kMakerBlockSize = 64;
constexpr int kPlainSerialSize = 8;
// Counted from a reset to 0, the third unanswered heartbeat makes IsAlive false.
constexpr int kAliveBelow = 3;
constexpr int kLivenessWrap = 1000;
const char kMakerName[] = "TALVEROS";
const char *const kVoiceInput = MKeyFunction::VoiceInput;

// Copies the text at once, because hidapi may replace it on its next call; for an open device,
// call this under m_deviceLock. A null device asks for the library-wide error.
QString hidErrorText(hid_device *device)
{
    const wchar_t *text = hid_error(device);
    return text ? QString::fromWCharArray(text) : QStringLiteral("unknown error");
}

// Bytes [from, from + count) as Latin-1 text, ending before `stop` or a NUL byte.
QString textUntil(const unsigned char *bytes, int from, int count, char stop)
{
    QString text;
    for (int i = from; i < from + count; ++i) {
        const char c = static_cast<char>(bytes[i]);
        if (c == stop || c == '\0')
            break;
        text += QLatin1Char(c);
    }
    return text;
}

} // namespace

UsbCheckThread::UsbCheckThread(QObject *parent) : QThread(parent), m_wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (hid_init() != 0)
        qWarning().noquote() << "hid_init failed: " + hidErrorText(nullptr);
}

UsbCheckThread::~UsbCheckThread()
{
    // The thread must have ended before the handle, hidapi and the wake descriptor go, since its
    // loop uses all three.
    stop();
    wait();
    closeDevice();
    hid_exit();
    if (m_wakeFd >= 0)
        close(m_wakeFd);
}

void UsbCheckThread::stop()
{
    // The flag is set before the wake-up, so a reader woken by the eventfd finds it when it tests
    // its loop condition. A reader inside a timed read sees it once that read returns.
    requestInterruption();
    const uint64_t one = 1;
    if (m_wakeFd >= 0 && write(m_wakeFd, &one, sizeof one) < 0)
        qWarning() << "USB link: cannot wake the reader";
}

// ---- accessors (GUI thread) ----

int UsbCheckThread::BatteryLevel() const
{
    QReadLocker lock(&m_batteryLock);
    return m_batteryLevel;
}

AudioFormat UsbCheckThread::AudioMode() const
{
    QReadLocker lock(&m_audioModeLock);
    return m_audioMode;
}

bool UsbCheckThread::IsAlive() const { return m_liveness.load() < kAliveBelow; }

QString UsbCheckThread::SerialNumber() const
{
    QReadLocker lock(&m_serialLock);
    if (m_makerLayout.load())
        return serialNumberFromInfo();
    if (m_serialBytes.size() != kPlainSerialSize)
        return QString();
    return QString::fromLatin1(m_serialBytes.toHex().toUpper());
}

void UsbCheckThread::ResetSerial()
{
    QWriteLocker lock(&m_serialLock);
    m_serialBytes.clear();
    m_makerLayout = false;
}

// Builds the text from fixed places in a complete 64-byte block: up to 10 characters from byte 0,
// up to 13 from byte 18, up to 8 from byte 34, then the six bytes from byte 10 as 12 hex digits.
// An incomplete block gives an empty string. The caller holds m_serialLock.
QString UsbCheckThread::serialNumberFromInfo() const
{
    if (m_serialBytes.size() != kMakerBlockSize)
        return QString();
    const auto *block = reinterpret_cast<const unsigned char *>(m_serialBytes.constData());
    const QString name = textUntil(block, 0, 10, '0');
    const QString model = textUntil(block, 18, 13, '.');
    const QString date = textUntil(block, 34, 8, '\0');
    const QString address = QString::fromLatin1(m_serialBytes.mid(10, 6).toHex().toUpper());
    return name + model + date + address;
}

// ---- commands ----

UsbCheckThread::WriteOutcome UsbCheckThread::writeCommand(int d1, int d2, int d3, int *result,
                                                          QString *error)
{
    const DeviceCommand command = makeDeviceCommand(d1, d2, d3);
    // Announces the writer before it waits for the lock, so that letWritersIn holds the reader
    // back; without this the reader could take the mutex again at once, read after read.
    m_writersWaiting.fetch_add(1);
    QMutexLocker lock(&m_deviceLock);
    m_writersWaiting.fetch_sub(1);
    bool missing;
    {
        QReadLocker missingLock(&m_missingLock);
        missing = m_missingCount >= m_missingLimit;
    }
    // Without an open device, or once the misses reach the limit, nothing is written, and result
    // and error keep the caller's values.
    if (!m_device || missing)
        return WriteOutcome::Skipped;
    *result = hid_write(m_device, command.data(), command.size());
    if (*result < 0) {
        *error = hidErrorText(m_device);
        return WriteOutcome::Failed;
    }
    return WriteOutcome::Written;
}

void UsbCheckThread::slot_writeDPI(int iDPI)
{
    int result = 0;
    QString error;
    if (writeCommand(DeviceCommandByte::Group, DeviceCommandByte::SetDpi, iDPI, &result, &error) == WriteOutcome::Failed)
        qWarning().noquote() << "writeDPI error: " + error;
}

void UsbCheckThread::slot_sendGetMouseSNCmd()
{
    int result = 0;
    QString error;
    const WriteOutcome outcome = writeCommand(DeviceCommandByte::Group, DeviceCommandByte::GetSerial, 0, &result, &error);
    if (outcome == WriteOutcome::Skipped)
        return;
    qDebug().noquote() << "getsn hid_write: " + QString::number(result);
    if (outcome == WriteOutcome::Failed)
        qWarning().noquote() << "getMouseSN error: " + error;
}

void UsbCheckThread::slot_writeMeetingHeartbeat(int iCmd)
{
    // Counts even a beat that could not be written. If the reader resets the counter in between,
    // the exchange fails, reloads value and tries again, so the reset is not lost. At the top, 999
    // goes to 3 and not to 0, which keeps IsAlive false.
    int value = m_liveness.load();
    while (!m_liveness.compare_exchange_weak(value, value + 1 >= kLivenessWrap ? kAliveBelow : value + 1)) {
    }
    int result = 0;
    QString error;
    if (writeCommand(DeviceCommandByte::Group, iCmd, 0, &result, &error) == WriteOutcome::Failed)
        qWarning().noquote() << "writeMeetingHeartbeat error: " + error;
}

// Returns the number of bytes written, or 0 both for a failed write and for a skipped one.
int UsbCheckThread::slot_writeData2USB(int iData1, int iData2, int iData3)
{
    int result = 0;
    QString error;
    switch (writeCommand(iData1, iData2, iData3, &result, &error)) {
    case WriteOutcome::Written:
        return result;
    case WriteOutcome::Failed:
        qWarning().noquote() << "writeData2USB error: " + error;
        return 0;
    case WriteOutcome::Skipped:
        break;
    }
    return 0;
}

// ---- the reader ----

void UsbCheckThread::run()
{
    // Opened before the first search, so a receiver that arrives during the enumeration leaves an
    // event pending and is not missed.
    const std::unique_ptr<HidPresenceWatch> watch = openHidPresenceWatch();
    bool openFailureLogged = false;
    bool search = true;
    int retryMs = 0; // > 0 while a listed receiver could not be opened
    while (!isInterruptionRequested()) {
        if (search) {
            switch (openReceiver(&openFailureLogged)) {
            case Search::Opened:
                openFailureLogged = false;
                retryMs = 0;
                readUntilLost();
                continue; // look again at once: it may still be there
            case Search::NotFound:
                retryMs = 0;
                break;
            case Search::Unopenable:
                // Usually the node's permissions are not set yet, or never will be.
                retryMs = retryMs == 0 ? kFirstRetryMs : std::min(2 * retryMs, kLastRetryMs);
                break;
            }
        }
        // A retry delay comes first, then the fixed interval when nothing can be watched;
        // otherwise -1 waits until a descriptor is readable.
        const int timeoutMs = retryMs > 0 ? retryMs : watch->fd() < 0 ? kSearchWithoutWatchMs : -1;
        search = waitForDevices(watch.get(), timeoutMs);
    }
}

// True means search now: a time limit ran out, the watch reported a change, or poll failed. A
// wake-up by stop() alone or a signal gives false, and run then tests its interruption flag.
bool UsbCheckThread::waitForDevices(HidPresenceWatch *watch, int timeoutMs)
{
    pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {watch->fd(), POLLIN, 0}};
    const int ready = poll(fds, watch->fd() < 0 ? 1 : 2, timeoutMs);
    if (ready == 0)
        return true; // the retry delay or the search interval is over
    if (ready < 0)
        return errno == EINTR ? false : (msleep(kFirstRetryMs), true);
    bool changed = false;
    if (fds[1].revents & POLLIN)
        changed = watch->consume();
    if (fds[0].revents & POLLIN) {
        // Reading sets the eventfd back to 0, or each later poll would return at once.
        uint64_t count = 0;
        if (read(m_wakeFd, &count, sizeof count) < 0)
            count = 0;
    }
    return changed;
}

// Stops at the limit, which writeCommand takes as missing; a successful open sets the count back
// to 0.
void UsbCheckThread::countMissing()
{
    QWriteLocker lock(&m_missingLock);
    if (m_missingCount < m_missingLimit)
        ++m_missingCount;
}

UsbCheckThread::Search UsbCheckThread::openReceiver(bool *openFailureLogged)
{
    hid_device_info *devices = hid_enumerate(VendorId, ProductId);
    const hid_device_info *entry = devices;
    while (entry && entry->interface_number != InterfaceNumber)
        entry = entry->next;
    hid_device *device = nullptr;
    if (entry && entry->path) {
        device = hid_open_path(entry->path);
        // Usually missing permissions on /dev/hidraw*: said once, then retried quietly.
        if (!device && !*openFailureLogged) {
            qWarning().noquote() << QStringLiteral("Cannot open the mouse receiver %1: %2 "
                                                   "(is the udev rule for the receiver installed?)")
                                        .arg(QString::fromLocal8Bit(entry->path), hidErrorText(nullptr));
            *openFailureLogged = true;
        }
    }
    // Noted before the list is freed, because entry points into it.
    const bool listed = entry && entry->path;
    hid_free_enumeration(devices);
    if (!device) {
        countMissing();
        return listed ? Search::Unopenable : Search::NotFound;
    }

    hid_set_nonblocking(device, 0);
    {
        QMutexLocker lock(&m_deviceLock);
        m_device = device;
    }
    {
        QWriteLocker lock(&m_missingLock);
        m_missingCount = 0;
    }
    // These writes need the handle in place and the missing count at 0, or writeCommand would skip
    // them. The device lock must be free again too, since writeCommand takes it.
    slot_writeData2USB(DeviceCommandByte::Group, DeviceCommandByte::BatteryQuery, 0);
    slot_writeMeetingHeartbeat(DeviceCommandByte::Heartbeat);
    forEachRecording([](Recording &r) { stopRecording(r); });
    m_expectedPart = 0;
    m_dictationStreaming = false;
    m_searchRecording = false;
    return Search::Opened;
}

void UsbCheckThread::closeDevice()
{
    QMutexLocker lock(&m_deviceLock);
    if (m_device) {
        hid_close(m_device);
        m_device = nullptr;
    }
}

// The reader calls this without m_deviceLock and waits in 200-microsecond steps until no writer is
// queued. A stop request ends the wait early.
void UsbCheckThread::letWritersIn()
{
    while (m_writersWaiting.load() > 0 && !isInterruptionRequested())
        usleep(200);
}

void UsbCheckThread::readUntilLost()
{
    unsigned char report[129];
    for (;;) {
        if (isInterruptionRequested()) {
            closeDevice();
            return;
        }
        std::memset(report, 0, sizeof report);
        int n;
        QString error;
        {
            // The lock covers one timed read and its error text. The report is handled without it,
            // so handleEvent can answer through writeCommand without blocking on its own thread.
            QMutexLocker lock(&m_deviceLock);
            n = hid_read_timeout(m_device, report, kReportSize, kReadTimeoutMs);
            if (n < 0)
                error = hidErrorText(m_device);
        }
        if (n < 0) {
            qWarning().noquote() << "Unable to read: " + error;
            countMissing();
            // Makes IsAlive false at once instead of after missed heartbeats.
            m_liveness = kAliveBelow;
            closeDevice();
            closeHeldRecordings();
            return;
        }
        letWritersIn();
        // A read that timed out gives 0. Six bytes are the least that handleEvent needs, as the
        // code is byte 5.
        if (n <= 5)
            continue;
        try {
            handleReport(report, n);
        } catch (const std::exception &e) {
            // An exception ends this connection; openReceiver clears the recordings when run next
            // opens the device.
            qWarning() << "USB report handling failed:" << e.what();
            closeDevice();
            return;
        }
    }
}

// Byte 1 keeps ADPCM and events apart: it is a part number from 0 to 3 for the one and above 5 for
// the other, so ADPCM data that starts with 0x99 is not taken for a key. SBC has 0x31 in byte 2
// where an event has 0x99.
void UsbCheckThread::handleReport(const unsigned char *report, int n)
{
    if (report[0] == 0x0A && report[1] == 0x0A)
        handleInfo(report);
    else if (report[2] == 0x99 && report[1] > 5)
        handleEvent(report);
    else if (report[1] == 0x9C && report[2] == 0x31)
        handleSbc(report, n);
    else if (report[1] < kAdpcmPartsPerBlock)
        handleAdpcm(report);
}

void UsbCheckThread::handleInfo(const unsigned char *report)
{
    // The maker layout's first report names the maker; it also starts a new 64-byte block,
    // so a lost report costs one block and not every later one.
    const bool namesMaker = textUntil(report, 0, 10, '0').trimmed() == QLatin1String(kMakerName);

    // The flag and the bytes change together, under the lock that ResetSerial takes, so a
    // reset can never fall between them.
    QWriteLocker lock(&m_serialLock);
    // The two leading 0x0A bytes are line feeds, which trimmed() removed before the comparison.
    // Once set, the layout holds until ResetSerial.
    if (namesMaker)
        m_makerLayout = true;
    if (m_makerLayout.load()) {
        // Four reports fill the block, at 16, 32, 48 and 64 bytes; the fifth starts again at 16.
        if (m_serialBytes.size() >= kMakerBlockSize || namesMaker)
            m_serialBytes.clear();
        m_serialBytes.append(reinterpret_cast<const char *>(report), 16);
        // The second report completes bytes 16 to 31. The level is the byte after a '.' found in
        // bytes 18 to 30, so i + 1 is at most 31; with more than one '.', the last counts.
        if (m_serialBytes.size() == 32) {
            for (int i = 18; i <= 30; ++i) {
                if (m_serialBytes.at(i) == '.')
                    setBattery(static_cast<unsigned char>(m_serialBytes.at(i + 1)));
            }
        }
    } else {
        if (m_serialBytes.size() >= kPlainSerialSize)
            m_serialBytes.clear();
        m_serialBytes.append(reinterpret_cast<const char *>(report + 2), kPlainSerialSize);
    }
}

// In the plain layout this means eight bytes of which the first is 0x8B. SerialNumber takes
// m_serialLock, so the caller must not hold it for writing.
bool UsbCheckThread::hasEightBSerial() const
{
    const QString serial = SerialNumber();
    return serial.size() == 16 && serial.startsWith(QLatin1String("8B"));
}

// Clearing m_dictationStreaming does not end a dictation: m_dictation stays on and keeps
// collecting, and its release ships the rest in one piece. So a screenshot key pressed while
// dictating stops the slices, but the audio still arrives, up to the size limit.
void UsbCheckThread::handleEvent(const unsigned char *report)
{
    namespace E = DeviceEventCode;
    const unsigned char code = report[5];
    switch (code) {
    case E::BatteryAnswer:
        qDebug().noquote() << QStringLiteral("接收指令0xA0获取电量:") + QString::number(report[3]);
        setBattery(report[3]);
        m_liveness = 0;
        break;
    case E::MeetingStart:
        qDebug().noquote() << "UsbCheckThread::Start Meeting\n\n";
        m_dictationStreaming = false;
        m_meetingStreaming = true;
        stopRecording(m_translateOrSearch);
        stopRecording(m_ai);
        beginRecording(m_meeting, EventCode::Meeting);
        break;
    case E::MeetingStop:
        qDebug().noquote() << "UsbCheckThread::End Meeting\n\n";
        m_dictationStreaming = m_meetingStreaming = false;
        // The end code goes out even when no meeting is on, unlike for dictation.
        endStreamed(m_meeting, EventCode::Meeting, EventCode::MeetingEnd);
        break;
    case E::RecordingStart:
        if (!hasEightBSerial())
            return;
        beginDictation();
        slot_writeData2USB(DeviceCommandByte::Group, DeviceCommandByte::AckRecordingStart, 1);
        break;
    case E::RecordingStop:
        if (!hasEightBSerial())
            return;
        m_dictationStreaming = false;
        if (m_dictation.on)
            endStreamed(m_dictation, EventCode::Dictation, EventCode::DictationEnd);
        slot_writeData2USB(DeviceCommandByte::Group, DeviceCommandByte::AckRecordingStop, 0);
        break;
    case E::OpenAiPage:
    case E::OpenAiPage2:
    case E::Capture:
        m_dictationStreaming = false;
        announce(code == E::OpenAiPage ? EventCode::OpenAiPage : code == E::OpenAiPage2 ? EventCode::OpenAiPage2 : EventCode::Capture);
        break;
    case E::DictationDown:
        beginDictation();
        break;
    case E::AiDown:
        m_dictationStreaming = false;
        stopRecording(m_translateOrSearch);
        beginRecording(m_ai, EventCode::AiDown);
        break;
    case E::TranslateDown:
        qDebug() << "M key translate down";
        m_dictationStreaming = false;
        beginRecording(m_translateOrSearch, EventCode::TranslateDown);
        break;
    case E::TranslateUp:
        qDebug() << "M key translate up";
        m_dictationStreaming = false;
        if (m_translateOrSearch.reports > 0 && m_translateOrSearch.on)
            shipAndClear(m_translateOrSearch, EventCode::TranslateAudio);
        // shipAndClear leaves the recording on, so it is switched off here.
        stopRecording(m_translateOrSearch);
        break;
    case E::SearchDown:
        qDebug() << "M key search down";
        m_dictationStreaming = false;
        // Translation and search share m_translateOrSearch; this flag tells closeHeldRecordings
        // which of the two to end.
        m_searchRecording = true;
        beginRecording(m_translateOrSearch, EventCode::SearchDown);
        break;
    case E::SearchUp:
        qDebug() << "M key search up";
        m_dictationStreaming = false;
        if (m_translateOrSearch.reports > 0 && m_searchRecording && m_translateOrSearch.on)
            shipAndClear(m_translateOrSearch, EventCode::SearchAudio);
        m_searchRecording = false;
        stopRecording(m_translateOrSearch);
        break;
    case E::FunctionDown:
        if (functionKeyDictates()) {
            beginDictation();
        } else {
            m_dictationStreaming = false;
            beginRecording(m_function, EventCode::FunctionDown);
        }
        break;
    case E::FunctionReleased:
        if (!functionKeyDictates())
            announce(EventCode::FunctionReleased);
        break;
    case E::DictationUp:
        m_dictationStreaming = false;
        // A release without its press ships nothing.
        if (m_dictation.on)
            endStreamed(m_dictation, EventCode::Dictation, EventCode::DictationEnd);
        break;
    case E::AiUp:
        m_dictationStreaming = false;
        if (m_ai.on)
            shipAndClear(m_ai, EventCode::AiAudio);
        stopRecording(m_ai);
        break;
    case E::FunctionUp:
        if (functionKeyDictates()) {
            if (m_dictation.on)
                endStreamed(m_dictation, EventCode::Dictation, EventCode::DictationEnd);
        } else if (m_function.on) {
            shipAndClear(m_function, EventCode::FunctionAudio);
            stopRecording(m_function);
        }
        m_dictationStreaming = false;
        break;
    case E::DpiChanged:
        emit signal_DPIChange(report[4]);
        break;
    case E::BatteryReport:
        setBattery(report[3]);
        m_liveness = 0;
        break;
    default:
        // Menu keys keep their value as the event code (66 ... 80).
        if (code >= E::FirstMenuKey && code <= E::LastMenuKey && code % 2 == 0)
            announce(code);
        return;
    }
    // A key event leaves the IMA ADPCM stream alone: a recording held across another key's
    // press or release keeps the block it is collecting. Should the mouse begin its stream
    // anew, the part numbers show the break (handleAdpcm), and a recording that begins
    // mid-block waits for a part 0.
}

// Asked at each M key event. When true, the key shares m_dictation with the dictation key, and its
// FunctionReleased event is not announced.
bool UsbCheckThread::functionKeyDictates() const
{
    return readSettingString(SettingKey::MKeyFunction) == kVoiceInput;
}

template <typename F>
void UsbCheckThread::forEachRecording(F f)
{
    for (Recording *r : {&m_dictation, &m_meeting, &m_ai, &m_function, &m_translateOrSearch})
        f(*r);
}

void UsbCheckThread::beginDictation()
{
    m_dictationStreaming = true;
    stopRecording(m_translateOrSearch);
    beginRecording(m_dictation, EventCode::Dictation);
}

// Clears what an earlier press left before switching on, so a second press without a release
// starts empty.
void UsbCheckThread::beginRecording(Recording &recording, int code)
{
    stopRecording(recording);
    recording.on = true;
    announce(code);
}

// The rest of a streamed recording, then its end code (with nothing: the rest has gone).
void UsbCheckThread::endStreamed(Recording &recording, int audioCode, int endCode)
{
    if (recording.reports > 0 && recording.on)
        shipAndClear(recording, audioCode);
    ship(endCode, recording.audio);
    stopRecording(recording);
}

void UsbCheckThread::handleSbc(const unsigned char *report, int n)
{
    setAudioMode(AudioFormat::Sbc);
    forEachRecording([&](Recording &r) {
        if (!r.on || !hasRoom(r, n - 1))
            return;
        // Copying starts at byte 1, the 0x9C sync byte of an SBC frame. A full report adds 33
        // bytes, so a slice of 12 holds up to 396.
        r.audio.append(reinterpret_cast<const char *>(report + 1), n - 1);
        ++r.reports;
    });
    shipStreamedSlice(kSbcReportsPerSlice);
}

// If parts 0, 1 and 3 arrive, part 3 does not match the expected 2: the 64 bytes of the open block
// are cut off, part 3 is ignored, and collecting resumes at the next part 0.
void UsbCheckThread::handleAdpcm(const unsigned char *report)
{
    setAudioMode(AudioFormat::Adpcm);
    const int part = report[1];
    if (part != m_expectedPart) {
        // A lost part: every recording drops its incomplete block; a part 0 starts the next.
        forEachRecording([this](Recording &r) { dropIncompleteAdpcmBlock(r); });
        m_expectedPart = 0;
        if (part != 0)
            return;
    }
    forEachRecording([&](Recording &r) {
        if (!r.on)
            return;
        // Room is asked for all 128 bytes at part 0, so the limit never cuts a block; with -1 the
        // block's later parts are skipped.
        if (part == 0)
            r.blockStart = hasRoom(r, kAdpcmPartsPerBlock * kAdpcmPartSize) ? r.audio.size() : -1;
        if (r.blockStart < 0)
            return; // began inside a block: waits for the next one
        // A short report is padded with zeros (the read buffer is zeroed), so every part
        // fills its quarter and the 128-byte blocks stay aligned for the decoder.
        r.audio.append(reinterpret_cast<const char *>(report + 2), kAdpcmPartSize);
        ++r.reports;
    });
    m_expectedPart = (part + 1) % kAdpcmPartsPerBlock;
    // A recording starts counting at a part 0, so its fourth report completes a block, and each
    // streamed slice is one block of 128 bytes.
    shipStreamedSlice(kAdpcmPartsPerBlock);
}

// While a key streams, the audio leaves in slices so recognition runs while the key is held;
// otherwise it keeps growing until the key-up ships it whole.
void UsbCheckThread::shipStreamedSlice(int reportsPerSlice)
{
    for (const auto &[streaming, recording, code] :
         {std::tuple{m_dictationStreaming, &m_dictation, EventCode::Dictation},
          std::tuple{m_meetingStreaming, &m_meeting, EventCode::Meeting}}) {
        if (streaming && recording->on && recording->reports >= reportsPerSlice) {
            if (!recording->audio.isEmpty())
                ship(code, recording->audio);
            clear(*recording);
        }
    }
}

// Must run before m_expectedPart goes back to 0, because 0 means that the last block is complete
// and must be kept. Otherwise the parts since blockStart go, for example 64 bytes and 2 from the
// report count.
void UsbCheckThread::dropIncompleteAdpcmBlock(Recording &recording) const
{
    if (m_expectedPart > 0 && recording.blockStart >= 0) {
        recording.reports -= (recording.audio.size() - recording.blockStart) / kAdpcmPartSize;
        recording.audio.truncate(recording.blockStart);
    }
    recording.blockStart = -1;
}

// The receiver is gone while a key may still be held: end what the controller is waiting
// for. A streamed recording ends as on release (rest of the audio, then 8 or 82); a held
// one-shot recording ends with an empty payload, so its toast closes and half an utterance
// is never recognized or acted on.
void UsbCheckThread::closeHeldRecordings()
{
    if (m_dictation.on)
        endStreamed(m_dictation, EventCode::Dictation, EventCode::DictationEnd);
    if (m_meeting.on)
        endStreamed(m_meeting, EventCode::Meeting, EventCode::MeetingEnd);
    if (m_ai.on)
        ship(EventCode::AiAudio, QByteArray());
    if (m_function.on)
        ship(EventCode::FunctionAudio, QByteArray());
    if (m_translateOrSearch.on)
        ship(m_searchRecording ? EventCode::SearchAudio : EventCode::TranslateAudio, QByteArray());

    // Comes after the tests above, which read the on flags and m_searchRecording.
    forEachRecording([](Recording &r) { stopRecording(r); });
    m_expectedPart = 0;
    m_dictationStreaming = m_meetingStreaming = m_searchRecording = false;
}

void UsbCheckThread::announce(int code) { emit StartRecognizeFromUsbCheckerSignal(code); }

void UsbCheckThread::ship(int code, const QByteArray &audio) { emit SendSbcFromUsbCheckerSignal(code, audio); }

// Clearing does not touch what was sent: a queued connection holds its own QByteArray, which keeps
// the shared data alive.
void UsbCheckThread::shipAndClear(Recording &recording, int code)
{
    ship(code, recording.audio);
    clear(recording);
}

// blockStart must go with the audio it points into, or dropIncompleteAdpcmBlock could cut at an
// old offset. The on flag stays, so a streamed recording goes on collecting.
void UsbCheckThread::clear(Recording &recording)
{
    recording.audio.clear();
    recording.reports = 0;
    recording.blockStart = -1;
    recording.full = false;
}

// Exactly kMaxRecordingBytes still fits. The full flag limits the warning to one until clear
// resets it.
bool UsbCheckThread::hasRoom(Recording &recording, int bytes)
{
    if (recording.audio.size() + bytes <= kMaxRecordingBytes)
        return true;
    if (!recording.full)
        qWarning() << "USB link: a held recording reached" << kMaxRecordingBytes << "bytes; later audio is dropped";
    recording.full = true;
    return false;
}

void UsbCheckThread::stopRecording(Recording &recording)
{
    clear(recording);
    recording.on = false;
}

// Audio reports mostly repeat the format, so a shared lock is enough to find nothing to do. The
// format cannot change between the two locks, because the callers run on the reader thread.
void UsbCheckThread::setAudioMode(AudioFormat format)
{
    {
        QReadLocker lock(&m_audioModeLock);
        if (m_audioMode == format)
            return;
    }
    QWriteLocker lock(&m_audioModeLock);
    m_audioMode = format;
}

void UsbCheckThread::setBattery(int level)
{
    QWriteLocker lock(&m_batteryLock);
    m_batteryLevel = level;
}

// Kept in this file (not in the shared moc unit), so programs that never use the link do not
// need hidapi.
#include "moc_usb_check_thread.cpp"
