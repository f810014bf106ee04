// The Windows programs of the built-in voice commands start the desktop's own equivalent, the first installed in order, through the real desktop launcher; with none installed the user is told.
#include "nlu/custom_command.h"
#include "platform/launcher.h"
#include "recognize/usb_recognize_thread.h"
#include "scripted_one_shot.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestDesktopPrograms : public QObject {
    Q_OBJECT
    std::mutex m_boxLock;
    // Guarded by m_boxLock, since the presenter may be called off the test's thread.
    QStringList m_boxes;

    // A stand-in program that leaves "<name>.ran" with its arguments in the log folder (the
    // PATH holds only the stand-ins, so it names its own tools in full).
    static bool standIn(const QString &dir, const QString &name, const QString &logDir)
    {
        QFile f(dir + "/" + name);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        // The arguments go to a .tmp file that is then renamed, so a .ran file is complete as soon
        // as it exists.
        f.write(QString("#!/bin/sh\necho \"$@\" > '%1/%2.tmp'\n/bin/mv '%1/%2.tmp' '%1/%2.ran'\n").arg(logDir, name).toUtf8());
        f.close();
        return f.setPermissions(f.permissions() | QFile::ExeOwner);
    }

private slots:
    void initTestCase()
    {
        registerStringMetaType();
        QFile::remove(commandFilePath()); // the built-in commands
        RecognizeThread::setBoxPresenter([this](const QString &, const QString &text) {
            std::lock_guard<std::mutex> l(m_boxLock);
            m_boxes << text;
        });
    }
    void cleanupTestCase()
    {
        // The presenter captures this, so it is removed before the test object goes.
        RecognizeThread::setBoxPresenter(nullptr);
        setLauncher(nullptr);
    }

    void builtInPrograms_data()
    {
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("started"); // with its arguments; empty: none
        QTest::addColumn<QString>("box");
        // gimp is listed first but pinta is expected: the launcher's order decides, not the order
        // of installation here.
        QTest::newRow("paint: the first installed in order") << "打开画图工具" << QStringList{"gimp", "pinta"}
                                                             << "pinta" << "";
        QTest::newRow("paint board") << "打开画图板" << QStringList{"kolourpaint", "pinta"} << "kolourpaint" << "";
        QTest::newRow("calculator") << "打开计算器" << QStringList{"xcalc"} << "xcalc" << "";
        QTest::newRow("text editor") << "打开记事本" << QStringList{"mousepad", "calc"} << "mousepad" << "";
        QTest::newRow("settings") << "打开控制面板" << QStringList{"lxqt-config", "systemsettings"}
                                  << "systemsettings" << "";
        QTest::newRow("my computer: the file manager at the root") << "打开我的电脑" << QStringList{} << "opener /"
                                                                   << "";
        QTest::newRow("no editor installed") << "打开记事本" << QStringList{"notepad", "xcalc"} << ""
                                             << "Failed to start notepad";
        QTest::newRow("no paint program installed") << "打开画图" << QStringList{} << "" << "Failed to start mspaint";
    }
    void builtInPrograms()
    {
        QFETCH(QString, sentence);
        QFETCH(QStringList, installed);
        QFETCH(QString, started);
        QFETCH(QString, box);

        QTemporaryDir bin, logs, tools;
        QVERIFY(bin.isValid() && logs.isValid() && tools.isValid());
        for (const QString &name : installed)
            QVERIFY(standIn(bin.path(), name, logs.path()));
        // The opener lives outside the PATH directory and is handed to the launcher by full path,
        // so it is available in every row.
        QVERIFY(standIn(tools.path(), "opener", logs.path()));
        // Replacing the whole PATH hides the host's real editors and calculators, which would
        // otherwise change the outcome.
        qputenv("PATH", bin.path().toLocal8Bit());
        LinuxLauncher desktop(tools.filePath("opener"));
        setLauncher(&desktop);
        {
            std::lock_guard<std::mutex> l(m_boxLock);
            // The list outlives a row, so boxes from the previous one are dropped first.
            m_boxes.clear();
        }

        Rig<UsbRecognizeThread> rig;
        rig.oneShot.text = sentence.toStdString();
        rig.thread.RecognizeEvent(12, QByteArray("pcm"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.toasts.count(), 1, 30000);
        rig.thread.RecognizeEvent(9, QByteArray("pcm")); // answered once the command has run
        QTRY_COMPARE_WITH_TIMEOUT(rig.results.count(), 1, 30000);

        if (!started.isEmpty()) {
            const QString name = started.section(' ', 0, 0);
            // The program is a separate process and may log after the recognizer has answered,
            // hence the polling.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(logs.filePath(name + ".ran")), 10000);
            QFile ran(logs.filePath(name + ".ran"));
            QVERIFY(ran.open(QIODevice::ReadOnly));
            // "opener /" expects "/"; plain "pinta" expects an empty string, as the script then
            // writes just a newline, which trimmed() removes.
            QCOMPARE(QString::fromUtf8(ran.readAll()).trimmed(), started.section(' ', 1));
        }
        const QStringList ranFiles = QDir(logs.path()).entryList({"*.ran"});
        // Comparing the whole listing also catches an extra program: with "pinta" expected, a
        // gimp.ran beside pinta.ran fails the row.
        QCOMPARE(ranFiles, started.isEmpty() ? QStringList() : QStringList{started.section(' ', 0, 0) + ".ran"});
        std::lock_guard<std::mutex> l(m_boxLock);
        QCOMPARE(m_boxes, box.isEmpty() ? QStringList() : QStringList{box});
    }
};

QTEST_MAIN(TestDesktopPrograms)
#include "test_desktop_programs.moc"
