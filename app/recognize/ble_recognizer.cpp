/*
 * Forwards each call to one process-wide link object, and passes the client's results back to that
 * link's typing.
 */
#include "recognize/ble_recognizer.h"

#include "recognize/live_dictation.h"
#include "asr/xf_recognizer.h"

LiveDictationLink &BleRecognizer::link()
{
    // Built on the first call; the lambda puts off fetching the client until the link asks for it.
    static LiveDictationLink ble({16, 300, "++++ BleRecognizer::WriteAudioData error, i=0"},
                                 [] { return static_cast<XFRecognizer *>(bleLiveDictationClient()); });
    return ble;
}

BleXFRecognizer *bleLiveDictationClient()
{
    // Never deleted, so the pointer stays valid until the process ends.
    static BleXFRecognizer *const client = new BleXFRecognizer(&BleRecognizer::TypeCorrectedResult);
    return client;
}

std::string BleRecognizer::DoBleRecorde(bool, NLU_INTENTIONS_ *) { return link().runUtterance(); }

void BleRecognizer::prepareUtterance() { link().prepareUtterance(); }

void BleRecognizer::WriteAudioData(int, QByteArray pcm) { link().writeAudio(pcm); }

void BleRecognizer::setStopFlag(bool value) { link().setStopFlag(value); }

void BleRecognizer::TypeCorrectedResult(int sn, std::string text, std::vector<int> range, bool final)
{
    link().typing().onResult(sn, text, range, final);
}
