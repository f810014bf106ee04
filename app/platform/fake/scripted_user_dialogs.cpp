/*
 * Logs each dialog, runs the test's hook while it counts as open, then returns without showing
 * anything.
 */
#include "platform/fake/scripted_user_dialogs.h"

UserDialogs::SaveAnswer ScriptedUserDialogs::saveFileName(QWidget *, const QString &caption, const QString &proposal,
                                                          const QString &filters)
{
    // Logged before the hook runs, so the hook finds this dialog in shown().
    m_shown.append({QStringLiteral("save"), caption, proposal, filters});
    if (m_whileShown)
        m_whileShown();
    // Taken after the hook, so the hook itself may queue the answer for this dialog.
    return m_answers.isEmpty() ? SaveAnswer() : m_answers.takeFirst();
}

void ScriptedUserDialogs::information(QWidget *, const QString &title, const QString &text, const QString &button)
{
    m_shown.append({QStringLiteral("information"), title, text, button});
    if (m_whileShown)
        m_whileShown();
}

void ScriptedUserDialogs::answerSave(const QString &path, const QString &filter) { m_answers.append({path, filter}); }

void ScriptedUserDialogs::clear()
{
    m_shown.clear();
    m_answers.clear();
    m_whileShown = nullptr;
}
