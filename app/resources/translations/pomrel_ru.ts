<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru" sourcelanguage="en">
<context>
    <name>AIMain</name>
    <message>
        <source>Quenby</source>
        <translation>Quenby</translation>
    </message>
    <message>
        <source>The web front-end is not configured.</source>
        <translation>Веб-интерфейс не настроен.</translation>
    </message>
    <message>
        <source>Please check your network connection.</source>
        <translation>Проверьте подключение к сети.</translation>
    </message>
    <message>
        <source>No recognition result was obtained. Please try again.</source>
        <translation>Не удалось получить результат распознавания. Попробуйте ещё раз.</translation>
    </message>
    <message>
        <source>Please select the source language.</source>
        <translation>Выберите исходный язык.</translation>
    </message>
    <message>
        <source>Please select the target language.</source>
        <translation>Выберите язык перевода.</translation>
    </message>
    <message>
        <source>Please check the connection of the smart device!</source>
        <translation>Проверьте подключение умного устройства!</translation>
    </message>
    <message>
        <source>No translation result. Please try again.</source>
        <translation>Нет результата перевода. Попробуйте ещё раз.</translation>
    </message>
    <message>
        <source>The link failed to open. Please try again.</source>
        <translation>Не удалось открыть ссылку. Попробуйте ещё раз.</translation>
    </message>
</context>
<context>
    <name>BleRecognizeThread</name>
    <message>
        <source>No voice recognition was detected.</source>
        <translation>Речь не распознана.</translation>
    </message>
    <message>
        <source>The specified folder was not found.</source>
        <translation>Указанная папка не найдена.</translation>
    </message>
</context>
<context>
    <name>MainMenuWidget</name>
    <message>
        <source>Home</source>
        <translation>Главная</translation>
    </message>
    <message>
        <source>Please check your network connection.</source>
        <translation>Проверьте подключение к сети.</translation>
    </message>
    <message>
        <source>No device was detected.</source>
        <translation>Устройство не обнаружено.</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>Please check your network connection.</source>
        <translation>Проверьте подключение к сети.</translation>
    </message>
    <message>
        <source>The device has been successfully connected.</source>
        <translation>Устройство успешно подключено.</translation>
    </message>
    <message>
        <source>The battery of the device is low. Please charge it as soon as possible!</source>
        <translation>Низкий заряд батареи устройства. Зарядите его как можно скорее!</translation>
    </message>
    <message>
        <source>Recording</source>
        <translation>Запись</translation>
    </message>
    <message>
        <source>Prepare for recording</source>
        <translation>Подготовка к записи</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Обновление</translation>
    </message>
    <message>
        <source>Not a legitimate website!</source>
        <translation>Недопустимый веб-сайт!</translation>
    </message>
    <message>
        <source>Open the intelligent voice</source>
        <translation>Открыть умный голосовой помощник</translation>
    </message>
    <message>
        <source>Check for update</source>
        <translation>Проверить обновления</translation>
    </message>
    <message>
        <source>Automatic startup</source>
        <translation>Автозапуск</translation>
    </message>
    <message>
        <source>Exit program</source>
        <translation>Выйти из программы</translation>
    </message>
    <message>
        <source>AI intelligent voice</source>
        <translation>ИИ-голосовой помощник</translation>
    </message>
    <message>
        <source>The software update failed. Please check your network and try again.</source>
        <translation>Не удалось обновить программу. Проверьте подключение к сети и повторите попытку.</translation>
    </message>
    <message>
        <source>It is already the latest version now!</source>
        <translation>У вас уже установлена последняя версия!</translation>
    </message>
    <message>
        <source>MainWindow</source>
        <translation>Главное окно</translation>
    </message>
</context>
<context>
    <name>ShowRecResultWidget</name>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
    </message>
</context>
<context>
    <name>TrackCursorWidget</name>
    <message>
        <source>TrackCursorWidget</source>
        <translation>Подсказка о состоянии</translation>
    </message>
</context>
<context>
    <name>UsbRecognizeThread</name>
    <message>
        <source>No voice recognition was detected</source>
        <translation>Речь не распознана</translation>
    </message>
    <message>
        <source>The specified folder was not found</source>
        <translation>Указанная папка не найдена</translation>
    </message>
</context>
</TS>
