/*
 * Shows each question or notice in a box on the stack whose exec() blocks the caller in a nested
 * event loop until it is answered. All methods share one flag, which quit() sets for good: from
 * then on notice and runDialog return at once, and offer and confirmCancel answer false.
 */
#include "update_prompts.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>

namespace UpdaterText {
const QString title = QStringLiteral("软件更新");
const QString manifestFailed = QStringLiteral("软件更新失败，请重试一下哦");
const QString downloadFailed = QStringLiteral("软件更新失败，请检查网络");
const QString refused = QStringLiteral("软件更新已拒绝：更新文件的地址不安全，未安装任何文件");
const QString cancelled = QStringLiteral("软件更新失败，请重新再试");
const QString installFailed = QStringLiteral("软件更新失败，请重新再试");
const QString nothingToDo = QStringLiteral("暂无更新任务啦");
const QString succeeded = QStringLiteral("软件更新成功，您可以重新打开啦");
} // namespace UpdaterText

void MessageBoxPrompts::notice(const QString &text, int autoAcceptMs)
{
    if (m_quitting)
        return;
    QMessageBox box(QMessageBox::Warning, UpdaterText::title, text, QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("知道啦"));
    // The box is the timer's context object: if the user closes it first, its destruction cancels
    // the pending accept.
    if (autoAcceptMs > 0)
        QTimer::singleShot(autoAcceptMs, &box, &QMessageBox::accept);
    box.exec();
}

bool MessageBoxPrompts::offer(const QString &text)
{
    if (m_quitting)
        return false;
    QMessageBox box(QMessageBox::Warning, UpdaterText::title, text, QMessageBox::Yes | QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("去更新"));
    box.button(QMessageBox::No)->setText(QStringLiteral("不更新"));
    // Escape or closing the window counts as No, so only a click on Yes gives true.
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool MessageBoxPrompts::confirmCancel()
{
    if (m_quitting)
        return false;
    QMessageBox box(QMessageBox::Question, QStringLiteral("更新软件"), QStringLiteral("确定要取消软件更新吗？"),
                    QMessageBox::Yes | QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void MessageBoxPrompts::runDialog(QDialog &dialog)
{
    if (!m_quitting)
        dialog.exec();
}

// Ends every event loop on the stack (a modal box's included), so main returns the code.
void MessageBoxPrompts::quit(int code)
{
    // The first code wins: after quit(0), a later quit(1) returns here and the exit code stays 0.
    if (m_quitting)
        return;
    m_quitting = true;
    QCoreApplication::exit(code);
}
