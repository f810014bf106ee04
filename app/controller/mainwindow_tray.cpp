// The tray menu and icon, the update check with its hand-off to the updater, the
// start-at-login toggle and the switch of the interface language.

#include "controller/mainwindow.h"

#include "controller/ai_window_port.h"
#include "controller/main_menu_widget.h"
#include "controller/update_check_thread.h"
#include "core/common.h"
#include "core/log_text.h"
#include "platform/launcher.h"
#include "platform/system_info.h"

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QMenu>
#include <QTranslator>

void MainWindow::initTrayMenu()
{
    if (m_parts.dockMenu) {
        MainMenuWidget *dock = MainMenuWidget::instance();
        m_dockMenu = dock;
        AiWindowPort *ai = m_parts.makeAiWindow ? m_parts.makeAiWindow() : new AIMainPort;
        dock->setAiWindow(ai);
        connectDockMenu(dock);
        connectAiWindow(dock, ai->window(), ai->bridge());
    }
    if (!m_parts.trayIcon)
        return;
    m_trayMenu = new QMenu(this);
    m_openAction = new QAction(tr("Open the intelligent voice"), m_trayMenu);
    m_updateAction = new QAction(tr("Check for update"), m_trayMenu);
    m_autoStartAction = new QAction(tr("Automatic startup"), m_trayMenu);
    m_exitAction = new QAction(tr("Exit program"), m_trayMenu);
    m_autoStartAction->setCheckable(true);
    m_autoStartAction->setChecked(isAutoStart(QCoreApplication::applicationFilePath()));
    m_trayMenu->addActions({m_openAction, m_updateAction, m_autoStartAction, m_exitAction});
    m_trayIcon = new QSystemTrayIcon(this);
    m_trayIcon->setIcon(m_offlineIcon);
    m_trayIcon->setToolTip(tr("AI intelligent voice"));
    m_trayIcon->setContextMenu(m_trayMenu);
    connectTray();
    m_trayIcon->show();
    // The tray icon is the program's only face: without a tray host it runs unseen.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        qWarning() << "no system tray on this desktop: VelorPomrel runs without a visible icon or menu";
}

void MainWindow::OpenAIMainActionTriggeredEvent() { emit OpenAIMainActionSignal(); }

void MainWindow::IconActivated(QSystemTrayIcon::ActivationReason reason)
{
    // A single click opens the AI page; the context menu shows itself.
    if (reason != QSystemTrayIcon::Trigger)
        return;
    if (auto *dock = qobject_cast<MainMenuWidget *>(m_dockMenu.data()))
        dock->ClickHomeButtonEvent();
}

// The item follows the stored state, not the click: an entry made elsewhere is removed.
void MainWindow::AutoStartActionTriggeredEvent()
{
    const QString app = QCoreApplication::applicationFilePath();
    const bool enable = !isAutoStart(app);
    if (!setAutoStart(app, enable))
        qWarning() << "start at login could not be" << (enable ? "switched on" : "switched off") << "for" << app;
    if (m_autoStartAction)
        m_autoStartAction->setChecked(isAutoStart(app));
}

QString MainWindow::updateManifestUrl() const
{
    return m_parts.updateManifestUrl.isEmpty() ? FRONTEND_MANIFEST_URL : m_parts.updateManifestUrl;
}

void MainWindow::OnUpdateSoftwareFromMainWidget(QString) { CheckUpdateActionTriggeredEvent(true); }

void MainWindow::CheckUpdateActionTriggeredEvent(bool)
{
    // One check (and at most one updater) at a time.
    if (m_updateBusy) {
        qInfo() << "update check already under way; this request is ignored";
        return;
    }
    m_updateBusy = true;
    auto *check = new UpdateCheckThread(updateManifestUrl(), m_parts.updateCheckTimeoutMs);
    m_updateCheck = check;
    connectUpdateCheck(check);
    connect(check, &QThread::finished, check, &QObject::deleteLater);
    check->start(QThread::InheritPriority);
}

void MainWindow::OnCheckUpdateInfoSlot(int checkSuccess, int needUpdate, bool mandatory)
{
    qDebug() << "checkSuccess=" << checkSuccess << ", needUpdate=" << needUpdate << ", mandatory" << mandatory
             << "\n";
    if (checkSuccess == 1 && needUpdate == 1) {
        // The updater first, beside the program and by its full path; the program ends only
        // once it runs, so a missing updater is reported and nothing else is ended.
        const QString updater = QCoreApplication::applicationDirPath() + QLatin1Char('/') + UPDATER_EXE_NAME;
        if (launcher()->startDetached(updater, {updateManifestUrl()})) {
            qInfo() << "updater started:" << updater;
            ExitApp();
            return;
        }
        qWarning() << "the updater could not be started:" << updater;
        showUpdateBox(true, tr("The software update failed. Please check your network and try again."));
    } else if (checkSuccess == 1) {
        showUpdateBox(false, tr("It is already the latest version now!"));
    } else if (checkSuccess == 0) {
        showUpdateBox(true, tr("The software update failed. Please check your network and try again."));
    }
    m_updateBusy = false;
}

void MainWindow::showUpdateBox(bool warning, const QString &text)
{
    const auto &show = warning ? m_parts.showWarningBox : m_parts.showInformationBox;
    if (show)
        show(tr("Update"), text);
    else
        qInfo().noquote() << "update:" << text;
}

// At exit: a check under way is asked to end and waited for within the bound; one that
// does not end in time is left to the process's end, never destroyed while it runs.
void MainWindow::stopUpdateCheck(QDeadlineTimer deadline)
{
    UpdateCheckThread *check = m_updateCheck.data();
    if (!check)
        return;
    disconnect(check, nullptr, this, nullptr);
    check->requestStop();
    if (check->wait(deadline)) {
        delete check;
    } else {
        qWarning() << "update check still running at exit";
        m_workersLeftRunning = true;
    }
    m_updateCheck = nullptr;
}

void MainWindow::switchUiLanguage(const QString &lang)
{
    const QString path = QStringLiteral(":/res/translations/pomrel_%1.qm").arg(lang);
    auto *translator = new QTranslator;
    if (!QFile::exists(path) || !translator->load(path)) {
        delete translator;
        // The language is the page's setting, whatever it was given.
        qDebug().noquote() << "switch ui language failed: no catalog for" << languageForLog(lang);
        return;
    }
    if (m_translator) {
        QCoreApplication::removeTranslator(m_translator);
        delete m_translator;
    }
    m_translator = translator;
    QCoreApplication::installTranslator(m_translator);
    retranslateTexts();
}

void MainWindow::retranslateTexts()
{
    setWindowTitle(tr("MainWindow"));
    if (m_trayMenu) {
        m_openAction->setText(tr("Open the intelligent voice"));
        m_updateAction->setText(tr("Check for update"));
        m_autoStartAction->setText(tr("Automatic startup"));
        m_exitAction->setText(tr("Exit program"));
    }
    if (m_trayIcon)
        m_trayIcon->setToolTip(tr("AI intelligent voice"));
    if (auto *dock = qobject_cast<MainMenuWidget *>(m_dockMenu.data())) {
        if (dock->aiWindow())
            dock->aiWindow()->retranslate();
        dock->retranslate();
    }
}
