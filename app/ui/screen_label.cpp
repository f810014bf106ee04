/*
 * Lets the user cut a rectangle out of a still picture of the screen and hands it to one of the
 * toolbar's actions. StartCapture takes the picture and clears the old state; mouse moves turn the
 * drag into m_selection through dragFor, and paintEvent draws it. On release the toolbar runs
 * modally, and its signals start the actions while the release handler still waits. A translation
 * comes back later, matched by m_selectionSerial; once accepted it replaces the cut image in
 * painting and in resultImage.
 */
#include "ui/screen_label.h"

#include "platform/ocr_translation.h"
#include "platform/user_dialogs.h"
#include "ui/screen_toolbar.h"

#include <QBuffer>
#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStandardPaths>

#include <cmath>

namespace {

// withImageSuffix compares the chosen filter with the leading words "BMP" and "JPEG", so the two
// must change together.
const char SAVE_FILTERS[] = "PNG (*.png);;BMP (*.bmp);;JPEG (*.jpg;*.jpeg)";

// A name the image can be written under: one whose suffix names no image format gets the
// suffix of the chosen filter (png when none was chosen).
QString withImageSuffix(const QString &path, const QString &filter)
{
    const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
    // "shot.PNG" stays as it is; "shot.v2" under the JPEG filter becomes "shot.v2.jpg", as "v2" is
    // no image format.
    if (!suffix.isEmpty() && QImageWriter::supportedImageFormats().contains(suffix))
        return path;
    if (filter.startsWith(QLatin1String("BMP")))
        return path + QStringLiteral(".bmp");
    if (filter.startsWith(QLatin1String("JPEG")))
        return path + QStringLiteral(".jpg");
    return path + QStringLiteral(".png");
}

} // namespace

ScreenLabel::ScreenLabel(QWidget *parent) : QLabel(parent)
{
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
    setCursor(Qt::CrossCursor);
    // One even colour, so paintEvent can stretch it to whatever size the overlay has.
    m_dimLayer = QPixmap(1920, 1080);
    m_dimLayer.fill(QColor(100, 100, 100, 100));
    m_toolbar = new ScreenToolBar;
    m_ocr = createOcrTranslation(this);
    connect(m_ocr, &OcrTranslation::translated, this, &ScreenLabel::onTransImageFinished);

    connect(m_toolbar, &ScreenToolBar::signalSave, this, &ScreenLabel::SaveImage);
    // The toolbar has already closed itself here; the overlay stays up for the next drag.
    connect(m_toolbar, &ScreenToolBar::signalCancel, this, [this] {
        clearSelection();
        update();
    });
    connect(m_toolbar, &ScreenToolBar::signalExit, this, &QWidget::close);
    connect(m_toolbar, &ScreenToolBar::signalOk, this, [this] {
        emit signalCutMap(resultImage());
        close();
    });
    connect(m_toolbar, &ScreenToolBar::signalOCR, this, [this] {
        emit signalOCRMap(resultImage());
        close();
    });
    connect(m_toolbar, &ScreenToolBar::signalTrans, this, &ScreenLabel::UploadForTranslation);
}

// The toolbar is created without a parent, so Qt does not delete it along with the overlay.
ScreenLabel::~ScreenLabel() { delete m_toolbar; }

void ScreenLabel::StartCapture()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // A start while the toolbar is up begins anew: its actions would use a cleared selection.
    if (m_toolbar->isVisible())
        m_toolbar->close();
    // Grabbed before showFullScreen, so that an overlay hidden until now is not in its own
    // picture.
    m_screenImage = screen->grabWindow(0);
    clearSelection();
    m_translated = QPixmap();
    setGeometry(screen->geometry());
    showFullScreen();
    update();
}

void ScreenLabel::retranslate() { m_toolbar->retranslate(); }

// Raising the serial makes the answer to a translation still under way fail the comparison in
// onTransImageFinished. m_translated is left alone; StartCapture and a new press reset it
// themselves.
void ScreenLabel::clearSelection()
{
    m_selecting = false;
    m_selection = QRect();
    m_selectionImage = QPixmap();
    m_drag = Drag();
    ++m_selectionSerial;
}

// Works the same for a drag in each diagonal direction by finding the top-left corner first. From
// (100,100) to (40,160) the selection is 60x60 at (40,100), the frame lies one pixel outside it at
// (39,99) with 62x62, and the size box starts 30 pixels above the corner at (40,70).
ScreenLabel::Drag ScreenLabel::dragFor(QPoint press, QPoint current, const QRect &previous)
{
    const int dx = current.x() - press.x();
    const int dy = current.y() - press.y();
    Drag drag;
    drag.sizeText = QStringLiteral("%1x%2").arg(std::abs(dx)).arg(std::abs(dy));
    QPoint corner;
    if (dx > 0 && dy > 0) {
        drag.selection = QRect(press, current);
        corner = press;
    } else if (dx < 0 && dy < 0) {
        drag.selection = QRect(current, press);
        corner = current;
    } else if (dx < 0 && dy > 0) {
        drag.selection = QRect(current.x(), press.y(), -dx, dy);
        corner = QPoint(current.x(), press.y());
    } else if (dx > 0 && dy < 0) {
        drag.selection = QRect(press.x(), current.y(), dx, -dy);
        corner = QPoint(press.x(), current.y());
    } else {
        // A flat drag keeps the earlier selection but leaves the frame empty, which paintEvent
        // takes as a sign not to draw it.
        drag.selection = previous;
        return drag;
    }
    drag.sizeBox = QRect(corner.x(), corner.y() - 30, 200, 30);
    drag.frame = QRect(corner.x() - 1, corner.y() - 1, std::abs(dx) + 2, std::abs(dy) + 2);
    return drag;
}

