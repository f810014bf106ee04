<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="vi" sourcelanguage="en">
<context>
    <name>AIMain</name>
    <message>
        <source>Quenby</source>
        <translation>Quenby</translation>
    </message>
    <message>
        <source>Please check your network connection.</source>
        <translation>Vui lòng kiểm tra kết nối mạng của bạn.</translation>
    </message>
    <message>
        <source>No recognition result was obtained. Please try again.</source>
        <translation>Không nhận được kết quả nhận dạng. Vui lòng thử lại.</translation>
    </message>
    <message>
        <source>Please select the source language.</source>
        <translation>Vui lòng chọn ngôn ngữ nguồn.</translation>
    </message>
    <message>
        <source>Please select the target language.</source>
        <translation>Vui lòng chọn ngôn ngữ đích.</translation>
    </message>
    <message>
        <source>Please check the connection of the smart device!</source>
        <translation>Vui lòng kiểm tra kết nối của thiết bị thông minh!</translation>
    </message>
    <message>
        <source>No translation result. Please try again.</source>
        <translation>Không có kết quả dịch. Vui lòng thử lại.</translation>
    </message>
    <message>
        <source>The link failed to open. Please try again.</source>
        <translation>Không mở được liên kết. Vui lòng thử lại.</translation>
    </message>
    <message>
        <source>No generated content yet.</source>
        <translation>Chưa có nội dung được tạo.</translation>
    </message>
    <message>
        <source>Save File</source>
        <translation>Lưu tệp</translation>
    </message>
    <message>
        <source>Changing the file extension will make the file unusable.</source>
        <translation>Thay đổi phần mở rộng sẽ khiến tệp không sử dụng được.</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Thông tin</translation>
    </message>
    <message>
        <source>The content of the meeting is empty.</source>
        <translation>Nội dung cuộc họp trống.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Save the meeting</source>
        <translation>Lưu cuộc họp</translation>
    </message>
    <message>
        <source>Speaker</source>
        <translation>Người nói</translation>
    </message>
    <message>
        <source>The web front-end is not configured: the key %1 in %2 is not an https address.</source>
        <translation>Giao diện web chưa được cấu hình: khóa %1 trong %2 không phải là địa chỉ https.</translation>
    </message>
    <message>
        <source>The web front-end is not configured: set the key %1 in %2.</source>
        <translation>Giao diện web chưa được cấu hình: hãy đặt khóa %1 trong %2.</translation>
    </message>
</context>
<context>
    <name>BleRecognizeThread</name>
    <message>
        <source>No voice recognition was detected.</source>
        <translation>Không nhận dạng được giọng nói.</translation>
    </message>
    <message>
        <source>The specified folder was not found.</source>
        <translation>Không tìm thấy thư mục đã chỉ định.</translation>
    </message>
    <message>
        <source>Some words were not typed: the window or the field changed.</source>
        <translation>Một số từ chưa được nhập: cửa sổ hoặc ô nhập đã thay đổi.</translation>
    </message>
    <message>
        <source>The key was pressed too soon after the last one; please press it again.</source>
        <translation>Phím được nhấn quá sớm sau lần nhấn trước; vui lòng nhấn lại.</translation>
    </message>
    <message>
        <source>Some words were not typed: another program holds the keyboard.</source>
        <translation>Một số từ chưa được nhập: một chương trình khác đang chiếm bàn phím.</translation>
    </message>
