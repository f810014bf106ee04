/*
 * Holds the per-link recognition settings as constant tables and looks up one-shot requests in
 * them. A caller takes a link's profile from one of the two accessors at the end, then asks it
 * through rowFor() for the row of a request. The profile's own link field selects the rows, so
 * both links share one table. The texts are only marked for translation here and stay in the
 * source language until they are looked up in the named context.
 */
#include "recognize/link_profile.h"

#include "core/recognize_codes.h"

#include <QtGlobal>

namespace {
namespace R = RecognizeRequestCode;
using Link = MouseLink;

// Entries are filled by position, and mode and result code are both plain ints, so swapping them
// still compiles.
const OneShotRow kOneShotRows[] = {
    // link     request            kind                     mode               result code
    {Link::Usb, R::UsbAi,          OneShotRow::Recognize,   R::UsbAi,          RecognizeResultCode::Ai},
    {Link::Usb, R::UsbTranslation, OneShotRow::Recognize,   0,                 RecognizeResultCode::Translation},
    {Link::Usb, R::VoiceSearch,    OneShotRow::VoiceSearch, R::VoiceSearch,    0},
    {Link::Ble, R::BleTranslation, OneShotRow::Recognize,   R::BleTranslation, RecognizeResultCode::Translation},
    {Link::Ble, R::BleAi,          OneShotRow::Recognize,   R::BleAi,          RecognizeResultCode::Ai},
    {Link::Ble, R::VoiceSearch,    OneShotRow::VoiceSearch, R::BleAi,          0},
};
} // namespace

// The pointer refers to the static table, so the caller must not free it. For R::VoiceSearch, the
// Bluetooth profile passes over the USB row because the link differs and gets the row with mode
// R::BleAi.
const OneShotRow *RecognizeLinkProfile::rowFor(int request) const
{
    // The first match wins: a second row with the same link and request would never be reached.
    for (const OneShotRow &row : kOneShotRows) {
        if (row.link == link && row.request == request)
            return &row;
    }
    // R::LiveDictation, for one, has no row, so callers must check for null.
    return nullptr;
}

namespace {
// The thread classes' texts are translated in their own context.
const RecognizeLinkProfile kProfiles[] = {
    {Link::Usb, R::LiveDictation,
     QT_TRANSLATE_NOOP("UsbRecognizeThread", "No voice recognition was detected"),
     QT_TRANSLATE_NOOP("UsbRecognizeThread", "Some words were not typed: the window or the field changed."),
     QT_TRANSLATE_NOOP("UsbRecognizeThread", "Some words were not typed: another program holds the keyboard."),
     QT_TRANSLATE_NOOP("UsbRecognizeThread", "The key was pressed too soon after the last one; please press it again."),
     QT_TRANSLATE_NOOP("UsbRecognizeThread", "The specified folder was not found"),
     {10, "live dictation: the service ended the connection while audio still comes; a new one goes on"},
     {R::UsbAi, 4096, 20, 16, 64, nullptr}},
    {Link::Ble, RecognizeLinkProfile::AnyCode,
     QT_TRANSLATE_NOOP("BleRecognizeThread", "No voice recognition was detected."),
     QT_TRANSLATE_NOOP("BleRecognizeThread", "Some words were not typed: the window or the field changed."),
     QT_TRANSLATE_NOOP("BleRecognizeThread", "Some words were not typed: another program holds the keyboard."),
     QT_TRANSLATE_NOOP("BleRecognizeThread", "The key was pressed too soon after the last one; please press it again."),
     QT_TRANSLATE_NOOP("BleRecognizeThread", "The specified folder was not found."),
     {16, "live dictation: the service ended the connection while audio still comes; a new one goes on"},
     {R::BleAi, 5120, 20, 16, 30, "one-shot recognition: connection waits "}},
};
} // namespace

// The index relies on the order of kProfiles; reordering the entries would swap the links without
// a compile error.
const RecognizeLinkProfile &usbLinkProfile() { return kProfiles[0]; }

const RecognizeLinkProfile &bleLinkProfile() { return kProfiles[1]; }
