// A layer compiles only with the outside libraries it links (app/CMakeLists.txt): a file that
// includes one header, compiled with the command of one of the layer's own files, fails for a
// library the layer does not link, in the system folder (X11) or not (Qt's browser engine),
// and compiles for one it links, so a failure is the rule's and not a broken command's.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
struct CompileCommand {
    QString directory;
    QString command;
};

// The compile command of a file directly in app/<folder>/, or none.
CompileCommand commandOfLayer(const QString &folder)
{
    QFile file(qEnvironmentVariable("VELOR_BINARY_DIR") + "/compile_commands.json");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString prefix = QDir(qEnvironmentVariable("VELOR_SOURCE_DIR") + "/app/" + folder).canonicalPath() + '/';
    const QJsonArray entries = QJsonDocument::fromJson(file.readAll()).array();
    for (const QJsonValue &entry : entries) {
        const QJsonObject o = entry.toObject();
        const QString source = o.value("file").toString();
        if (source.startsWith(prefix) && !source.mid(prefix.size()).contains('/') && source.endsWith(".cpp"))
            return {o.value("directory").toString(), o.value("command").toString()};
    }
    return {};
}
} // namespace

class TestOutsideLibraries : public QObject {
    Q_OBJECT
private slots:
    void includes_data()
    {
        QTest::addColumn<QString>("layer");
        QTest::addColumn<QString>("header");
        QTest::addColumn<bool>("compiles");
        QTest::newRow("core: X11") << "core" << "<X11/Xlib.h>" << false;
        QTest::newRow("core: browser engine") << "core" << "<QWebEngineView>" << false;
        QTest::newRow("core: OpenSSL") << "core" << "<openssl/ssl.h>" << false;
        QTest::newRow("core: its curl") << "core" << "<curl/curl.h>" << true;
        QTest::newRow("core: its log4cxx") << "core" << "<log4cxx/logger.h>" << true;
        QTest::newRow("platform: its X11") << "platform" << "<X11/Xlib.h>" << true;
        QTest::newRow("platform: its browser engine") << "platform" << "<QWebEngineView>" << true;
        QTest::newRow("platform: udev") << "platform" << "<libudev.h>" << false;
        QTest::newRow("device: X11 of the platform below") << "device" << "<X11/Xlib.h>" << false;
        QTest::newRow("device: browser engine of the platform below")
            << "device" << "<QWebEngineView>" << false;
        QTest::newRow("device: its udev") << "device" << "<libudev.h>" << true;
        QTest::newRow("nlu: websockets") << "nlu" << "<QWebSocket>" << false;
        QTest::newRow("nlu: its OpenSSL") << "nlu" << "<openssl/ssl.h>" << true;
        QTest::newRow("asr: X11") << "asr" << "<X11/Xlib.h>" << false;
        QTest::newRow("asr: its websockets") << "asr" << "<QWebSocket>" << true;
        QTest::newRow("ui: X11") << "ui" << "<X11/Xlib.h>" << false;
        QTest::newRow("controller: X11") << "controller" << "<X11/Xlib.h>" << false;
    }
    void includes()
    {
        QFETCH(QString, layer);
        QFETCH(QString, header);
        QFETCH(bool, compiles);
        const CompileCommand c = commandOfLayer(layer);
        QVERIFY2(!c.command.isEmpty(), qPrintable("no compile command of a file in app/" + layer));
        // The command ends "-o <object> -c <source>" (CMake writes it so for every generator).
        const int output = c.command.lastIndexOf(" -o ");
        QVERIFY(output > 0);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString probe = dir.filePath("probe.cpp");
        QFile file(probe);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#include " + header.toUtf8() + "\n");
        file.close();

        QProcess compiler;
        compiler.setWorkingDirectory(c.directory);
        compiler.setProcessChannelMode(QProcess::MergedChannels);
        compiler.start("/bin/sh", {"-c", c.command.left(output) + " -fsyntax-only -c \"$0\"", probe});
        QVERIFY(compiler.waitForFinished(240000));
        const QByteArray said = compiler.readAll();
        QVERIFY2(compiler.exitStatus() == QProcess::NormalExit, said.constData());
        QVERIFY2((compiler.exitCode() == 0) == compiles, said.constData());
    }
};

QTEST_GUILESS_MAIN(TestOutsideLibraries)
#include "test_outside_libraries.moc"
