/*
 * Routes dialog requests to a replaceable backend: userDialogs picks the installed object, or a Qt
 * one made on first use.
 */
#include "platform/user_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace {
UserDialogs *g_installed = nullptr;
} // namespace

UserDialogs *userDialogs()
{
    static QtUserDialogs desktop;
    return g_installed ? g_installed : &desktop;
}

// Only the pointer is kept, so the object must outlive its use or be replaced by null first.
void setUserDialogs(UserDialogs *instance) { g_installed = instance; }

UserDialogs::SaveAnswer QtUserDialogs::saveFileName(QWidget *parent, const QString &caption, const QString &proposal,
                                                    const QString &filters)
{
    SaveAnswer answer;
    answer.path = QFileDialog::getSaveFileName(parent, caption, proposal, filters, &answer.filter);
    return answer;
}

void QtUserDialogs::information(QWidget *parent, const QString &title, const QString &text, const QString &button)
{
    // NoButton leaves the button added below as the only one.
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::NoButton, parent);
    box.addButton(button, QMessageBox::AcceptRole);
    box.exec();
}
