// libFuzzer target: the AI window's bridge dispatcher and every page-method handler over arbitrary
// calls. Input: the method name, a newline, then the JSON array of its arguments. The window is
// made without a browser; typing, links and settings go to recording sinks in a private folder.
#include "platform/fake/recording_key_output.h"
#include "platform/fake/recording_launcher.h"
#include "web/aimain.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {
struct Rig {
    QTemporaryDir home;
    QApplication *app = nullptr;
    RecordingKeyOutput keys;
    RecordingLauncher launcher;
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
    rig.window->onInvokeMethod(1, 1, method, arguments.toVariantList());
    // The handlers run queued, after the dispatcher returns.
    QCoreApplication::processEvents();
    rig.keys.clear();
    rig.launcher.clear();
    return 0;
}
