#pragma once
// UserDialogs for tests: records every dialog and answers save dialogs from a queue the
// test fills (an empty queue answers "cancelled").

#include "platform/user_dialogs.h"

#include <QList>
#include <functional>

class ScriptedUserDialogs : public UserDialogs {
public:
    struct Shown {
        QString kind; // "save" or "information"
        QString caption; // caption or title
        QString text;    // proposal or text
        QString filters; // save: the filters; information: the button
    };

    SaveAnswer saveFileName(QWidget *parent, const QString &caption, const QString &proposal,
                            const QString &filters) override;
    void information(QWidget *parent, const QString &title, const QString &text, const QString &button) override;

    // The next save dialog answers with this path and selected filter.
    void answerSave(const QString &path, const QString &filter = QString());
    // Runs while a dialog is up (as if the user acted in its nested event loop).
    void setWhileShown(std::function<void()> action) { m_whileShown = std::move(action); }
    QList<Shown> shown() const { return m_shown; }
    void clear();

private:
    QList<Shown> m_shown;
    QList<SaveAnswer> m_answers;
    std::function<void()> m_whileShown;
};

// Installs a ScriptedUserDialogs as the process-wide dialogs for its lifetime.
class ScopedScriptedUserDialogs : public ScriptedUserDialogs {
public:
    ScopedScriptedUserDialogs() { setUserDialogs(this); }
    ~ScopedScriptedUserDialogs() override { setUserDialogs(nullptr); }
    ScopedScriptedUserDialogs(const ScopedScriptedUserDialogs &) = delete;
    ScopedScriptedUserDialogs &operator=(const ScopedScriptedUserDialogs &) = delete;
};
