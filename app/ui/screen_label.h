#pragma once
// The screenshot overlay: a full-screen window over a still image of the primary screen,
// dimmed, on which the user drags a rectangle; on release the toolbar comes up beside it
// (modally) to translate, hand over for OCR, save, start again, leave or copy the area.
// Hidden, not destroyed, between uses.

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPoint>
#include <QRect>

class OcrTranslation;
class ScreenToolBar;

class ScreenLabel : public QLabel {
    Q_OBJECT
public:
    explicit ScreenLabel(QWidget *parent = nullptr);
    ~ScreenLabel() override;

    // Grabs the primary screen and shows the overlay full screen with nothing selected.
    void StartCapture();
    // Re-applies the toolbar's tooltips in the current language.
    void retranslate();

    // What a drag from `press` to `current` selects: the selection (the previous one when
    // the drag is flat in x or y), the box of the size text, the frame and the size text.
    struct Drag {
        QRect selection;
        QRect sizeBox;
        QRect frame;
        QString sizeText;
    };
    static Drag dragFor(QPoint press, QPoint current, const QRect &previous);
    // Where the toolbar goes for a selection: below it when it fits within `boundHeight`,
    // else above, else inside at its bottom.
    static QPoint toolbarPosition(const QRect &selection, const QSize &toolbar, int boundHeight);

    QRect selection() const { return m_selection; }
    QString sizeText() const { return m_drag.sizeText; }
    // The image the actions hand on: the translation when there is one, else the selection.
    QPixmap resultImage() const;
    QPixmap translatedImage() const { return m_translated; }
    ScreenToolBar *toolBar() const { return m_toolbar; }

signals:
    void signalCutMap(QPixmap pixmap);
    void signalOCRMap(QPixmap pixmap);

public slots:
    void onTransImageFinished(quint64 tag, QImage image);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void SaveImage();
    void UploadForTranslation();
    void cutSelectionImage();
    void clearSelection();

    QPixmap m_screenImage;
    QPixmap m_dimLayer;
    QPixmap m_selectionImage;
    QRect m_selection;
    Drag m_drag;
    bool m_selecting = false;
    QPoint m_pressPoint;
    QPoint m_currentPoint;
    ScreenToolBar *m_toolbar = nullptr;
    OcrTranslation *m_ocr = nullptr;
    QPixmap m_translated;
    // Counts selections: a translation answers only for the one it was asked for.
    quint64 m_selectionSerial = 0;
};
