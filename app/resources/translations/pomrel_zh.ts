<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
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
</context>
<context>
    <name>TrackCursorWidget</name>
    <message>
        <source>TrackCursorWidget</source>
        <translation>状态提示</translation>
    </message>
</context>
</TS>
