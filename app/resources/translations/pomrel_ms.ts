<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ms" sourcelanguage="en">
<context>
    <name>AIMain</name>
    <message>
        <source>Quenby</source>
        <translation>Quenby</translation>
    </message>
    <message>
        <source>Please check your network connection.</source>
        <translation>Sila semak sambungan rangkaian anda.</translation>
    </message>
    <message>
        <source>No recognition result was obtained. Please try again.</source>
        <translation>Tiada hasil pengecaman diperoleh. Sila cuba lagi.</translation>
    </message>
    <message>
        <source>Please select the source language.</source>
        <translation>Sila pilih bahasa sumber.</translation>
    </message>
    <message>
        <source>Please select the target language.</source>
        <translation>Sila pilih bahasa sasaran.</translation>
    </message>
    <message>
        <source>Please check the connection of the smart device!</source>
        <translation>Sila semak sambungan peranti pintar!</translation>
    </message>
    <message>
        <source>No translation result. Please try again.</source>
        <translation>Tiada hasil terjemahan. Sila cuba lagi.</translation>
    </message>
    <message>
        <source>The link failed to open. Please try again.</source>
        <translation>Pautan gagal dibuka. Sila cuba lagi.</translation>
    </message>
    <message>
        <source>No generated content yet.</source>
        <translation>Belum ada kandungan yang dijana.</translation>
    </message>
    <message>
        <source>Save File</source>
        <translation>Simpan Fail</translation>
    </message>
    <message>
        <source>Changing the file extension will make the file unusable.</source>
        <translation>Menukar sambungan fail akan menjadikan fail tidak boleh digunakan.</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Maklumat</translation>
    </message>
    <message>
        <source>The content of the meeting is empty.</source>
        <translation>Kandungan mesyuarat kosong.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Save the meeting</source>
        <translation>Simpan mesyuarat</translation>
    </message>
    <message>
        <source>Speaker</source>
        <translation>Penceramah</translation>
    </message>
    <message>
        <source>The web front-end is not configured: the key %1 in %2 is not an https address.</source>
        <translation>Bahagian hadapan web belum dikonfigurasi: kunci %1 dalam %2 bukan alamat https.</translation>
    </message>
    <message>
        <source>The web front-end is not configured: set the key %1 in %2.</source>
        <translation>Bahagian hadapan web belum dikonfigurasi: tetapkan kunci %1 dalam %2.</translation>
    </message>
</context>
<context>
    <name>BleRecognizeThread</name>
    <message>
        <source>No voice recognition was detected.</source>
        <translation>Tiada suara yang dikenal pasti.</translation>
    </message>
    <message>
        <source>The specified folder was not found.</source>
        <translation>Folder yang dinyatakan tidak ditemui.</translation>
    </message>
    <message>
        <source>Some words were not typed: the window or the field changed.</source>
        <translation>Sesetengah perkataan tidak ditaip: tetingkap atau medan telah berubah.</translation>
    </message>
    <message>
        <source>The key was pressed too soon after the last one; please press it again.</source>
        <translation>Kekunci ditekan terlalu cepat selepas tekanan sebelumnya; sila tekan sekali lagi.</translation>
    </message>
    <message>
        <source>Some words were not typed: another program holds the keyboard.</source>
        <translation>Sesetengah perkataan tidak ditaip: program lain sedang memegang papan kekunci.</translation>
    </message>
