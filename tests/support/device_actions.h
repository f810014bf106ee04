/*
 * A single switch turns an enumerator into a string literal, with no state and no allocation.
 */
#pragma once
// The name of a device action kind, for the logs the link handler tests compare.

#include "device/device_action.h"

// The result points to a string literal, so a caller may keep it for the life of the program and
// must not free it.
inline const char *actionName(DeviceAction::Kind kind)
{
    // With no default label, a compiler that checks enum switches can report a kind that has no
    // name here.
    switch (kind) {
    case DeviceAction::NetworkToast: return "NetworkToast";
    case DeviceAction::PreparingToast: return "PreparingToast";
    case DeviceAction::RecordingToast: return "RecordingToast";
    case DeviceAction::TranslateToast: return "TranslateToast";
    case DeviceAction::HideToast: return "HideToast";
    case DeviceAction::StartRecognize: return "StartRecognize";
    case DeviceAction::SendAudio: return "SendAudio";
    case DeviceAction::SendMeetingAudio: return "SendMeetingAudio";
    case DeviceAction::DoRecognize: return "DoRecognize";
    case DeviceAction::CustomerAudio: return "CustomerAudio";
    case DeviceAction::OpenAiWindow: return "OpenAiWindow";
    case DeviceAction::MeetingStarted: return "MeetingStarted";
    case DeviceAction::MeetingStopped: return "MeetingStopped";
    case DeviceAction::WriteCommand: return "WriteCommand";
    case DeviceAction::AiKeyClick: return "AiKeyClick";
    case DeviceAction::Capture: return "Capture";
    // This text and CloseCustomer are shorter than their enumerators, so expected logs must use
    // the short form.
    case DeviceAction::OpenCustomerRecognizer: return "OpenCustomer";
    case DeviceAction::CloseCustomerRecognizer: return "CloseCustomer";
    case DeviceAction::PressEnter: return "PressEnter";
    case DeviceAction::PressBackspace: return "PressBackspace";
    case DeviceAction::OpenMKeyUrl: return "OpenMKeyUrl";
    case DeviceAction::ShowDesktop: return "ShowDesktop";
    case DeviceAction::DpiChange: return "DpiChange";
    case DeviceAction::MenuJump: return "MenuJump";
    case DeviceAction::TranslationPress: return "TranslationPress";
    }
    // A value that matches no case still gives a printable string.
    return "?";
}
