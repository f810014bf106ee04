/*
 * Builds a row of icon buttons from one table and turns each click into the signal named in its
 * row. The table also decides whether the dialog closes before the signal goes out, which ends the
 * modal run its owner may have started. Escape takes the same path as the exit button.
 */
#include "ui/screen_toolbar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>

namespace {

struct ToolButton {
    const char *name;
    const char *tooltip;
    bool closes; // the toolbar closes before the signal goes out
    void (ScreenToolBar::*signal)();
};
// The order here is the order on screen and in m_buttons. Translate and save leave the toolbar
// open, so a translated image can still be acted on and a failed save repeated.
const ToolButton BUTTONS[] = {
    {"trans", QT_TRANSLATE_NOOP("ScreenToolBar", "Translate"), false, &ScreenToolBar::signalTrans},
    {"ocr", QT_TRANSLATE_NOOP("ScreenToolBar", "OCR"), true, &ScreenToolBar::signalOCR},
    {"save", QT_TRANSLATE_NOOP("ScreenToolBar", "Save Ctrl+S"), false, &ScreenToolBar::signalSave},
    {"cancel", QT_TRANSLATE_NOOP("ScreenToolBar", "Take a new screenshot"), true, &ScreenToolBar::signalCancel},
    {"exit", QT_TRANSLATE_NOOP("ScreenToolBar", "Exit screenshot"), true, &ScreenToolBar::signalExit},
    {"ok", QT_TRANSLATE_NOOP("ScreenToolBar", "Complete screenshot"), true, &ScreenToolBar::signalOk},
};

} // namespace

ScreenToolBar::ScreenToolBar(QWidget *parent) : QDialog(parent)
{
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint);
    setFixedSize(192, 30);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    for (const ToolButton &b : BUTTONS) {
        auto *button = new QPushButton(this);
        button->setObjectName(QLatin1String(b.name));
        button->setFixedSize(24, 24);
        button->setStyleSheet(QStringLiteral("QPushButton{border-image: url(:/res/ocr/%1.png);}QPushButton{border:none;}")
                                  .arg(QLatin1String(b.name)));
        const auto signal = b.signal;
        const bool closes = b.closes;
        connect(button, &QPushButton::clicked, this, [this, signal, closes] {
            // The slots run inside this click, with the toolbar already hidden but before exec()
            // returns.
            if (closes)
                close();
            emit(this->*signal)();
        });
        layout->addWidget(button);
        m_buttons << button;
    }
    // button() returns null for an unknown name, so "save" and "ok" must stay in the table.
    button(QStringLiteral("save"))->setShortcut(QKeySequence(QStringLiteral("Ctrl+s")));
    button(QStringLiteral("ok"))->setFocus();
    retranslate();
}

void ScreenToolBar::retranslate()
{
    // Pairs buttons and rows by index; the table holds untranslated texts, and tr() looks them up
    // at each call.
    for (int i = 0; i < m_buttons.size(); ++i)
        m_buttons.at(i)->setToolTip(tr(BUTTONS[i].tooltip));
}

QPushButton *ScreenToolBar::button(const QString &name) const
{
    for (QPushButton *b : m_buttons)
        if (b->objectName() == name)
            return b;
    return nullptr;
}

void ScreenToolBar::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        emit signalExit();
    }
    // Every other key is swallowed: Return must not "accept" the dialog.
}
