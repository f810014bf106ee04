<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="tr" sourcelanguage="en">
<context>
    <name>AIMain</name>
    <message>
        <source>Quenby</source>
        <translation>Quenby</translation>
    </message>
    <message>
        <source>Please check your network connection.</source>
        <translation>Lütfen ağ bağlantınızı kontrol edin.</translation>
    </message>
    <message>
        <source>No recognition result was obtained. Please try again.</source>
        <translation>Tanıma sonucu alınamadı. Lütfen tekrar deneyin.</translation>
    </message>
    <message>
        <source>Please select the source language.</source>
        <translation>Lütfen kaynak dili seçin.</translation>
    </message>
    <message>
        <source>Please select the target language.</source>
        <translation>Lütfen hedef dili seçin.</translation>
    </message>
    <message>
        <source>Please check the connection of the smart device!</source>
        <translation>Lütfen akıllı cihazın bağlantısını kontrol edin!</translation>
    </message>
    <message>
        <source>No translation result. Please try again.</source>
        <translation>Çeviri sonucu yok. Lütfen tekrar deneyin.</translation>
    </message>
    <message>
        <source>The link failed to open. Please try again.</source>
        <translation>Bağlantı açılamadı. Lütfen tekrar deneyin.</translation>
    </message>
    <message>
        <source>No generated content yet.</source>
        <translation>Henüz oluşturulmuş içerik yok.</translation>
    </message>
    <message>
        <source>Save File</source>
        <translation>Dosyayı Kaydet</translation>
    </message>
    <message>
        <source>Changing the file extension will make the file unusable.</source>
        <translation>Dosya uzantısını değiştirmek dosyayı kullanılamaz hale getirir.</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Bilgi</translation>
    </message>
    <message>
        <source>The content of the meeting is empty.</source>
        <translation>Toplantının içeriği boş.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Tamam</translation>
    </message>
    <message>
        <source>Save the meeting</source>
        <translation>Toplantıyı kaydet</translation>
    </message>
    <message>
        <source>Speaker</source>
        <translation>Konuşmacı</translation>
    </message>
    <message>
        <source>The web front-end is not configured: the key %1 in %2 is not an https address.</source>
        <translation>Web ön yüzü yapılandırılmamış: %2 içindeki %1 anahtarı bir https adresi değil.</translation>
    </message>
    <message>
        <source>The web front-end is not configured: set the key %1 in %2.</source>
        <translation>Web ön yüzü yapılandırılmamış: %2 içinde %1 anahtarını ayarlayın.</translation>
    </message>
</context>
<context>
    <name>BleRecognizeThread</name>
    <message>
        <source>No voice recognition was detected.</source>
        <translation>Ses tanınamadı.</translation>
    </message>
    <message>
        <source>The specified folder was not found.</source>
        <translation>Belirtilen klasör bulunamadı.</translation>
    </message>
    <message>
        <source>Some words were not typed: the window or the field changed.</source>
        <translation>Bazı sözcükler yazılmadı: pencere veya alan değişti.</translation>
    </message>
    <message>
        <source>The key was pressed too soon after the last one; please press it again.</source>
        <translation>Tuşa bir öncekinden çok kısa süre sonra basıldı; lütfen yeniden basın.</translation>
    </message>
    <message>
        <source>Some words were not typed: another program holds the keyboard.</source>
        <translation>Bazı sözcükler yazılmadı: klavyeyi başka bir program tutuyor.</translation>
    </message>
