<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>AIMain</name>
    <message>
        <source>Quenby</source>
        <translation>Quenby</translation>
    </message>
    <message>
        <source>Please check your network connection.</source>
        <translation>请检查网络连接。</translation>
    </message>
    <message>
        <source>No recognition result was obtained. Please try again.</source>
        <translation>未获取到识别结果，请重试。</translation>
    </message>
    <message>
        <source>Please select the source language.</source>
        <translation>请选择源语言。</translation>
    </message>
    <message>
        <source>Please select the target language.</source>
        <translation>请选择目标语言。</translation>
    </message>
    <message>
        <source>Please check the connection of the smart device!</source>
        <translation>请检查智能设备的连接！</translation>
    </message>
    <message>
        <source>No translation result. Please try again.</source>
        <translation>没有翻译结果，请重试。</translation>
    </message>
    <message>
        <source>The link failed to open. Please try again.</source>
        <translation>链接打开失败，请重试。</translation>
    </message>
    <message>
        <source>No generated content yet.</source>
        <translation>暂无生成的内容。</translation>
    </message>
    <message>
        <source>Save File</source>
        <translation>保存文件</translation>
    </message>
    <message>
        <source>Changing the file extension will make the file unusable.</source>
        <translation>更改文件扩展名将导致文件无法使用。</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>The content of the meeting is empty.</source>
        <translation>会议内容为空。</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Save the meeting</source>
        <translation>保存会议</translation>
    </message>
    <message>
        <source>Speaker</source>
        <translation>发言人</translation>
    </message>
    <message>
        <source>The web front-end is not configured: the key %1 in %2 is not an https address.</source>
        <translation>网页前端尚未配置：%2 中的键 %1 不是 https 地址。</translation>
    </message>
    <message>
        <source>The web front-end is not configured: set the key %1 in %2.</source>
        <translation>网页前端尚未配置：请在 %2 中设置键 %1。</translation>
    </message>
</context>
<context>
    <name>BleRecognizeThread</name>
    <message>
        <source>No voice recognition was detected.</source>
        <translation>未识别到语音。</translation>
    </message>
    <message>
        <source>The specified folder was not found.</source>
        <translation>未找到指定的文件夹。</translation>
    </message>
    <message>
        <source>Some words were not typed: the window or the field changed.</source>
        <translation>部分文字未输入：窗口或输入框已切换。</translation>
    </message>
    <message>
        <source>The key was pressed too soon after the last one; please press it again.</source>
        <translation>按键与上一次间隔太短，未被接受，请再按一次。</translation>
    </message>
    <message>
        <source>Some words were not typed: another program holds the keyboard.</source>
        <translation>部分文字未输入：另一个程序占用了键盘。</translation>
    </message>
</context>
<context>
    <name>MainMenuWidget</name>
    <message>
        <source>Home</source>
        <translation>首页</translation>
    </message>
    <message>
        <source>Please check your network connection.</source>
        <translation>请检查网络连接。</translation>
    </message>
    <message>
        <source>No device was detected.</source>
        <translation>未检测到设备。</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>MainWindow</source>
        <translation>主窗口</translation>
    </message>
    <message>
        <source>Please check your network connection.</source>
        <translation>请检查网络连接。</translation>
    </message>
    <message>
        <source>AI intelligent voice</source>
        <translation>AI智能语音</translation>
    </message>
    <message>
        <source>Exit program</source>
        <translation>退出程序</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>The device has been successfully connected.</source>
        <translation>设备已成功连接。</translation>
    </message>
    <message>
        <source>The battery of the device is low. Please charge it as soon as possible!</source>
        <translation>设备电量低，请尽快充电！</translation>
    </message>
    <message>
        <source>Recording</source>
        <translation>录音中</translation>
    </message>
    <message>
        <source>Prepare for recording</source>
        <translation>准备录音</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Not a legitimate website!</source>
        <translation>不是合法的网站！</translation>
    </message>
    <message>
        <source>Open the intelligent voice</source>
        <translation>打开智能语音</translation>
    </message>
    <message>
        <source>Check for update</source>
        <translation>检查更新</translation>
    </message>
    <message>
        <source>Automatic startup</source>
        <translation>开机自启动</translation>
    </message>
    <message>
        <source>The software update failed. Please check your network and try again.</source>
        <translation>软件更新失败，请检查网络后重试。</translation>
    </message>
    <message>
        <source>It is already the latest version now!</source>
        <translation>当前已是最新版本！</translation>
    </message>
    <message>
        <source>Your settings cannot be saved: the settings folder is not writable.</source>
        <translation>无法保存您的设置：设置文件夹不可写。</translation>
    </message>
</context>
<context>
    <name>ScreenLabel</name>
    <message>
        <source>Save the image</source>
        <translation>保存图片</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>The image could not be saved as %1.</source>
        <translation>无法将图片保存为 %1。</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>ScreenToolBar</name>
    <message>
        <source>Translate</source>
        <translation>翻译</translation>
    </message>
    <message>
        <source>OCR</source>
        <translation>文字识别</translation>
    </message>
    <message>
        <source>Save Ctrl+S</source>
        <translation>保存 Ctrl+S</translation>
    </message>
    <message>
        <source>Take a new screenshot</source>
        <translation>重新截图</translation>
    </message>
    <message>
        <source>Exit screenshot</source>
        <translation>退出截图</translation>
    </message>
    <message>
        <source>Complete screenshot</source>
        <translation>完成截图</translation>
    </message>
</context>
<context>
    <name>ShowRecResultWidget</name>
    <message>
        <source>Form</source>
        <translation>窗体</translation>
    </message>
</context>
<context>
    <name>TrackCursorWidget</name>
    <message>
        <source>TrackCursorWidget</source>
        <translation>状态提示</translation>
    </message>
</context>
<context>
    <name>UsbRecognizeThread</name>
    <message>
        <source>No voice recognition was detected</source>
        <translation>未识别到语音</translation>
    </message>
    <message>
        <source>The specified folder was not found</source>
        <translation>未找到指定的文件夹</translation>
    </message>
    <message>
        <source>Some words were not typed: the window or the field changed.</source>
        <translation>部分文字未输入：窗口或输入框已切换。</translation>
    </message>
    <message>
        <source>The key was pressed too soon after the last one; please press it again.</source>
        <translation>按键与上一次间隔太短，未被接受，请再按一次。</translation>
    </message>
    <message>
        <source>Some words were not typed: another program holds the keyboard.</source>
        <translation>部分文字未输入：另一个程序占用了键盘。</translation>
    </message>
</context>
</TS>
