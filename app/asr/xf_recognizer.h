#pragma once
// Client of the XF streaming dictation service: one utterance at a time over a TLS
// websocket (protocol in xf_protocol.h, which also lists the service configuration).
//
// A caller drives it from one thread: SetLanguage/SetAccent, ClearResults, RecognizerInit,
// wait until GetStatus() == Open, SendAudio chunk by chunk while checking IsFinished,
// StopRecognizer, GetResultText, RecognizerUninit. Every reply is reported through the
// callback on the client's own network thread, and its text goes to the reply text sink
// (the controller installs one that posts it to the result popup).
//
// The credentials and hosts are read from the service configuration at every
// RecognizerInit, so the program starts without them and picks up a changed file.

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// (sequence number, text in UTF-8, replaced range: empty or [first, last], final).
// RecognizerUninit calls it once more with (0, "", {}, true) as the end marker.
// It runs under the client's lock and must not call the client.
using RecognitionCallback = std::function<void(int, std::string, std::vector<int>, bool)>;

// Where every client shows each reply's text besides its callback. Called on a client's
// network thread, under its lock: it must only post the text elsewhere. Without one
// (the default) the texts are not shown.
using ReplyTextSink = std::function<void(const QString &text)>;
void setReplyTextSink(ReplyTextSink sink);

class XFRecognizer {
public:
    enum ConnectionStatus { Connecting = 0, Open = 1, Closed = 2, Failed = 3 };

    ~XFRecognizer();
    XFRecognizer(const XFRecognizer &) = delete;
    XFRecognizer &operator=(const XFRecognizer &) = delete;

    // An empty text keeps the previous value.
    void SetLanguage(const std::string &language);
    void SetAccent(const std::string &accent);
    void ClearResults();
    // 0 started; -2 an utterance is already running; -3 no connection could be created
    // (including a missing service configuration).
    int RecognizerInit();
    // Sends the chunk as one frame once open; while connecting keeps it and sends it
    // first, in 2048-byte frames, with the next chunk after the opening. Always 0.
    int SendAudio(const char *data, int length);
    // SendAudio that says whether the chunk was sent or kept: false when there is no
    // utterance or its connection has already closed or failed (the chunk is dropped).
    bool SendAudioChunk(const char *data, int length);
    // Waits until the status is no longer `from` (or the final reply arrived), at most
    // maxMs; true when the status changed.
    bool WaitForStatusChange(int from, unsigned long maxMs);
    // Sends the last frame and waits up to about 1.1 s for the end of the utterance; a
    // connection still opening gets that time to open first, then its held-back audio
    // and the last frame go out.
    int StopRecognizer();
    // Appends the utterance's text (every result not replaced, in order).
    int GetResultText(std::string &text);
    int GetStatus();
    bool IsStarted();
    // Failed, closed, or the final reply has arrived.
    bool IsFinished();
    int RecognizerUninit();

protected:
    XFRecognizer(RecognitionCallback callback, const char *startedLine);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The USB and Bluetooth LE clients behave the same; only a diagnostic line differs.
class SbcXFRecognizer : public XFRecognizer {
public:
    explicit SbcXFRecognizer(RecognitionCallback callback);
};

class BleXFRecognizer : public XFRecognizer {
public:
    explicit BleXFRecognizer(RecognitionCallback callback);
};

// The one-shot recognition clients of the two links (their callback ignores the replies;
// the text is read with GetResultText). Built on first use, never freed.
SbcXFRecognizer *usbOneShotDictationClient();
BleXFRecognizer *bleOneShotDictationClient();
