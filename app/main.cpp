// The entry of VelorPomrel: one instance per user, logging, the first catalog, the
// embedded browser's context with its cleaned cache, then the hidden controller and the
// event loop until the controller's exit action.

#include "controller/application_setup.h"
#include "core/cache_dir.h"
#include "core/curl_global.h"
#include "core/logging.h"
#include "controller/mainwindow.h"
#include "platform/qcef_context.h"
#include "platform/single_instance.h"
#include "platform/unix_signal_exit.h"
#include "platform/key_output_x11.h"

#include <QApplication>
#include <QDebug>
#include <QDir>

#include <atomic>
#include <cstdlib>
#include <memory>

namespace {
// How long the end waits for an update check still transferring.
constexpr int CURL_IDLE_TIMEOUT_MS = 3000;

// Set once main returns: the process then ends the ordinary way.
std::atomic<bool> g_mainReturns{false};

// exit() called by someone else while the program runs: Qt's X11 plugin does so on the GUI
// thread once the X server is gone, Xlib's default handler on whichever thread met the
// loss. The exit handlers and static destructors would then destroy what the worker
// threads are still using (an utterance's state, the key output, the logger) under them,
// so the process ends here instead, with the status asked for, after a last log line.
// Registered after start-up, so it runs before the destructors of what start-up built.
void endWhileRunning(int status, void *)
{
    if (g_mainReturns.load())
        return;
    writeLastLogLine(QtWarningMsg, QStringLiteral("ending at once with status %1: exit was called while the program ran")
                                       .arg(status));
    std::_Exit(status);
}
} // namespace

int main(int argc, char *argv[])
{
    // The log is the program's only channel, also for what Qt says before it is set up.
    holdQtMessagesUntilLogging();

    // A second instance tells the first one and ends. The lock is held until the
    // process ends (the system drops it then, however the process ends).
    static SingleInstanceLock instanceLock;
    const SingleInstanceLock::Result lock = instanceLock.tryAcquire();
    if (lock == SingleInstanceLock::HeldElsewhere) {
        sendAlreadyOpenNotice();
        return 0;
    }

    curlGlobalInit();
    prepareApplication();
    auto *app = new QApplication(argc, argv);
    std::unique_ptr<QTranslator> translator = setUpApplication();
    // Text and keys go into the focused window through XTest; without a display or XTEST
    // nothing is typed and the program runs on.
    if (!installX11KeyOutput())
        qWarning() << "no X display with XTEST: recognised text cannot be typed";

    configureLogging(QCoreApplication::applicationDirPath() + QStringLiteral("/log4qt.conf"));
    qDebug() << "start working...";

    // Without the lock only the port a running instance listens on can tell this start from
    // a second one. Two instances would both read the mouse and type every word twice: a
    // start that has neither ends (after telling the holder, as a second start does). One
    // that gets the port keeps it until its dock listens there.
    if (lock == SingleInstanceLock::Unavailable) {
        if (!holdInstancePort()) {
            qWarning().noquote() << "the single-instance lock cannot be taken (" + instanceLock.failure()
                                        + ") and local UDP port"
                                 << SINGLE_INSTANCE_PORT << "is taken: another instance may be running; ending";
            sendAlreadyOpenNotice();
            translator.reset();
            delete app;
            return 1;
        }
        qWarning().noquote() << "the single-instance lock cannot be taken (" + instanceLock.failure()
                                    + "); local UDP port"
                             << SINGLE_INSTANCE_PORT << "is free, so this is the first instance";
    }

    // The browser layer's configuration; its folder is cleaned before the layer starts.
    auto *config = new QCefConfig;
    config->setUserAgent(QStringLiteral("QCefView"));
    config->setBridgeObjectName(QStringLiteral("qtui"));
    config->setWindowlessRenderingEnabled(false);
    config->setLocale(QStringLiteral("zh-CN"));
    // The browser's cookies and storage are the user's: in the user's own cache folder, not
    // beside the program (which may be shared by several users, or read-only).
    config->setCachePath(prepareBrowserCacheFolder(browserCacheFolder()));
    auto *context = new QCefContext(app, argc, argv, config);

    QCoreApplication::addLibraryPath(
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/plugins")));
    // A tray program: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    auto *controller = new MainWindow;
    controller->hide();
    auto *signalExit = new UnixSignalExit;
    QObject::connect(signalExit, &UnixSignalExit::exitRequested, controller, &MainWindow::ExitApp);
    on_exit(endWhileRunning, nullptr);
    qDebug() << "controller ready";
    const int code = app->exec();

    // Workers end first; one that cannot be stopped (blocked in a read) must not run
    // into the destruction of what it uses, so the process then ends here at once.
    if (!controller->shutdownWorkers()) {
        qWarning() << "ending with worker threads still blocked";
        std::_Exit(code);
    }
    // Its worker may still log what it dropped: it ends before the logger does.
    uninstallX11KeyOutput();
    curlGlobalCleanupWhenIdle(CURL_IDLE_TIMEOUT_MS);
    delete signalExit;
    delete controller;
    delete context;
    delete config;
    translator.reset();
    delete app;
    g_mainReturns = true;
    return code;
}
