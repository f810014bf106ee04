// The AI window's error picture on a screen with pixel ratio 2: drawn with its aspect ratio in
// any room, and from its large source straight to device pixels (sharp), never scaled up.
#include "web/fitted_picture.h"

#include <QApplication>
#include <QPainter>
#include <QTest>

class TestFittedPicture : public QObject {
    Q_OBJECT

    static const char *resource() { return ":/res/loading/mouseDisconnect.png"; }

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(aiwindow);
        QCOMPARE(qApp->devicePixelRatio(), 2.0);
        // Drawn large enough for pixel ratio 3.
        QVERIFY(QImage(resource()).width() >= 480);
    }

    void keepsItsShapeAndIsSharp_data()
    {
        QTest::addColumn<QSize>("room");
        QTest::addColumn<QSize>("shown");
        QTest::newRow("wide") << QSize(1200, 400) << QSize(160, 160);
        QTest::newRow("tall") << QSize(300, 900) << QSize(160, 160);
        QTest::newRow("short of height") << QSize(600, 100) << QSize(100, 100);
        QTest::newRow("short of width") << QSize(90, 500) << QSize(90, 90);
    }
    void keepsItsShapeAndIsSharp()
    {
        QFETCH(QSize, room);
        QFETCH(QSize, shown);
        FittedPicture picture(resource(), QSize(160, 160));
        picture.resize(room);
        const QPixmap grabbed = picture.grab();
        QCOMPARE(picture.pictureRect().size(), shown);
        QCOMPARE(picture.pictureRect().center(), QRect(QPoint(0, 0), room).center());
        const QPixmap drawn = picture.drawnPixmap();
        QCOMPARE(drawn.devicePixelRatio(), 2.0);
        QCOMPARE(drawn.size(), shown * 2);
        // The screen's pixels are the source scaled once, smoothly, to those device pixels.
        const QImage expected = QImage(resource())
                                    .scaled(shown * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QImage drawnImage = drawn.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        drawnImage.setDevicePixelRatio(1);
        QCOMPARE(drawnImage, expected);
        QCOMPARE(grabbed.devicePixelRatio(), 2.0);
        const QRect at(picture.pictureRect().topLeft() * 2, shown * 2);
        QImage screen(expected.size(), QImage::Format_ARGB32_Premultiplied);
        screen.fill(Qt::transparent);
        QImage grabbedImage = grabbed.toImage().copy(at);
        grabbedImage.setDevicePixelRatio(1);
        QPainter(&screen).drawImage(0, 0, grabbedImage);
        // The grab has the widget's background beneath; the picture's opaque pixels match.
        int opaque = 0;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                if (qAlpha(expected.pixel(x, y)) == 255) {
                    ++opaque;
                    QCOMPARE(screen.pixel(x, y), expected.pixel(x, y));
                }
        QVERIFY(opaque > 0);
    }
};

int main(int argc, char *argv[])
{
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestFittedPicture test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_fitted_picture.moc"
