#pragma once
// The screenshot toolbar: a small frameless dialog beside the selection with six buttons
// (translate, OCR, save, new selection, exit, finish). The overlay runs it modally.

#include <QDialog>

class QPushButton;

class ScreenToolBar : public QDialog {
    Q_OBJECT
public:
    explicit ScreenToolBar(QWidget *parent = nullptr);
    // Applies the tooltips in the current language.
    void retranslate();
    // The button by its name: "trans", "ocr", "save", "cancel", "exit" or "ok".
    QPushButton *button(const QString &name) const;

signals:
    void signalSave();
    void signalCancel();
    void signalExit();
    void signalOk();
    void signalOCR();
    void signalTrans();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QList<QPushButton *> m_buttons;
};