</context>
<context>
    <name>MainMenuWidget</name>
    <message>
        <source>Home</source>
        <translation>Ana sayfa</translation>
    </message>
    <message>
        <source>Please check your network connection.</source>
        <translation>Lütfen ağ bağlantınızı kontrol edin.</translation>
    </message>
    <message>
        <source>No device was detected.</source>
        <translation>Hiçbir cihaz algılanmadı.</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>OK</source>
        <translation>Tamam</translation>
    </message>
    <message>
        <source>Please check your network connection.</source>
        <translation>Lütfen ağ bağlantınızı kontrol edin.</translation>
    </message>
    <message>
        <source>The device has been successfully connected.</source>
        <translation>Cihaz başarıyla bağlandı.</translation>
    </message>
    <message>
        <source>The battery of the device is low. Please charge it as soon as possible!</source>
        <translation>Cihazın pili zayıf. Lütfen en kısa sürede şarj edin!</translation>
    </message>
    <message>
        <source>Recording</source>
        <translation>Kaydediliyor</translation>
    </message>
    <message>
        <source>Prepare for recording</source>
        <translation>Kayda hazırlanılıyor</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Güncelleme</translation>
    </message>
    <message>
        <source>Not a legitimate website!</source>
        <translation>Geçerli bir web sitesi değil!</translation>
    </message>
    <message>
        <source>Open the intelligent voice</source>
        <translation>Akıllı sesi aç</translation>
    </message>
    <message>
        <source>Check for update</source>
        <translation>Güncellemeleri denetle</translation>
    </message>
    <message>
        <source>Automatic startup</source>
        <translation>Otomatik başlat</translation>
    </message>
    <message>
        <source>Exit program</source>
        <translation>Programdan çık</translation>
    </message>
    <message>
        <source>AI intelligent voice</source>
        <translation>Yapay zekâ akıllı ses</translation>
    </message>
    <message>
        <source>The software update failed. Please check your network and try again.</source>
        <translation>Yazılım güncellemesi başarısız oldu. Lütfen ağınızı kontrol edip tekrar deneyin.</translation>
    </message>
    <message>
        <source>It is already the latest version now!</source>
        <translation>Zaten en son sürümü kullanıyorsunuz!</translation>
    </message>
    <message>
        <source>MainWindow</source>
        <translation>Ana pencere</translation>
    </message>
    <message>
        <source>Your settings cannot be saved: the settings folder is not writable.</source>
        <translation>Ayarlarınız kaydedilemiyor: ayarlar klasörüne yazılamıyor.</translation>
    </message>
</context>
<context>
    <name>ScreenLabel</name>
    <message>
        <source>Save the image</source>
        <translation>Görüntüyü kaydet</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Bilgi</translation>
    </message>
    <message>
        <source>The image could not be saved as %1.</source>
        <translation>Görüntü %1 olarak kaydedilemedi.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Tamam</translation>
    </message>
</context>
<context>
    <name>ScreenToolBar</name>
    <message>
        <source>Translate</source>
        <translation>Çevir</translation>
    </message>
    <message>
        <source>OCR</source>
        <translation>OCR</translation>
    </message>
    <message>
        <source>Save Ctrl+S</source>
        <translation>Kaydet Ctrl+S</translation>
    </message>
    <message>
        <source>Take a new screenshot</source>
        <translation>Yeni ekran görüntüsü al</translation>
    </message>
    <message>
        <source>Exit screenshot</source>
        <translation>Ekran görüntüsünden çık</translation>
    </message>
    <message>
        <source>Complete screenshot</source>
        <translation>Ekran görüntüsünü tamamla</translation>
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
        <translation>Durum bildirimi</translation>
    </message>
</context>
<context>
    <name>UsbRecognizeThread</name>
    <message>
        <source>No voice recognition was detected</source>
        <translation>Ses tanınamadı</translation>
    </message>
    <message>
        <source>The specified folder was not found</source>
        <translation>Belirtilen klasör bulunamadı</translation>
    </message>
    <message>
        <source>Some words were not typed: the window or the field changed.</source>
        <translation>Bazı sözcükler yazılmadı: pencere veya alan değişti.</translation>
    </message>
    <message>
        <source>The key was pressed too soon after the last one; please press it again.</source>
        <translation>Tuşa bir öncekinden çok kısa süre sonra basıldı; lütfen yeniden basın.</translation>
    </message>
    <message>
        <source>Some words were not typed: another program holds the keyboard.</source>
        <translation>Bazı sözcükler yazılmadı: klavyeyi başka bir program tutuyor.</translation>
    </message>
</context>
</TS>
