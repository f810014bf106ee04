#pragma once
// A Launcher for tests: records every request instead of starting anything, and answers
// with a result the test chooses (true by default).

#include "platform/launcher.h"

#include <QList>
#include <QMutex>

class RecordingLauncher : public Launcher {
public:
    struct Call {
        QString kind; // "openUrl", "openFolder", "openFileOrProgram", "startDetached"
        QString target; // the URL (as text), path or program
        QStringList args; // startDetached only
        QUrl url; // openUrl only: the address exactly as handed over (toEncoded for its bytes)
    };

    bool openUrl(const QUrl &url) override;
    bool openFolder(const QString &path) override;
    bool openFileOrProgram(const QString &path) override;
    bool startDetached(const QString &program, const QStringList &args) override;

    void setResult(bool result);
    QList<Call> calls() const;
    void clear();

private:
    bool record(const Call &call);
    mutable QMutex m_mutex;
    QList<Call> m_calls;
    bool m_result = true;
};

// Installs a RecordingLauncher as the process-wide launcher for its lifetime.
class ScopedRecordingLauncher : public RecordingLauncher {
public:
    ScopedRecordingLauncher();
    ~ScopedRecordingLauncher() override;
    ScopedRecordingLauncher(const ScopedRecordingLauncher &) = delete;
    ScopedRecordingLauncher &operator=(const ScopedRecordingLauncher &) = delete;
};
