<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="id" sourcelanguage="en">
<context>
    <name>AIMain</name>
    <message>
        <source>Quenby</source>
        <translation>Quenby</translation>
    </message>
    <message>
        <source>Please check your network connection.</source>
        <translation>Periksa koneksi jaringan Anda.</translation>
    </message>
    <message>
        <source>No recognition result was obtained. Please try again.</source>
        <translation>Tidak ada hasil pengenalan. Silakan coba lagi.</translation>
    </message>
    <message>
        <source>Please select the source language.</source>
        <translation>Silakan pilih bahasa sumber.</translation>
    </message>
    <message>
        <source>Please select the target language.</source>
        <translation>Silakan pilih bahasa target.</translation>
    </message>
    <message>
        <source>Please check the connection of the smart device!</source>
        <translation>Periksa koneksi perangkat pintar Anda!</translation>
    </message>
    <message>
        <source>No translation result. Please try again.</source>
        <translation>Tidak ada hasil terjemahan. Silakan coba lagi.</translation>
    </message>
    <message>
        <source>The link failed to open. Please try again.</source>
        <translation>Tautan gagal dibuka. Silakan coba lagi.</translation>
    </message>
    <message>
        <source>No generated content yet.</source>
        <translation>Belum ada konten yang dihasilkan.</translation>
    </message>
    <message>
        <source>Save File</source>
        <translation>Simpan Berkas</translation>
    </message>
    <message>
        <source>Changing the file extension will make the file unusable.</source>
        <translation>Mengubah ekstensi berkas akan membuat berkas tidak dapat digunakan.</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Informasi</translation>
    </message>
    <message>
        <source>The content of the meeting is empty.</source>
        <translation>Isi rapat kosong.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Save the meeting</source>
        <translation>Simpan rapat</translation>
    </message>
    <message>
        <source>Speaker</source>
        <translation>Pembicara</translation>
    </message>
    <message>
        <source>The web front-end is not configured: the key %1 in %2 is not an https address.</source>
        <translation>Front-end web belum dikonfigurasi: kunci %1 di %2 bukan alamat https.</translation>
    </message>
    <message>
        <source>The web front-end is not configured: set the key %1 in %2.</source>
        <translation>Front-end web belum dikonfigurasi: atur kunci %1 di %2.</translation>
    </message>
</context>
<context>
    <name>BleRecognizeThread</name>
    <message>
        <source>No voice recognition was detected.</source>
        <translation>Tidak ada suara yang dikenali.</translation>
    </message>
    <message>
        <source>The specified folder was not found.</source>
        <translation>Folder yang ditentukan tidak ditemukan.</translation>
    </message>
    <message>
        <source>Some words were not typed: the window or the field changed.</source>
        <translation>Beberapa kata tidak diketik: jendela atau kolom telah berubah.</translation>
    </message>
    <message>
        <source>The key was pressed too soon after the last one; please press it again.</source>
        <translation>Tombol ditekan terlalu cepat setelah tekanan sebelumnya; silakan tekan lagi.</translation>
    </message>
    <message>
        <source>Some words were not typed: another program holds the keyboard.</source>
        <translation>Beberapa kata tidak diketik: program lain sedang menguasai keyboard.</translation>
    </message>
</context>
<context>
    <name>MainMenuWidget</name>
    <message>
        <source>Home</source>
        <translation>Beranda</translation>
    </message>
    <message>
        <source>Please check your network connection.</source>
        <translation>Periksa koneksi jaringan Anda.</translation>
    </message>
    <message>
        <source>No device was detected.</source>
        <translation>Tidak ada perangkat yang terdeteksi.</translation>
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
        <translation>Periksa koneksi jaringan Anda.</translation>
    </message>
    <message>
        <source>The device has been successfully connected.</source>
        <translation>Perangkat berhasil terhubung.</translation>
    </message>
    <message>
        <source>The battery of the device is low. Please charge it as soon as possible!</source>
        <translation>Baterai perangkat lemah. Segera isi daya!</translation>
    </message>
    <message>
        <source>Recording</source>
        <translation>Merekam</translation>
    </message>
    <message>
        <source>Prepare for recording</source>
        <translation>Bersiap merekam</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Pembaruan</translation>
    </message>
    <message>
        <source>Not a legitimate website!</source>
        <translation>Bukan situs web yang sah!</translation>
    </message>
    <message>
        <source>Open the intelligent voice</source>
        <translation>Buka suara cerdas</translation>
    </message>
    <message>
        <source>Check for update</source>
        <translation>Periksa pembaruan</translation>
    </message>
    <message>
        <source>Automatic startup</source>
        <translation>Mulai otomatis</translation>
    </message>
    <message>
        <source>Exit program</source>
        <translation>Keluar dari program</translation>
    </message>
    <message>
        <source>AI intelligent voice</source>
        <translation>Suara cerdas AI</translation>
    </message>
    <message>
        <source>The software update failed. Please check your network and try again.</source>
        <translation>Pembaruan perangkat lunak gagal. Periksa jaringan Anda dan coba lagi.</translation>
    </message>
    <message>
        <source>It is already the latest version now!</source>
        <translation>Ini sudah versi terbaru!</translation>
    </message>
    <message>
        <source>MainWindow</source>
        <translation>Jendela utama</translation>
    </message>
    <message>
        <source>Your settings cannot be saved: the settings folder is not writable.</source>
        <translation>Pengaturan Anda tidak dapat disimpan: folder pengaturan tidak dapat ditulisi.</translation>
    </message>
</context>
<context>
    <name>ScreenLabel</name>
    <message>
        <source>Save the image</source>
        <translation>Simpan gambar</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Informasi</translation>
    </message>
    <message>
        <source>The image could not be saved as %1.</source>
        <translation>Gambar tidak dapat disimpan sebagai %1.</translation>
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
        <translation>Terjemahkan</translation>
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
        <translation>Ambil tangkapan layar baru</translation>
    </message>
    <message>
        <source>Exit screenshot</source>
        <translation>Keluar dari tangkapan layar</translation>
    </message>
    <message>
        <source>Complete screenshot</source>
        <translation>Selesaikan tangkapan layar</translation>
    </message>
</context>
<context>
    <name>ShowRecResultWidget</name>
    <message>
        <source>Form</source>
        <translation>Formulir</translation>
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
        <translation>Tidak ada suara yang dikenali</translation>
    </message>
    <message>
        <source>The specified folder was not found</source>
        <translation>Folder yang ditentukan tidak ditemukan</translation>
    </message>
    <message>
        <source>Some words were not typed: the window or the field changed.</source>
        <translation>Beberapa kata tidak diketik: jendela atau kolom telah berubah.</translation>
    </message>
    <message>
        <source>The key was pressed too soon after the last one; please press it again.</source>
        <translation>Tombol ditekan terlalu cepat setelah tekanan sebelumnya; silakan tekan lagi.</translation>
    </message>
    <message>
        <source>Some words were not typed: another program holds the keyboard.</source>
        <translation>Beberapa kata tidak diketik: program lain sedang menguasai keyboard.</translation>
    </message>
</context>
</TS>
