#pragma once
// A picture drawn at its own size (or smaller, when the widget has less room), centred,
// always with its aspect ratio, and scaled from its source straight to the screen's device
// pixels so that it stays sharp at any pixel ratio. The source image should be drawn
// larger than the size it is shown at (the AI window's pictures are drawn at three times).

#include <QImage>
#include <QPixmap>
#include <QWidget>

class FittedPicture : public QWidget {
    Q_OBJECT
public:
    FittedPicture(const QString &resource, const QSize &size, QWidget *parent = nullptr);

    // Where the picture is drawn, in the widget's coordinates.
    QRect pictureRect() const;
    // What the last paint drew (its device pixel ratio is the screen's).
    QPixmap drawnPixmap() const { return m_drawn; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_source;
    QSize m_size;
    QPixmap m_drawn;
};