// Aligns the toolbar's right edge with the selection's. For a 300x200 selection at (100,100), a
// 192x30 toolbar and a bound of 1080, left is 209 and top 304; it ends at 334, so it fits below.
QPoint ScreenLabel::toolbarPosition(const QRect &s, const QSize &toolbar, int boundHeight)
{
    int left = s.x() + s.width() + 1 - toolbar.width();
    int top = s.y() + s.height() + 4;
    if (top + toolbar.height() <= boundHeight) {
        // A narrow selection near the left edge would push the toolbar off it: 50 wide at x 10
        // gives -131, so it starts at 11 instead.
        if (left <= 0)
            left = s.x() + 1;
    } else if (s.y() - 4 - toolbar.height() >= 0) {
        top = s.y() - 4 - toolbar.height();
        if (left < 0)
            left = 0;
    } else {
        top = s.y() + s.height() - 4 - toolbar.height();
        left = left > 0 ? left - 1 : s.x() + 1;
    }
    return QPoint(left, top);
}

QPixmap ScreenLabel::resultImage() const { return m_translated.isNull() ? m_selectionImage : m_translated; }

// Converts the selection from widget coordinates to pixels of the grabbed picture, which differ on
// a scaled screen: with an overlay 1280 wide and a picture 2560 wide, left 100 becomes 200 and
// width 300 becomes 600. An empty selection or picture gives a null image.
void ScreenLabel::cutSelectionImage()
{
    if (m_screenImage.isNull() || m_selection.isEmpty() || width() <= 0 || height() <= 0) {
        m_selectionImage = QPixmap();
        return;
    }
    const double iw = m_screenImage.width(), ih = m_screenImage.height();
    const double ow = width(), oh = height();
    m_selectionImage = m_screenImage.copy(int(std::trunc(iw * m_selection.left() / ow)),
                                          int(std::trunc(ih * m_selection.top() / oh)),
                                          int(std::trunc(iw * m_selection.width() / ow)),
                                          int(std::trunc(ih * m_selection.height() / oh)));
}

void ScreenLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressPoint = event->pos();
    m_translated = QPixmap();
    // A new drag: answers for the earlier selection no longer apply.
    clearSelection();
}

void ScreenLabel::mouseMoveEvent(QMouseEvent *event)
{
    m_currentPoint = event->pos();
    m_selecting = true;
    // Passing the current selection as the previous one keeps the last real rectangle while the
    // pointer crosses the press point's row or column.
    m_drag = dragFor(m_pressPoint, m_currentPoint, m_selection);
    m_selection = m_drag.selection;
    update();
}

void ScreenLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A click without a drag selects nothing, so there is nothing to act on.
    if (!m_selecting || m_selection.isEmpty())
        return;
    cutSelectionImage();
    m_toolbar->move(mapToGlobal(toolbarPosition(m_selection, m_toolbar->size(), height())));
    // Blocks in a nested event loop until the toolbar closes; the translation's answer and
    // repaints are handled inside it.
    m_toolbar->exec();
}

void ScreenLabel::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Closing by key emits neither image signal, so no picture is handed on.
        close();
        break;
    default:
        break; // swallowed
    }
}

void ScreenLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(rect(), m_screenImage);
    painter.drawPixmap(rect(), m_dimLayer);
    if (!m_selecting)
        return;
    // Cut anew at each paint, so the bright area follows the drag over the dimmed picture.
    cutSelectionImage();
    painter.drawPixmap(m_selection, m_selectionImage);
    // A translation is stretched to the selection's rectangle, whatever its own pixel size.
    painter.drawPixmap(m_selection, m_translated.isNull() ? m_selectionImage : m_translated);
    painter.setPen(QPen(Qt::white, 1));
    painter.setFont(QFont(QStringLiteral("Microsoft YaHei"), 12));
    painter.drawText(m_drag.sizeBox, m_drag.sizeText);
    if (!m_drag.frame.isEmpty()) {
        painter.setPen(QPen(QColor(0, 174, 255), 2, Qt::SolidLine));
        painter.drawRect(m_drag.frame);
    }
}

void ScreenLabel::SaveImage()
{
    cutSelectionImage();
    // The proposed name has no suffix; withImageSuffix adds one after the user has chosen a
    // filter.
    const QString proposal = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + QLatin1Char('/')
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
    const UserDialogs::SaveAnswer answer =
        userDialogs()->saveFileName(this, tr("Save the image"), proposal, QLatin1String(SAVE_FILTERS));
    // No path means the dialog was left without a choice; toolbar and selection stay as they were.
    if (answer.path.isEmpty())
        return;
    const QString path = withImageSuffix(answer.path, answer.filter);
    if (!resultImage().save(path)) {
        // The selection is kept, so the user can choose another place.
        userDialogs()->information(m_toolbar, tr("Information"), tr("The image could not be saved as %1.").arg(path),
                                   tr("OK"));
        return;
    }
    // The save button does not close the toolbar, so it is closed here, which also ends the modal
    // loop.
    m_toolbar->close();
    close();
}

// Sends the cut selection, not resultImage(), so a second request translates the original again
// and not an earlier translation.
void ScreenLabel::UploadForTranslation()
{
    cutSelectionImage();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    m_selectionImage.save(&buffer, "JPG");
    m_ocr->translate(jpeg, m_selectionSerial);
}

void ScreenLabel::onTransImageFinished(quint64 tag, QImage image)
{
    if (tag != m_selectionSerial) {
        qDebug() << "a translation for an earlier selection dropped";
        return;
    }
    // A null image makes m_translated null, and resultImage falls back to the plain selection. The
    // toolbar is still open after a request, so saving or finishing now uses the translation.
    m_translated = QPixmap::fromImage(image);
    update();
}