</context>
<context>
    <name>MainMenuWidget</name>
    <message>
        <source>Home</source>
        <translation>Laman utama</translation>
    </message>
    <message>
        <source>Please check your network connection.</source>
        <translation>Sila semak sambungan rangkaian anda.</translation>
    </message>
    <message>
        <source>No device was detected.</source>
        <translation>Tiada peranti dikesan.</translation>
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
        <translation>Sila semak sambungan rangkaian anda.</translation>
    </message>
    <message>
        <source>The device has been successfully connected.</source>
        <translation>Peranti berjaya disambungkan.</translation>
    </message>
    <message>
        <source>The battery of the device is low. Please charge it as soon as possible!</source>
        <translation>Bateri peranti lemah. Sila cas secepat mungkin!</translation>
    </message>
    <message>
        <source>Recording</source>
        <translation>Merakam</translation>
    </message>
    <message>
        <source>Prepare for recording</source>
        <translation>Bersedia untuk merakam</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Kemas kini</translation>
    </message>
    <message>
        <source>Not a legitimate website!</source>
        <translation>Bukan laman web yang sah!</translation>
    </message>
    <message>
        <source>Open the intelligent voice</source>
        <translation>Buka suara pintar</translation>
    </message>
    <message>
        <source>Check for update</source>
        <translation>Semak kemas kini</translation>
    </message>
    <message>
        <source>Automatic startup</source>
        <translation>Mula automatik</translation>
    </message>
    <message>
        <source>Exit program</source>
        <translation>Keluar program</translation>
    </message>
    <message>
        <source>AI intelligent voice</source>
        <translation>Suara pintar AI</translation>
    </message>
    <message>
        <source>The software update failed. Please check your network and try again.</source>
        <translation>Kemas kini perisian gagal. Sila semak rangkaian anda dan cuba lagi.</translation>
    </message>
    <message>
        <source>It is already the latest version now!</source>
        <translation>Ini sudah versi terkini!</translation>
    </message>
    <message>
        <source>MainWindow</source>
        <translation>Tetingkap utama</translation>
    </message>
    <message>
        <source>Your settings cannot be saved: the settings folder is not writable.</source>
        <translation>Tetapan anda tidak dapat disimpan: folder tetapan tidak boleh ditulis.</translation>
    </message>
</context>
<context>
    <name>ScreenLabel</name>
    <message>
        <source>Save the image</source>
        <translation>Simpan imej</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Maklumat</translation>
    </message>
    <message>
        <source>The image could not be saved as %1.</source>
        <translation>Imej tidak dapat disimpan sebagai %1.</translation>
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
        <translation>Terjemah</translation>
    </message>
    <message>
        <source>OCR</source>
        <translation>OCR</translation>
    </message>
    <message>
        <source>Save Ctrl+S</source>
        <translation>Simpan Ctrl+S</translation>
    </message>
    <message>
        <source>Take a new screenshot</source>
        <translation>Ambil tangkapan skrin baharu</translation>
    </message>
    <message>
        <source>Exit screenshot</source>
        <translation>Keluar tangkapan skrin</translation>
    </message>
    <message>
        <source>Complete screenshot</source>
        <translation>Selesaikan tangkapan skrin</translation>
    </message>
</context>
<context>
    <name>ShowRecResultWidget</name>
    <message>
        <source>Form</source>
        <translation>Borang</translation>
    </message>
</context>
<context>
    <name>TrackCursorWidget</name>
    <message>
        <source>TrackCursorWidget</source>
        <translation>Petunjuk status</translation>
    </message>
</context>
<context>
    <name>UsbRecognizeThread</name>
    <message>
        <source>No voice recognition was detected</source>
        <translation>Tiada suara yang dikenal pasti</translation>
    </message>
    <message>
        <source>The specified folder was not found</source>
        <translation>Folder yang dinyatakan tidak ditemui</translation>
    </message>
    <message>
        <source>Some words were not typed: the window or the field changed.</source>
        <translation>Sesetengah perkataan tidak ditaip: tetingkap atau medan telah berubah.</translation>
    </message>
    <message>
        <source>The key was pressed too soon after the last one; please press it again.</source>
        <translation>Kekunci ditekan terlalu cepat selepas tekanan sebelumnya; sila tekan sekali lagi.</translation>
    </message>
    <message>
        <source>Some words were not typed: another program holds the keyboard.</source>
        <translation>Sesetengah perkataan tidak ditaip: program lain sedang memegang papan kekunci.</translation>
    </message>
</context>
</TS>
