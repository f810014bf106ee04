/*
 * Wires a new screenshot overlay to the AI window and forwards the dock port's calls to that
 * window, whose lifetime ends with the port.
 */
#include "controller/ai_window_port.h"

#include "ui/screen_label.h"
#include "web/aimain.h"

void attachScreenshotOverlay(AIMain *window)
{
    auto *overlay = new ScreenLabel;
    QObject::connect(overlay, &ScreenLabel::signalCutMap, window, &AIMain::copyPixmapToClipboard);
    QObject::connect(overlay, &ScreenLabel::signalOCRMap, window, &AIMain::onReceivePixmap);
    // Both closures hold the bare overlay pointer, so the overlay must outlive any call to them.
    window->setScreenshotOverlay({overlay, [overlay] { overlay->StartCapture(); }, [overlay] { overlay->retranslate(); }});
}

AIMainPort::AIMainPort() : m_window(AIMain::instance())
{
    // Attaching dereferences the window, so it is skipped when instance() gives null.
    if (m_window)
        attachScreenshotOverlay(m_window);
}

AIMainPort::~AIMainPort() { delete m_window; }

QWidget *AIMainPort::window() const { return m_window; }
PageBridge *AIMainPort::bridge() const { return m_window ? m_window->bridge() : nullptr; }
void AIMainPort::reloadPage() { m_window->ReloadPageAction(); }
void AIMainPort::showAndRaise() { m_window->showAndRaise(); }
void AIMainPort::startScreenshot() { m_window->startScreenshot(); }
void AIMainPort::retranslate() { m_window->retranslate(); }
