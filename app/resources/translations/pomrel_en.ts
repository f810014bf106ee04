<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>AIMain</name>
    <message>
        <source>Quenby</source>
        <translation>Quenby</translation>
    </message>
    <message>
        <source>Please check your network connection.</source>
        <translation>Please check your network connection.</translation>
    </message>
    <message>
        <source>No recognition result was obtained. Please try again.</source>
        <translation>No recognition result was obtained. Please try again.</translation>
    </message>
    <message>
        <source>Please select the source language.</source>
        <translation>Please select the source language.</translation>
    </message>
    <message>
        <source>Please select the target language.</source>
        <translation>Please select the target language.</translation>
    </message>
    <message>
        <source>Please check the connection of the smart device!</source>
        <translation>Please check the connection of the smart device!</translation>
    </message>
    <message>
        <source>No translation result. Please try again.</source>
        <translation>No translation result. Please try again.</translation>
    </message>
    <message>
        <source>The link failed to open. Please try again.</source>
        <translation>The link failed to open. Please try again.</translation>
    </message>
    <message>
        <source>No generated content yet.</source>
        <translation>No generated content yet.</translation>
    </message>
    <message>
        <source>Save File</source>
        <translation>Save File</translation>
    </message>
    <message>
        <source>Changing the file extension will make the file unusable.</source>
        <translation>Changing the file extension will make the file unusable.</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>The content of the meeting is empty.</source>
        <translation>The content of the meeting is empty.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Save the meeting</source>
        <translation>Save the meeting</translation>
    </message>
    <message>
        <source>Speaker</source>
        <translation>Speaker</translation>
    </message>
    <message>
        <source>The web front-end is not configured: the key %1 in %2 is not an https address.</source>
        <translation>The web front-end is not configured: the key %1 in %2 is not an https address.</translation>
    </message>
    <message>
        <source>The web front-end is not configured: set the key %1 in %2.</source>
        <translation>The web front-end is not configured: set the key %1 in %2.</translation>
    </message>
</context>
<context>
    <name>BleRecognizeThread</name>
    <message>
        <source>No voice recognition was detected.</source>
        <translation>No voice recognition was detected.</translation>
    </message>
    <message>
        <source>The specified folder was not found.</source>
        <translation>The specified folder was not found.</translation>
    </message>
    <message>
        <source>Some words were not typed: the window or the field changed.</source>
        <translation>Some words were not typed: the window or the field changed.</translation>
    </message>
    <message>
        <source>The key was pressed too soon after the last one; please press it again.</source>
        <translation>The key was pressed too soon after the last one; please press it again.</translation>
    </message>
    <message>
        <source>Some words were not typed: another program holds the keyboard.</source>
        <translation>Some words were not typed: another program holds the keyboard.</translation>
    </message>
</context>
<context>
    <name>MainMenuWidget</name>
    <message>
        <source>Home</source>
        <translation>Home</translation>
    </message>
    <message>
        <source>Please check your network connection.</source>
        <translation>Please check your network connection.</translation>
    </message>
    <message>
        <source>No device was detected.</source>
        <translation>No device was detected.</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Please check your network connection.</source>
        <translation>Please check your network connection.</translation>
    </message>
    <message>
        <source>The device has been successfully connected.</source>
        <translation>The device has been successfully connected.</translation>
    </message>
    <message>
        <source>The battery of the device is low. Please charge it as soon as possible!</source>
        <translation>The battery of the device is low. Please charge it as soon as possible!</translation>
    </message>
    <message>
        <source>Recording</source>
        <translation>Recording</translation>
    </message>
    <message>
        <source>Prepare for recording</source>
        <translation>Prepare for recording</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>Not a legitimate website!</source>
        <translation>Not a legitimate website!</translation>
    </message>
    <message>
        <source>Open the intelligent voice</source>
        <translation>Open the intelligent voice</translation>
    </message>
    <message>
        <source>Check for update</source>
        <translation>Check for update</translation>
    </message>
    <message>
        <source>Automatic startup</source>
        <translation>Automatic startup</translation>
    </message>
    <message>
        <source>Exit program</source>
        <translation>Exit program</translation>
    </message>
    <message>
        <source>AI intelligent voice</source>
        <translation>AI intelligent voice</translation>
    </message>
    <message>
        <source>The software update failed. Please check your network and try again.</source>
        <translation>The software update failed. Please check your network and try again.</translation>
    </message>
    <message>
        <source>It is already the latest version now!</source>
        <translation>It is already the latest version now!</translation>
    </message>
    <message>
        <source>MainWindow</source>
        <translation>MainWindow</translation>
    </message>
    <message>
        <source>Your settings cannot be saved: the settings folder is not writable.</source>
        <translation>Your settings cannot be saved: the settings folder is not writable.</translation>
    </message>
</context>
<context>
    <name>ScreenLabel</name>
    <message>
        <source>Save the image</source>
        <translation>Save the image</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>The image could not be saved as %1.</source>
        <translation>The image could not be saved as %1.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>ScreenToolBar</name>
    <message>
        <source>Translate</source>
        <translation>Translate</translation>
    </message>
    <message>
        <source>OCR</source>
        <translation>OCR</translation>
    </message>
    <message>
        <source>Save Ctrl+S</source>
        <translation>Save Ctrl+S</translation>
    </message>
    <message>
        <source>Take a new screenshot</source>
        <translation>Take a new screenshot</translation>
    </message>
    <message>
        <source>Exit screenshot</source>
        <translation>Exit screenshot</translation>
    </message>
    <message>
        <source>Complete screenshot</source>
        <translation>Complete screenshot</translation>
    </message>
</context>
<context>
    <name>ShowRecResultWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
</context>
<context>
    <name>TrackCursorWidget</name>
    <message>
        <source>TrackCursorWidget</source>
        <translation>TrackCursorWidget</translation>
    </message>
</context>
<context>
    <name>UsbRecognizeThread</name>
    <message>
        <source>No voice recognition was detected</source>
        <translation>No voice recognition was detected</translation>
    </message>
    <message>
        <source>The specified folder was not found</source>
        <translation>The specified folder was not found</translation>
    </message>
    <message>
        <source>Some words were not typed: the window or the field changed.</source>
        <translation>Some words were not typed: the window or the field changed.</translation>
    </message>
    <message>
        <source>The key was pressed too soon after the last one; please press it again.</source>
        <translation>The key was pressed too soon after the last one; please press it again.</translation>
    </message>
    <message>
        <source>Some words were not typed: another program holds the keyboard.</source>
        <translation>Some words were not typed: another program holds the keyboard.</translation>
    </message>
</context>
</TS>
