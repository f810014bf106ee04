#include "controller/ai_window_port.h"

#include "web/aimain.h"

AIMainPort::AIMainPort() : m_window(AIMain::instance()) {}

AIMainPort::~AIMainPort() { delete m_window; }

QWidget *AIMainPort::window() const { return m_window; }
void AIMainPort::reloadPage() { m_window->ReloadPageAction(); }
void AIMainPort::showAndRaise() { m_window->showAndRaise(); }
void AIMainPort::startScreenshot() { m_window->startScreenshot(); }
void AIMainPort::retranslate() { m_window->retranslate(); }
