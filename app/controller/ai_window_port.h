#pragma once
// The dock menu's handle on the AI window: the controller composes the two, so neither
// includes the other.

#include "ui/main_menu_widget.h"

// The process's AIMain behind the dock's port; deleting the port destroys the window.
class AIMainPort : public AiWindowPort {
public:
    AIMainPort();
    ~AIMainPort() override;
    QWidget *window() const override;
    void reloadPage() override;
    void showAndRaise() override;
    void startScreenshot() override;
    void retranslate() override;

private:
    class AIMain *m_window;
};
