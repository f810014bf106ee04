// libFuzzer target: the page bridge's dispatcher and every page-method handler over arbitrary
// calls. Input: the method name, a newline, then the JSON array of its arguments. The bridge
// stands alone (no window, no widget); its events go to a sink that records nothing, typing,
// links and settings go to recording sinks in a private folder. The same input also goes
// through the download-suffix rule, the file-name rule and, as a record array, the
// meeting-export formatter.
#include "platform/fake/recording_key_output.h"
#include "platform/fake/recording_launcher.h"
#include "web/download_rules.h"
#include "web/page_bridge.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {
struct Rig {
    QTemporaryDir home;
    QCoreApplication *app = nullptr;
    RecordingKeyOutput keys;
    RecordingLauncher launcher;
    PageBridge *bridge = nullptr;

    Rig()
    {
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8() + "/config");
        qputenv("XDG_RUNTIME_DIR", home.path().toUtf8());
        qputenv("TMPDIR", home.path().toUtf8());
        static int argc = 1;
        static char name[] = "bridge_fuzzer";
        static char *argv[] = {name, nullptr};
        app = new QCoreApplication(argc, argv);
        setKeyOutput(&keys);
        setLauncher(&launcher);
        bridge = new PageBridge([](const QString &, const QVariantList &) { return true; });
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
    const QString name = safeDownloadName(method, QString::fromUtf8(input));
    if (name.isEmpty() || name.size() > 120 || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        abort();
    rig.bridge->onInvokeMethod(1, 1, method, arguments.toVariantList());
    // The handlers run queued, after the dispatcher returns.
    QCoreApplication::processEvents();
    rig.keys.clear();
    rig.launcher.clear();
    return 0;
}
