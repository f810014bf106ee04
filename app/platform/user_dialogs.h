#pragma once
// The modal dialogs of the AI window and the screenshot tool: save-file dialogs and
// information boxes. One seam, so tests answer them without a modal dialog.

#include <QString>

class QWidget;

class UserDialogs {
public:
    struct SaveAnswer {
        QString path;   // empty: cancelled
        QString filter; // the filter the user had selected
    };
    virtual ~UserDialogs() = default;
    // A save-file dialog: caption, proposed path, filters separated by ";;".
    virtual SaveAnswer saveFileName(QWidget *parent, const QString &caption, const QString &proposal,
                                    const QString &filters) = 0;
    // A modal information box with one button labelled `button`.
    virtual void information(QWidget *parent, const QString &title, const QString &text,
                             const QString &button) = 0;
};

// The process-wide dialogs: the installed ones, or the desktop's own when none are.
UserDialogs *userDialogs();
// Installs dialogs (not owned); null goes back to the desktop's own.
void setUserDialogs(UserDialogs *instance);

// The desktop backend: QFileDialog and QMessageBox.
class QtUserDialogs : public UserDialogs {
public:
    SaveAnswer saveFileName(QWidget *parent, const QString &caption, const QString &proposal,
                            const QString &filters) override;
    void information(QWidget *parent, const QString &title, const QString &text, const QString &button) override;
};
