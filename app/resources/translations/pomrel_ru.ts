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
    <message>
        <source>No generated content yet.</source>
        <translation>Сгенерированного содержимого пока нет.</translation>
    </message>
    <message>
        <source>Save File</source>
        <translation>Сохранить файл</translation>
    </message>
    <message>
        <source>Changing the file extension will make the file unusable.</source>
        <translation>Изменение расширения сделает файл непригодным для использования.</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Информация</translation>
    </message>
    <message>
        <source>The content of the meeting is empty.</source>
        <translation>Содержимое встречи пусто.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>Save the meeting</source>
        <translation>Сохранить встречу</translation>
    </message>
    <message>
        <source>Speaker</source>
        <translation>Говорящий</translation>
    </message>
    <message>
        <source>The web front-end is not configured: the key %1 in %2 is not an https address.</source>
        <translation>Веб-интерфейс не настроен: ключ %1 в %2 не является адресом https.</translation>
    </message>
    <message>
        <source>The web front-end is not configured: set the key %1 in %2.</source>
        <translation>Веб-интерфейс не настроен: задайте ключ %1 в %2.</translation>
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
    <message>
        <source>Some words were not typed: the window or the field changed.</source>
        <translation>Некоторые слова не были введены: окно или поле изменилось.</translation>
    </message>
    <message>
        <source>The key was pressed too soon after the last one; please press it again.</source>
        <translation>Клавиша нажата слишком скоро после предыдущего нажатия; нажмите её ещё раз.</translation>
    </message>
    <message>
        <source>Some words were not typed: another program holds the keyboard.</source>
        <translation>Некоторые слова не были введены: клавиатуру захватила другая программа.</translation>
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
    <message>
        <source>Your settings cannot be saved: the settings folder is not writable.</source>
        <translation>Не удаётся сохранить ваши настройки: папка настроек недоступна для записи.</translation>
    </message>
</context>
<context>
    <name>ScreenLabel</name>
    <message>
        <source>Save the image</source>
        <translation>Сохранить изображение</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Информация</translation>
    </message>
    <message>
        <source>The image could not be saved as %1.</source>
        <translation>Не удалось сохранить изображение как %1.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
</context>
<context>
    <name>ScreenToolBar</name>
    <message>
        <source>Translate</source>
        <translation>Перевести</translation>
    </message>
    <message>
        <source>OCR</source>
        <translation>Распознать текст</translation>
    </message>
    <message>
        <source>Save Ctrl+S</source>
        <translation>Сохранить Ctrl+S</translation>
    </message>
    <message>
        <source>Take a new screenshot</source>
        <translation>Сделать новый снимок экрана</translation>
    </message>
    <message>
        <source>Exit screenshot</source>
        <translation>Выйти из снимка экрана</translation>
    </message>
    <message>
        <source>Complete screenshot</source>
        <translation>Завершить снимок экрана</translation>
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
    <message>
        <source>Some words were not typed: the window or the field changed.</source>
        <translation>Некоторые слова не были введены: окно или поле изменилось.</translation>
    </message>
    <message>
        <source>The key was pressed too soon after the last one; please press it again.</source>
        <translation>Клавиша нажата слишком скоро после предыдущего нажатия; нажмите её ещё раз.</translation>
    </message>
    <message>
        <source>Some words were not typed: another program holds the keyboard.</source>
        <translation>Некоторые слова не были введены: клавиатуру захватила другая программа.</translation>
    </message>
</context>
</TS>
