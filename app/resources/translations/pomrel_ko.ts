<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko" sourcelanguage="en">
<context>
    <name>AIMain</name>
    <message>
        <source>Quenby</source>
        <translation>Quenby</translation>
    </message>
    <message>
        <source>Please check your network connection.</source>
        <translation>네트워크 연결을 확인하세요.</translation>
    </message>
    <message>
        <source>No recognition result was obtained. Please try again.</source>
        <translation>인식 결과를 얻지 못했습니다. 다시 시도하세요.</translation>
    </message>
    <message>
        <source>Please select the source language.</source>
        <translation>원본 언어를 선택하세요.</translation>
    </message>
    <message>
        <source>Please select the target language.</source>
        <translation>대상 언어를 선택하세요.</translation>
    </message>
    <message>
        <source>Please check the connection of the smart device!</source>
        <translation>스마트 기기의 연결을 확인하세요!</translation>
    </message>
    <message>
        <source>No translation result. Please try again.</source>
        <translation>번역 결과가 없습니다. 다시 시도하세요.</translation>
    </message>
    <message>
        <source>The link failed to open. Please try again.</source>
        <translation>링크를 열지 못했습니다. 다시 시도하세요.</translation>
    </message>
    <message>
        <source>No generated content yet.</source>
        <translation>아직 생성된 콘텐츠가 없습니다.</translation>
    </message>
    <message>
        <source>Save File</source>
        <translation>파일 저장</translation>
    </message>
    <message>
        <source>Changing the file extension will make the file unusable.</source>
        <translation>파일 확장자를 변경하면 파일을 사용할 수 없게 됩니다.</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>정보</translation>
    </message>
    <message>
        <source>The content of the meeting is empty.</source>
        <translation>회의 내용이 비어 있습니다.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>확인</translation>
    </message>
    <message>
        <source>Save the meeting</source>
        <translation>회의 저장</translation>
    </message>
    <message>
        <source>Speaker</source>
        <translation>화자</translation>
    </message>
    <message>
        <source>The web front-end is not configured: the key %1 in %2 is not an https address.</source>
        <translation>웹 프런트엔드가 구성되지 않았습니다: %2의 키 %1이(가) https 주소가 아닙니다.</translation>
    </message>
    <message>
        <source>The web front-end is not configured: set the key %1 in %2.</source>
        <translation>웹 프런트엔드가 구성되지 않았습니다: %2에서 키 %1을(를) 설정하십시오.</translation>
    </message>
</context>
<context>
    <name>BleRecognizeThread</name>
    <message>
        <source>No voice recognition was detected.</source>
        <translation>음성이 인식되지 않았습니다.</translation>
    </message>
    <message>
        <source>The specified folder was not found.</source>
        <translation>지정한 폴더를 찾을 수 없습니다.</translation>
    </message>
    <message>
        <source>Some words were not typed: the window or the field changed.</source>
        <translation>일부 단어가 입력되지 않았습니다: 창 또는 입력란이 바뀌었습니다.</translation>
    </message>
    <message>
        <source>The key was pressed too soon after the last one; please press it again.</source>
        <translation>이전 입력 직후에 키를 너무 빨리 눌렀습니다. 다시 눌러 주세요.</translation>
    </message>
    <message>
        <source>Some words were not typed: another program holds the keyboard.</source>
        <translation>일부 단어가 입력되지 않았습니다: 다른 프로그램이 키보드를 점유하고 있습니다.</translation>
    </message>
