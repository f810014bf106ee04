// libFuzzer target: the AI window's bridge dispatcher and every page-method handler over arbitrary
// calls. Input: the method name, a newline, then the JSON array of its arguments. The window is
// made without a browser; typing, links and settings go to recording sinks in a private folder,
// save dialogs answer /dev/null and downloads meet a refusing proxy. The same input also goes
// through the download-suffix rule and, as a record array, the meeting-export formatter.
#include "platform/fake/recording_key_output.h"
#include "platform/fake/recording_launcher.h"
#include "platform/user_dialogs.h"
#include "web/aimain.h"
#include "web/download_rules.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {
struct NullDialogs : UserDialogs {
    SaveAnswer saveFileName(QWidget *, const QString &, const QString &, const QString &) override
    {
        return {QStringLiteral("/dev/null"), QString()};
    }
    void information(QWidget *, const QString &, const QString &, const QString &) override {}
};

struct Rig {
    QTemporaryDir home;
    QApplication *app = nullptr;
    RecordingKeyOutput keys;
    RecordingLauncher launcher;
    NullDialogs dialogs;
    AIMain *window = nullptr;

    Rig()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8() + "/config");
        qputenv("XDG_RUNTIME_DIR", home.path().toUtf8());
        qputenv("TMPDIR", home.path().toUtf8());
        static int argc = 1;
        static char name[] = "bridge_fuzzer";
        static char *argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        setKeyOutput(&keys);
        setLauncher(&launcher);
        setUserDialogs(&dialogs);
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 9));
        window = AIMain::createWithoutBrowser();
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Rig rig;
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const int newline = input.indexOf('\n');
    const QString method = QString::fromUtf8(newline < 0 ? input : input.left(newline));
    const QJsonArray arguments = QJsonDocument::fromJson(newline < 0 ? QByteArray() : input.mid(newline + 1)).array();
    const QString suffix = downloadSuffix(QString::fromUtf8(input));
    if (downloadFilter(suffix).isEmpty() || suffix.contains(QLatin1Char('/')))
        abort();
    if (!arguments.isEmpty() && meetingExportText(arguments, QStringLiteral("S")).isEmpty() && arguments.first().isObject())
        abort();
    rig.window->onInvokeMethod(1, 1, method, arguments.toVariantList());
    // The handlers run queued, after the dispatcher returns.
    QCoreApplication::processEvents();
    rig.keys.clear();
    rig.launcher.clear();
    return 0;
}
