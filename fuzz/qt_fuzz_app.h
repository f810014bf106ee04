#pragma once
// What a libFuzzer target over Qt code needs once per process: an application object for
// the event-loop-bound classes, and Qt's messages silenced (logging every input would be
// most of the run).
#include <QCoreApplication>

inline QCoreApplication &fuzzApplication()
{
    static int argc = 1;
    static char name[] = "fuzzer";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static const bool quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        return true;
    }();
    (void)quiet;
    return app;
}