</context>
<context>
    <name>MainMenuWidget</name>
    <message>
        <source>Home</source>
        <translation>홈</translation>
    </message>
    <message>
        <source>Please check your network connection.</source>
        <translation>네트워크 연결을 확인하세요.</translation>
    </message>
    <message>
        <source>No device was detected.</source>
        <translation>감지된 기기가 없습니다.</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>OK</source>
        <translation>확인</translation>
    </message>
    <message>
        <source>Please check your network connection.</source>
        <translation>네트워크 연결을 확인하세요.</translation>
    </message>
    <message>
        <source>The device has been successfully connected.</source>
        <translation>기기가 성공적으로 연결되었습니다.</translation>
    </message>
    <message>
        <source>The battery of the device is low. Please charge it as soon as possible!</source>
        <translation>기기 배터리가 부족합니다. 가능한 한 빨리 충전하세요!</translation>
    </message>
    <message>
        <source>Recording</source>
        <translation>녹음 중</translation>
    </message>
    <message>
        <source>Prepare for recording</source>
        <translation>녹음 준비 중</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>업데이트</translation>
    </message>
    <message>
        <source>Not a legitimate website!</source>
        <translation>올바른 웹사이트가 아닙니다!</translation>
    </message>
    <message>
        <source>Open the intelligent voice</source>
        <translation>지능형 음성 열기</translation>
    </message>
    <message>
        <source>Check for update</source>
        <translation>업데이트 확인</translation>
    </message>
    <message>
        <source>Automatic startup</source>
        <translation>자동 시작</translation>
    </message>
    <message>
        <source>Exit program</source>
        <translation>프로그램 종료</translation>
    </message>
    <message>
        <source>AI intelligent voice</source>
        <translation>AI 지능형 음성</translation>
    </message>
    <message>
        <source>The software update failed. Please check your network and try again.</source>
        <translation>소프트웨어 업데이트에 실패했습니다. 네트워크를 확인한 후 다시 시도하세요.</translation>
    </message>
    <message>
        <source>It is already the latest version now!</source>
        <translation>이미 최신 버전입니다!</translation>
    </message>
    <message>
        <source>MainWindow</source>
        <translation>메인 창</translation>
    </message>
    <message>
        <source>Your settings cannot be saved: the settings folder is not writable.</source>
        <translation>설정을 저장할 수 없습니다: 설정 폴더에 쓸 수 없습니다.</translation>
    </message>
</context>
<context>
    <name>ScreenLabel</name>
    <message>
        <source>Save the image</source>
        <translation>이미지 저장</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>정보</translation>
    </message>
    <message>
        <source>The image could not be saved as %1.</source>
        <translation>이미지를 %1(으)로 저장할 수 없습니다.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>확인</translation>
    </message>
</context>
<context>
    <name>ScreenToolBar</name>
    <message>
        <source>Translate</source>
        <translation>번역</translation>
    </message>
    <message>
        <source>OCR</source>
        <translation>OCR</translation>
    </message>
    <message>
        <source>Save Ctrl+S</source>
        <translation>저장 Ctrl+S</translation>
    </message>
    <message>
        <source>Take a new screenshot</source>
        <translation>새 스크린샷 찍기</translation>
    </message>
    <message>
        <source>Exit screenshot</source>
        <translation>스크린샷 종료</translation>
    </message>
    <message>
        <source>Complete screenshot</source>
        <translation>스크린샷 완료</translation>
    </message>
</context>
<context>
    <name>ShowRecResultWidget</name>
    <message>
        <source>Form</source>
        <translation>폼</translation>
    </message>
</context>
<context>
    <name>TrackCursorWidget</name>
    <message>
        <source>TrackCursorWidget</source>
        <translation>상태 알림</translation>
    </message>
</context>
<context>
    <name>UsbRecognizeThread</name>
    <message>
        <source>No voice recognition was detected</source>
        <translation>음성이 인식되지 않았습니다</translation>
    </message>
    <message>
        <source>The specified folder was not found</source>
        <translation>지정한 폴더를 찾을 수 없습니다</translation>
    </message>
    <message>
        <source>Some words were not typed: the window or the field changed.</source>
        <translation>일부 단어가 입력되지 않았습니다: 창 또는 입력란이 바뀌었습니다.</translation>
    </message>
    <message>
        <source>The key was pressed too soon after the last one; please press it again.</source>
        <translation>이전 입력 직후에 키를 너무 빨리 눌렀습니다. 다시 눌러 주세요.</translation>
    </message>
    <message>
        <source>Some words were not typed: another program holds the keyboard.</source>
        <translation>일부 단어가 입력되지 않았습니다: 다른 프로그램이 키보드를 점유하고 있습니다.</translation>
    </message>
</context>
</TS>
