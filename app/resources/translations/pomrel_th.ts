<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="th" sourcelanguage="en">
<context>
    <name>AIMain</name>
    <message>
        <source>Quenby</source>
        <translation>Quenby</translation>
    </message>
    <message>
        <source>Please check your network connection.</source>
        <translation>โปรดตรวจสอบการเชื่อมต่อเครือข่ายของคุณ</translation>
    </message>
    <message>
        <source>No recognition result was obtained. Please try again.</source>
        <translation>ไม่ได้รับผลการจดจำเสียง โปรดลองอีกครั้ง</translation>
    </message>
    <message>
        <source>Please select the source language.</source>
        <translation>โปรดเลือกภาษาต้นทาง</translation>
    </message>
    <message>
        <source>Please select the target language.</source>
        <translation>โปรดเลือกภาษาปลายทาง</translation>
    </message>
    <message>
        <source>Please check the connection of the smart device!</source>
        <translation>โปรดตรวจสอบการเชื่อมต่อของอุปกรณ์อัจฉริยะ!</translation>
    </message>
    <message>
        <source>No translation result. Please try again.</source>
        <translation>ไม่มีผลการแปล โปรดลองอีกครั้ง</translation>
    </message>
    <message>
        <source>The link failed to open. Please try again.</source>
        <translation>เปิดลิงก์ไม่สำเร็จ โปรดลองอีกครั้ง</translation>
    </message>
    <message>
        <source>No generated content yet.</source>
        <translation>ยังไม่มีเนื้อหาที่สร้างขึ้น</translation>
    </message>
    <message>
        <source>Save File</source>
        <translation>บันทึกไฟล์</translation>
    </message>
    <message>
        <source>Changing the file extension will make the file unusable.</source>
        <translation>การเปลี่ยนนามสกุลไฟล์จะทำให้ไฟล์ใช้งานไม่ได้</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>ข้อมูล</translation>
    </message>
    <message>
        <source>The content of the meeting is empty.</source>
        <translation>เนื้อหาของการประชุมว่างเปล่า</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ตกลง</translation>
    </message>
    <message>
        <source>Save the meeting</source>
        <translation>บันทึกการประชุม</translation>
    </message>
    <message>
        <source>Speaker</source>
        <translation>ผู้พูด</translation>
    </message>
    <message>
        <source>The web front-end is not configured: the key %1 in %2 is not an https address.</source>
        <translation>ยังไม่ได้ตั้งค่าเว็บฟรอนต์เอนด์: คีย์ %1 ใน %2 ไม่ใช่ที่อยู่ https</translation>
    </message>
    <message>
        <source>The web front-end is not configured: set the key %1 in %2.</source>
        <translation>ยังไม่ได้ตั้งค่าเว็บฟรอนต์เอนด์: ตั้งค่าคีย์ %1 ใน %2</translation>
    </message>
</context>
<context>
    <name>BleRecognizeThread</name>
    <message>
        <source>No voice recognition was detected.</source>
        <translation>ไม่พบเสียงพูดที่จดจำได้</translation>
    </message>
    <message>
        <source>The specified folder was not found.</source>
        <translation>ไม่พบโฟลเดอร์ที่ระบุ</translation>
    </message>
    <message>
        <source>Some words were not typed: the window or the field changed.</source>
        <translation>บางคำไม่ได้ถูกพิมพ์: หน้าต่างหรือช่องป้อนข้อมูลเปลี่ยนไป</translation>
    </message>
    <message>
        <source>The key was pressed too soon after the last one; please press it again.</source>
        <translation>กดปุ่มเร็วเกินไปหลังจากการกดครั้งก่อน โปรดกดอีกครั้ง</translation>
    </message>
    <message>
        <source>Some words were not typed: another program holds the keyboard.</source>
        <translation>บางคำไม่ได้ถูกพิมพ์: โปรแกรมอื่นกำลังยึดแป้นพิมพ์อยู่</translation>
    </message>
