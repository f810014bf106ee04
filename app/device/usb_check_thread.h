#pragma once
// The mouse's USB receiver: finds it through hidapi, reads its input reports on a worker
// thread and turns them into key events, collected audio, battery level and serial bytes;
// its slots write the 10-byte device commands.
//
// The thread is created without parent on the GUI thread and never moved, so its slots and
// accessors run on the GUI thread while run() reads the device. To stop it, call stop() and
// wait(); the destructor does both. quit() has no effect.
//
// Without a receiver the thread sleeps until the hidraw devices change (see hid_presence.h);
// a receiver that is listed but cannot be opened is tried again after 16 ms, doubling up to 1 s.
//
// Audio is collected only for a recording whose key is held, and each recording (dictation,
// meeting, AI key, M key, translate or search) keeps its own, so one key never clears or ships
// another's audio.
//
// hidapi is not linked here: the program links the real library, the tests a scripted fake.

#include "device/device_protocol.h"

#include <QByteArray>
#include <QMutex>
#include <QReadWriteLock>
#include <QString>
#include <QThread>

#include <atomic>

struct hid_device_;

class UsbCheckThread : public QThread {
    Q_OBJECT
public:
    static constexpr unsigned short VendorId = 0xABC9;
    static constexpr unsigned short ProductId = 0xCA89;
    static constexpr int InterfaceNumber = 1;

    explicit UsbCheckThread(QObject *parent = nullptr);
    ~UsbCheckThread() override;

    int BatteryLevel() const;
    // The format of the latest audio report (Unknown before any).
    AudioFormat AudioMode() const;
    // True from a battery report until the third heartbeat after it.
    bool IsAlive() const;
    // 16 upper-case hex digits of the 8 info bytes, or the maker layout's text
    // (name + model + date + address; the name keeps the report's leading line feeds).
    QString SerialNumber() const;
    void ResetSerial();

    // Ends run() soon, also while it waits for a receiver.
    void stop();

    static constexpr int kFirstRetryMs = 16;
    static constexpr int kLastRetryMs = 1000;
    // Without any watch on the devices: how often to search.
    static constexpr int kSearchWithoutWatchMs = 500;
    // The most one held recording collects (minutes of speech); audio beyond it is dropped.
    static constexpr int kMaxRecordingBytes = 1 << 20;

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

    enum class Search { Opened, NotFound, Unopenable };
    Search openReceiver(bool *openFailureLogged);
    // Waits for a change of the hidraw devices, the retry delay or stop(); true to search.
    bool waitForDevices(class HidPresenceWatch *watch, int timeoutMs);
    void readUntilLost();
    void closeDevice();
    void letWritersIn();
    void countMissing();

    void handleReport(const unsigned char *report, int n);
    void handleInfo(const unsigned char *report);
    void handleEvent(const unsigned char *report);
    void handleSbc(const unsigned char *report, int n);
    void handleAdpcm(const unsigned char *report);
    // The audio of one held recording.
    struct Recording {
        bool on = false;
        QByteArray audio;
        int reports = 0;     // reports collected since the last ship
        int blockStart = -1; // where the current ADPCM block begins; -1: waiting for a part 0
        bool full = false;   // reached kMaxRecordingBytes (logged once)
    };
    // Room for `bytes` more in the recording; logs once when it is full.
    static bool hasRoom(Recording &recording, int bytes);

    void shipStreamedSlice(int reportsPerSlice);
    void closeHeldRecordings();
    bool functionKeyDictates() const;
    void beginDictation();
    void beginRecording(Recording &recording, int code);
    void endStreamed(Recording &recording, int audioCode, int endCode);
    template <typename F> void forEachRecording(F f);

    void announce(int code);
    void ship(int code, const QByteArray &audio);
    void shipAndClear(Recording &recording, int code);
    static void clear(Recording &recording);
    static void stopRecording(Recording &recording);
    void dropIncompleteAdpcmBlock(Recording &recording) const;
    void setAudioMode(AudioFormat format);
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
    AudioFormat m_audioMode = AudioFormat::Unknown;

    std::atomic<int> m_liveness{3};
    std::atomic<bool> m_makerLayout{false};

    int m_wakeFd = -1; // eventfd written by stop()

    // Reader-thread state.
    int m_expectedPart = 0; // next IMA ADPCM part (0..3) of the stream
    bool m_dictationStreaming = false;
    bool m_meetingStreaming = false;
    bool m_searchRecording = false;
    Recording m_dictation;
    Recording m_meeting;
    Recording m_ai;
    Recording m_function;
    Recording m_translateOrSearch;

    friend struct UsbCheckThreadTestPeer;
};
