#pragma once
// The dock menu's handle on the AI window: the controller composes the two, so neither
// includes the other.

#include "controller/main_menu_widget.h"

class AIMain;

// Gives the AI window its screenshot overlay: the overlay's copy goes to the clipboard and
// its OCR image to the page.
void attachScreenshotOverlay(AIMain *window);

// The process's AIMain behind the dock's port, with its screenshot overlay; deleting the
// port destroys the window.
class AIMainPort : public AiWindowPort {
public:
    AIMainPort();
    ~AIMainPort() override;
    QWidget *window() const override;
    PageBridge *bridge() const override;
    void reloadPage() override;
    void showAndRaise() override;
    void startScreenshot() override;
    void retranslate() override;

private:
    class AIMain *m_window;
};