</context>
<context>
    <name>MainMenuWidget</name>
    <message>
        <source>Home</source>
        <translation>หน้าแรก</translation>
    </message>
    <message>
        <source>Please check your network connection.</source>
        <translation>โปรดตรวจสอบการเชื่อมต่อเครือข่ายของคุณ</translation>
    </message>
    <message>
        <source>No device was detected.</source>
        <translation>ไม่พบอุปกรณ์</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>OK</source>
        <translation>ตกลง</translation>
    </message>
    <message>
        <source>Please check your network connection.</source>
        <translation>โปรดตรวจสอบการเชื่อมต่อเครือข่ายของคุณ</translation>
    </message>
    <message>
        <source>The device has been successfully connected.</source>
        <translation>เชื่อมต่ออุปกรณ์สำเร็จแล้ว</translation>
    </message>
    <message>
        <source>The battery of the device is low. Please charge it as soon as possible!</source>
        <translation>แบตเตอรี่ของอุปกรณ์เหลือน้อย โปรดชาร์จโดยเร็วที่สุด!</translation>
    </message>
    <message>
        <source>Recording</source>
        <translation>กำลังบันทึกเสียง</translation>
    </message>
    <message>
        <source>Prepare for recording</source>
        <translation>เตรียมบันทึกเสียง</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>อัปเดต</translation>
    </message>
    <message>
        <source>Not a legitimate website!</source>
        <translation>ไม่ใช่เว็บไซต์ที่ถูกต้อง!</translation>
    </message>
    <message>
        <source>Open the intelligent voice</source>
        <translation>เปิดเสียงอัจฉริยะ</translation>
    </message>
    <message>
        <source>Check for update</source>
        <translation>ตรวจหาการอัปเดต</translation>
    </message>
    <message>
        <source>Automatic startup</source>
        <translation>เริ่มทำงานอัตโนมัติ</translation>
    </message>
    <message>
        <source>Exit program</source>
        <translation>ออกจากโปรแกรม</translation>
    </message>
    <message>
        <source>AI intelligent voice</source>
        <translation>เสียงอัจฉริยะ AI</translation>
    </message>
    <message>
        <source>The software update failed. Please check your network and try again.</source>
        <translation>อัปเดตซอฟต์แวร์ไม่สำเร็จ โปรดตรวจสอบเครือข่ายแล้วลองอีกครั้ง</translation>
    </message>
    <message>
        <source>It is already the latest version now!</source>
        <translation>เป็นเวอร์ชันล่าสุดแล้ว!</translation>
    </message>
    <message>
        <source>MainWindow</source>
        <translation>หน้าต่างหลัก</translation>
    </message>
    <message>
        <source>Your settings cannot be saved: the settings folder is not writable.</source>
        <translation>ไม่สามารถบันทึกการตั้งค่าของคุณได้: ไม่สามารถเขียนลงในโฟลเดอร์การตั้งค่าได้</translation>
    </message>
</context>
<context>
    <name>ScreenLabel</name>
    <message>
        <source>Save the image</source>
        <translation>บันทึกรูปภาพ</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>ข้อมูล</translation>
    </message>
    <message>
        <source>The image could not be saved as %1.</source>
        <translation>ไม่สามารถบันทึกรูปภาพเป็น %1 ได้</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ตกลง</translation>
    </message>
</context>
<context>
    <name>ScreenToolBar</name>
    <message>
        <source>Translate</source>
        <translation>แปล</translation>
    </message>
    <message>
        <source>OCR</source>
        <translation>OCR</translation>
    </message>
    <message>
        <source>Save Ctrl+S</source>
        <translation>บันทึก Ctrl+S</translation>
    </message>
    <message>
        <source>Take a new screenshot</source>
        <translation>จับภาพหน้าจอใหม่</translation>
    </message>
    <message>
        <source>Exit screenshot</source>
        <translation>ออกจากการจับภาพหน้าจอ</translation>
    </message>
    <message>
        <source>Complete screenshot</source>
        <translation>จับภาพหน้าจอเสร็จสิ้น</translation>
    </message>
</context>
<context>
    <name>ShowRecResultWidget</name>
    <message>
        <source>Form</source>
        <translation>ฟอร์ม</translation>
    </message>
</context>
<context>
    <name>TrackCursorWidget</name>
    <message>
        <source>TrackCursorWidget</source>
        <translation>คำแนะนำสถานะ</translation>
    </message>
</context>
<context>
    <name>UsbRecognizeThread</name>
    <message>
        <source>No voice recognition was detected</source>
        <translation>ไม่พบเสียงพูดที่จดจำได้</translation>
    </message>
    <message>
        <source>The specified folder was not found</source>
        <translation>ไม่พบโฟลเดอร์ที่ระบุ</translation>
    </message>
    <message>
        <source>Some words were not typed: the window or the field changed.</source>
        <translation>บางคำไม่ได้ถูกพิมพ์: หน้าต่างหรือช่องป้อนข้อมูลเปลี่ยนไป</translation>
    </message>
    <message>
        <source>The key was pressed too soon after the last one; please press it again.</source>
        <translation>กดปุ่มเร็วเกินไปหลังจากการกดครั้งก่อน โปรดกดอีกครั้ง</translation>
    </message>
    <message>
        <source>Some words were not typed: another program holds the keyboard.</source>
        <translation>บางคำไม่ได้ถูกพิมพ์: โปรแกรมอื่นกำลังยึดแป้นพิมพ์อยู่</translation>
    </message>
</context>
</TS>
