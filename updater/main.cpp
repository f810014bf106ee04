// VelorTrelvinUpdater: started by VelorPomrel with the address of the update manifest; offers
// the release, downloads it and installs it into its own folder.

#include "mainwindow.h"
#include "tls_trust.h"
#include "update_prompts.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The program ends through UpdatePrompts::quit with its exit code, not with its last window.
    app.setQuitOnLastWindowClosed(false);
    configureTls();

    MessageBoxPrompts prompts;
    UpdaterOptions options;
    options.destDir = QCoreApplication::applicationDirPath();
    MainWindow window(prompts, QCoreApplication::arguments(), options);
    return app.exec();
}
