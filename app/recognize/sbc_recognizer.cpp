/*
 * Forwards the USB dictation calls to one shared link, so the objects carry no state of their own.
 * Audio goes in through writeAudio(), and recognised text comes back through TypeCorrectedResult
 * into the same link's typing.
 */
#include "recognize/sbc_recognizer.h"

#include "recognize/live_dictation.h"
#include "asr/xf_recognizer.h"

LiveDictationLink &SbcRecognizer::link()
{
    static LiveDictationLink usb({10, 320, "++++BleRecognizer::WriteAudioData error"},
                                 [] { return static_cast<XFRecognizer *>(usbLiveDictationClient()); });
    return usb;
}

SbcXFRecognizer *usbLiveDictationClient()
{
    // Created on first use and never deleted, so it stays valid for callers during static
    // destruction.
    static SbcXFRecognizer *const client = new SbcXFRecognizer(&SbcRecognizer::TypeCorrectedResult);
    return client;
}

std::string SbcRecognizer::DoSbcRecorde(bool) { return link().runUtterance(); }

void SbcRecognizer::prepareUtterance() { link().prepareUtterance(); }

void SbcRecognizer::WriteAudioData(int, QByteArray pcm) { link().writeAudio(pcm); }

void SbcRecognizer::setStopFlag(bool value) { link().setStopFlag(value); }

void SbcRecognizer::TypeCorrectedResult(int sn, std::string text, std::vector<int> range, bool final)
{
    link().typing().onResult(sn, text, range, final);
}