</context>
<context>
    <name>MainMenuWidget</name>
    <message>
        <source>Home</source>
        <translation>Trang chủ</translation>
    </message>
    <message>
        <source>Please check your network connection.</source>
        <translation>Vui lòng kiểm tra kết nối mạng của bạn.</translation>
    </message>
    <message>
        <source>No device was detected.</source>
        <translation>Không phát hiện thấy thiết bị nào.</translation>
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
        <translation>Vui lòng kiểm tra kết nối mạng của bạn.</translation>
    </message>
    <message>
        <source>The device has been successfully connected.</source>
        <translation>Thiết bị đã được kết nối thành công.</translation>
    </message>
    <message>
        <source>The battery of the device is low. Please charge it as soon as possible!</source>
        <translation>Pin của thiết bị yếu. Vui lòng sạc càng sớm càng tốt!</translation>
    </message>
    <message>
        <source>Recording</source>
        <translation>Đang ghi âm</translation>
    </message>
    <message>
        <source>Prepare for recording</source>
        <translation>Chuẩn bị ghi âm</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Cập nhật</translation>
    </message>
    <message>
        <source>Not a legitimate website!</source>
        <translation>Không phải trang web hợp lệ!</translation>
    </message>
    <message>
        <source>Open the intelligent voice</source>
        <translation>Mở giọng nói thông minh</translation>
    </message>
    <message>
        <source>Check for update</source>
        <translation>Kiểm tra cập nhật</translation>
    </message>
    <message>
        <source>Automatic startup</source>
        <translation>Tự khởi động</translation>
    </message>
    <message>
        <source>Exit program</source>
        <translation>Thoát chương trình</translation>
    </message>
    <message>
        <source>AI intelligent voice</source>
        <translation>Giọng nói thông minh AI</translation>
    </message>
    <message>
        <source>The software update failed. Please check your network and try again.</source>
        <translation>Cập nhật phần mềm thất bại. Vui lòng kiểm tra mạng và thử lại.</translation>
    </message>
    <message>
        <source>It is already the latest version now!</source>
        <translation>Đây đã là phiên bản mới nhất!</translation>
    </message>
    <message>
        <source>MainWindow</source>
        <translation>Cửa sổ chính</translation>
    </message>
    <message>
        <source>Your settings cannot be saved: the settings folder is not writable.</source>
        <translation>Không thể lưu cài đặt của bạn: không thể ghi vào thư mục cài đặt.</translation>
    </message>
</context>
<context>
    <name>ScreenLabel</name>
    <message>
        <source>Save the image</source>
        <translation>Lưu hình ảnh</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Thông tin</translation>
    </message>
    <message>
        <source>The image could not be saved as %1.</source>
        <translation>Không thể lưu hình ảnh thành %1.</translation>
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
        <translation>Dịch</translation>
    </message>
    <message>
        <source>OCR</source>
        <translation>OCR</translation>
    </message>
    <message>
        <source>Save Ctrl+S</source>
        <translation>Lưu Ctrl+S</translation>
    </message>
    <message>
        <source>Take a new screenshot</source>
        <translation>Chụp ảnh màn hình mới</translation>
    </message>
    <message>
        <source>Exit screenshot</source>
        <translation>Thoát chụp màn hình</translation>
    </message>
    <message>
        <source>Complete screenshot</source>
        <translation>Hoàn tất chụp màn hình</translation>
    </message>
</context>
<context>
    <name>ShowRecResultWidget</name>
    <message>
        <source>Form</source>
        <translation>Biểu mẫu</translation>
    </message>
</context>
<context>
    <name>TrackCursorWidget</name>
    <message>
        <source>TrackCursorWidget</source>
        <translation>Thông báo trạng thái</translation>
    </message>
</context>
<context>
    <name>UsbRecognizeThread</name>
    <message>
        <source>No voice recognition was detected</source>
        <translation>Không nhận dạng được giọng nói</translation>
    </message>
    <message>
        <source>The specified folder was not found</source>
        <translation>Không tìm thấy thư mục đã chỉ định</translation>
    </message>
    <message>
        <source>Some words were not typed: the window or the field changed.</source>
        <translation>Một số từ chưa được nhập: cửa sổ hoặc ô nhập đã thay đổi.</translation>
    </message>
    <message>
        <source>The key was pressed too soon after the last one; please press it again.</source>
        <translation>Phím được nhấn quá sớm sau lần nhấn trước; vui lòng nhấn lại.</translation>
    </message>
    <message>
        <source>Some words were not typed: another program holds the keyboard.</source>
        <translation>Một số từ chưa được nhập: một chương trình khác đang chiếm bàn phím.</translation>
    </message>
</context>
</TS>
