#pragma once
// The mouse's USB receiver: finds it through hidapi, reads its input reports on a worker
// thread and turns them into key events, collected audio, battery level and serial bytes;
// its slots write the 10-byte device commands.
//
// The thread is created without parent on the GUI thread and never moved, so its slots and
// accessors run on the GUI thread while run() reads the device. To stop it, call
// requestInterruption() and wait(); the destructor does both. quit() has no effect.
//
// hidapi is not linked here: the program links the real library, the tests a scripted fake.

#include <QByteArray>
#include <QMutex>
#include <QReadWriteLock>
#include <QString>
#include <QThread>

#include <array>
#include <atomic>

struct hid_device_;

// The byte that names a key or device event (byte 5 of a USB event report; the Bluetooth LE
// notifications carry the same values).
namespace DeviceEventCode {
inline constexpr unsigned char BatteryAnswer = 0x00;
inline constexpr unsigned char DictationDown = 0x21;
inline constexpr unsigned char DictationUp = 0x22;
inline constexpr unsigned char AiDown = 0x23;
inline constexpr unsigned char AiUp = 0x24;
inline constexpr unsigned char Capture = 0x25;
inline constexpr unsigned char FunctionDown = 0x27;
inline constexpr unsigned char FunctionUp = 0x28;
inline constexpr unsigned char FunctionReleased = 0x29;
inline constexpr unsigned char TranslateDown = 0x2A;
inline constexpr unsigned char TranslateUp = 0x2B;
inline constexpr unsigned char SearchDown = 0x2C;
inline constexpr unsigned char SearchUp = 0x2D;
inline constexpr unsigned char DpiChanged = 0x2E;
inline constexpr unsigned char OpenAiPage = 0x31;
inline constexpr unsigned char OpenAiPage2 = 0x33;
inline constexpr unsigned char FirstMenuKey = 0x42; // even codes up to LastMenuKey
inline constexpr unsigned char LastMenuKey = 0x50;
inline constexpr unsigned char RecordingStart = 0x53; // devices with an "8B" serial only
inline constexpr unsigned char RecordingStop = 0x54;
inline constexpr unsigned char BatteryReport = 0x55;
inline constexpr unsigned char MeetingStart = 0x9A;
inline constexpr unsigned char MeetingStop = 0x9B;
} // namespace DeviceEventCode

// The command bytes: group 3 (d1), then the command (d2).
namespace DeviceCommandByte {
inline constexpr int Group = 3;
inline constexpr int SetDpi = 0x22;
inline constexpr int GetSerial = 0x26;
inline constexpr int Heartbeat = 0x41;
inline constexpr int BatteryQuery = 0xA0;
inline constexpr int AckRecordingStart = 0x93;
inline constexpr int AckRecordingStop = 0x94;
} // namespace DeviceCommandByte

// A command for the mouse: report number 0x0A, three data bytes, six zero bytes.
// The same ten bytes go over USB and Bluetooth LE.
using DeviceCommand = std::array<unsigned char, 10>;
DeviceCommand makeDeviceCommand(int d1, int d2, int d3);

class UsbCheckThread : public QThread {
    Q_OBJECT
public:
    static constexpr unsigned short VendorId = 0xABC9;
    static constexpr unsigned short ProductId = 0xCA89;
    static constexpr int InterfaceNumber = 1;

    explicit UsbCheckThread(QObject *parent = nullptr);
    ~UsbCheckThread() override;

    int BatteryLevel() const;
    // 0 before any audio, 1 after an SBC report, 2 after an IMA ADPCM report.
    int AudioMode() const;
    // True from a battery report until the third heartbeat after it.
    bool IsAlive() const;
    // 16 upper-case hex digits of the 8 info bytes, or the maker layout's text
    // (name + model + date + address; the name keeps the report's leading line feeds).
    QString SerialNumber() const;
    void ResetSerial();

signals:
    void StartRecognizeFromUsbCheckerSignal(int code);
    void SendSbcFromUsbCheckerSignal(int code, QByteArray audio);
    void signal_DPIChange(int iDPI);

public slots:
    void slot_writeDPI(int iDPI);
    void slot_sendGetMouseSNCmd();
    void slot_writeMeetingHeartbeat(int iCmd);
    // Bytes written, or 0 when nothing was written or the write failed.
    int slot_writeData2USB(int iData1, int iData2, int iData3);

protected:
    void run() override;

private:
    enum class WriteOutcome { Skipped, Written, Failed };
    WriteOutcome writeCommand(int d1, int d2, int d3, int *result, QString *error);

    bool openReceiver(bool *openFailureLogged);
    void readUntilLost();
    void closeDevice();
    void letWritersIn();
    void countMissing();

    void handleReport(const unsigned char *report, int n);
    void handleInfo(const unsigned char *report);
    void handleEvent(const unsigned char *report);
    void handleSbc(const unsigned char *report, int n);
    void handleAdpcm(const unsigned char *report);
    void shipStreamedSlice(int reportsPerSlice);
    void closeHeldRecordings();
    bool functionKeyDictates() const;
    void beginDictation();
    void beginRecording(int code);
    void endStreamed(int audioCode, int endCode, bool *recording);

    void announce(int code);
    void ship(int code);
    void shipAndClear(int code);
    void shipEmpty(int code);
    void clearAudio();
    void resetCounters();
    void dropIncompleteAdpcmBlock();
    void setAudioMode(int mode);
    void setBattery(int level);
    bool hasEightBSerial() const;
    QString serialNumberFromInfo() const; // serial lock held

    // The open receiver. Every hidapi call on it is made under this lock (hidapi keeps one
    // error text per device and frees it on every call, so two threads must not overlap);
    // the reader holds it only for short timed reads.
    mutable QMutex m_deviceLock;
    hid_device_ *m_device = nullptr;
    std::atomic<int> m_writersWaiting{0};

    mutable QReadWriteLock m_missingLock;
    int m_missingLimit = 5;
    int m_missingCount = 0;

    mutable QReadWriteLock m_batteryLock;
    int m_batteryLevel = 70;

    mutable QReadWriteLock m_serialLock;
    QByteArray m_serialBytes;

    mutable QReadWriteLock m_audioModeLock;
    int m_audioMode = 0;

    std::atomic<int> m_liveness{3};
    std::atomic<bool> m_makerLayout{false};

    // Reader-thread state.
    QByteArray m_audio;
    int m_reportCount = 0;
    int m_expectedPart = 0;  // next IMA ADPCM part (0..3) of the current block
    int m_blockStart = 0;    // where the current ADPCM block begins in m_audio
    bool m_dictationStreaming = false;
    bool m_meetingStreaming = false;
    bool m_dictationRecording = false;
    bool m_aiRecording = false;
    bool m_functionRecording = false;
    bool m_translateOrSearchRecording = false;
    bool m_searchRecording = false;
    bool m_meetingRecording = false;
};
