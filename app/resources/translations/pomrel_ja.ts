<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja" sourcelanguage="en">
<context>
    <name>AIMain</name>
    <message>
        <source>Quenby</source>
        <translation>Quenby</translation>
    </message>
    <message>
        <source>Please check your network connection.</source>
        <translation>ネットワーク接続を確認してください。</translation>
    </message>
    <message>
        <source>No recognition result was obtained. Please try again.</source>
        <translation>認識結果を取得できませんでした。もう一度お試しください。</translation>
    </message>
    <message>
        <source>Please select the source language.</source>
        <translation>翻訳元の言語を選択してください。</translation>
    </message>
    <message>
        <source>Please select the target language.</source>
        <translation>翻訳先の言語を選択してください。</translation>
    </message>
    <message>
        <source>Please check the connection of the smart device!</source>
        <translation>スマートデバイスの接続を確認してください！</translation>
    </message>
    <message>
        <source>No translation result. Please try again.</source>
        <translation>翻訳結果がありません。もう一度お試しください。</translation>
    </message>
    <message>
        <source>The link failed to open. Please try again.</source>
        <translation>リンクを開けませんでした。もう一度お試しください。</translation>
    </message>
    <message>
        <source>No generated content yet.</source>
        <translation>生成されたコンテンツはまだありません。</translation>
    </message>
    <message>
        <source>Save File</source>
        <translation>ファイルを保存</translation>
    </message>
    <message>
        <source>Changing the file extension will make the file unusable.</source>
        <translation>拡張子を変更すると、ファイルが使用できなくなります。</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>情報</translation>
    </message>
    <message>
        <source>The content of the meeting is empty.</source>
        <translation>会議の内容が空です。</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Save the meeting</source>
        <translation>会議を保存</translation>
    </message>
    <message>
        <source>Speaker</source>
        <translation>話者</translation>
    </message>
    <message>
        <source>The web front-end is not configured: the key %1 in %2 is not an https address.</source>
        <translation>Web フロントエンドが設定されていません: %2 のキー %1 が https アドレスではありません。</translation>
    </message>
    <message>
        <source>The web front-end is not configured: set the key %1 in %2.</source>
        <translation>Web フロントエンドが設定されていません: %2 でキー %1 を設定してください。</translation>
    </message>
</context>
<context>
    <name>BleRecognizeThread</name>
    <message>
        <source>No voice recognition was detected.</source>
        <translation>音声が認識されませんでした。</translation>
    </message>
    <message>
        <source>The specified folder was not found.</source>
        <translation>指定されたフォルダーが見つかりません。</translation>
    </message>
    <message>
        <source>Some words were not typed: the window or the field changed.</source>
        <translation>一部の言葉が入力されませんでした：ウィンドウまたは入力欄が変わりました。</translation>
    </message>
    <message>
        <source>The key was pressed too soon after the last one; please press it again.</source>
        <translation>前回からすぐにキーが押されたため受け付けられませんでした。もう一度押してください。</translation>
    </message>
    <message>
        <source>Some words were not typed: another program holds the keyboard.</source>
        <translation>一部の言葉が入力されませんでした：別のプログラムがキーボードを占有しています。</translation>
    </message>
</context>
<context>
    <name>MainMenuWidget</name>
    <message>
        <source>Home</source>
        <translation>ホーム</translation>
    </message>
    <message>
        <source>Please check your network connection.</source>
        <translation>ネットワーク接続を確認してください。</translation>
    </message>
    <message>
        <source>No device was detected.</source>
        <translation>デバイスが検出されませんでした。</translation>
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
        <translation>ネットワーク接続を確認してください。</translation>
    </message>
    <message>
        <source>The device has been successfully connected.</source>
        <translation>デバイスが正常に接続されました。</translation>
    </message>
    <message>
        <source>The battery of the device is low. Please charge it as soon as possible!</source>
        <translation>デバイスのバッテリー残量が少なくなっています。早めに充電してください！</translation>
    </message>
    <message>
        <source>Recording</source>
        <translation>録音中</translation>
    </message>
    <message>
        <source>Prepare for recording</source>
        <translation>録音の準備中</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>アップデート</translation>
    </message>
    <message>
        <source>Not a legitimate website!</source>
        <translation>正規のWebサイトではありません！</translation>
    </message>
    <message>
        <source>Open the intelligent voice</source>
        <translation>インテリジェント音声を開く</translation>
    </message>
    <message>
        <source>Check for update</source>
        <translation>アップデートを確認</translation>
    </message>
    <message>
        <source>Automatic startup</source>
        <translation>自動起動</translation>
    </message>
    <message>
        <source>Exit program</source>
        <translation>プログラムを終了</translation>
    </message>
    <message>
        <source>AI intelligent voice</source>
        <translation>AIインテリジェント音声</translation>
    </message>
    <message>
        <source>The software update failed. Please check your network and try again.</source>
        <translation>ソフトウェアの更新に失敗しました。ネットワークを確認してもう一度お試しください。</translation>
    </message>
    <message>
        <source>It is already the latest version now!</source>
        <translation>すでに最新バージョンです！</translation>
    </message>
    <message>
        <source>MainWindow</source>
        <translation>メインウィンドウ</translation>
    </message>
    <message>
        <source>Your settings cannot be saved: the settings folder is not writable.</source>
        <translation>設定を保存できません: 設定フォルダーに書き込めません。</translation>
    </message>
</context>
<context>
    <name>ScreenLabel</name>
    <message>
        <source>Save the image</source>
        <translation>画像を保存</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>情報</translation>
    </message>
    <message>
        <source>The image could not be saved as %1.</source>
        <translation>画像を %1 として保存できませんでした。</translation>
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
        <translation>翻訳</translation>
    </message>
    <message>
        <source>OCR</source>
        <translation>OCR</translation>
    </message>
    <message>
        <source>Save Ctrl+S</source>
        <translation>保存 Ctrl+S</translation>
    </message>
    <message>
        <source>Take a new screenshot</source>
        <translation>新しいスクリーンショットを撮る</translation>
    </message>
    <message>
        <source>Exit screenshot</source>
        <translation>スクリーンショットを終了</translation>
    </message>
    <message>
        <source>Complete screenshot</source>
        <translation>スクリーンショットを完了</translation>
    </message>
</context>
<context>
    <name>ShowRecResultWidget</name>
    <message>
        <source>Form</source>
        <translation>フォーム</translation>
    </message>
</context>
<context>
    <name>TrackCursorWidget</name>
    <message>
        <source>TrackCursorWidget</source>
        <translation>ステータス表示</translation>
    </message>
</context>
<context>
    <name>UsbRecognizeThread</name>
    <message>
        <source>No voice recognition was detected</source>
        <translation>音声が認識されませんでした</translation>
    </message>
    <message>
        <source>The specified folder was not found</source>
        <translation>指定されたフォルダーが見つかりません</translation>
    </message>
    <message>
        <source>Some words were not typed: the window or the field changed.</source>
        <translation>一部の言葉が入力されませんでした：ウィンドウまたは入力欄が変わりました。</translation>
    </message>
    <message>
        <source>The key was pressed too soon after the last one; please press it again.</source>
        <translation>前回からすぐにキーが押されたため受け付けられませんでした。もう一度押してください。</translation>
    </message>
    <message>
        <source>Some words were not typed: another program holds the keyboard.</source>
        <translation>一部の言葉が入力されませんでした：別のプログラムがキーボードを占有しています。</translation>
    </message>
</context>
</TS>
