#pragma once
// What differs between the mouse's two links (USB receiver, Bluetooth LE) on the recognize
// side, as data: one profile per link and one table of one-shot requests, read by the one
// implementation in RecognizeThread and LinkLiveRecognizer. A new kind of one-shot request
// is a new row, not new code.

#include "recognize/live_dictation.h"

enum class MouseLink { Usb, Ble };

// One one-shot request of a link: the recognizer call it makes, with which mode, and the
// result code its text goes back with.
struct OneShotRow {
    enum Kind {
        Recognize,   // recognize the whole recording once; emit the text with resultCode
        VoiceSearch, // NLU session, sentence in the toast, then the voice command
    };
    MouseLink link;
    int request;
    Kind kind;
    int mode;
    int resultCode; // Recognize rows only
};

// How a link's one-shot recognizer hands a whole recording to the dictation service.
struct OneShotConstants {
    int dictationMode;        // the mode whose text is in the dictation language
    int sliceBytes;           // PCM per SendAudio
    unsigned long pauseMs;    // after every slice but the last
    unsigned long openPollMs; // between status checks while the connection opens
    unsigned long settleMs;   // before the last frame
    const char *openWaitLine; // debug line with the number of open waits, or null
};

struct RecognizeLinkProfile {
    static constexpr int AnyCode = -1;
    MouseLink link;
    // The request code whose chunks feed the running utterance; AnyCode: every code but
    // the end of audio.
    int liveAudioCode;
    // Texts, translated in the context of the link's thread class.
    const char *nothingRecognisedText; // voice search without a sentence (the toast)
    const char *wordsNotTypedText;     // live dictation whose words did not all reach their window
    const char *keyboardTakenText;     // the same, because another program held the keyboard
    const char *pressNotTakenText;     // a press or recording the queue could not take
    const char *folderNotFoundText;
    // The live dictation's timing (the longest wait between checks while connecting) and its restart line.
    LiveDictationLink::Constants live;
    OneShotConstants oneShot;

    // This link's row of the one-shot table for the request, or null.
    const OneShotRow *rowFor(int request) const;
};

const RecognizeLinkProfile &usbLinkProfile();
const RecognizeLinkProfile &bleLinkProfile();
