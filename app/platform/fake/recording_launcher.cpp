/*
 * Turns each launch request into a Call entry tagged with the method's name and starts nothing.
 * The four request methods go through record(), which answers with the result chosen by
 * setResult().
 */
#include "platform/fake/recording_launcher.h"

bool RecordingLauncher::record(const Call &call)
{
    QMutexLocker lock(&m_mutex);
    m_calls.append(call);
    return m_result;
}

bool RecordingLauncher::openUrl(const QUrl &url)
{
    // The URL is kept both as text and as a QUrl; the other requests leave the last field empty.
    return record({QStringLiteral("openUrl"), url.toString(), {}, url});
}

bool RecordingLauncher::openFolder(const QString &path)
{
    return record({QStringLiteral("openFolder"), path, {}, {}});
}

bool RecordingLauncher::openFileOrProgram(const QString &path)
{
    return record({QStringLiteral("openFileOrProgram"), path, {}, {}});
}

bool RecordingLauncher::startDetached(const QString &program, const QStringList &args)
{
    return record({QStringLiteral("startDetached"), program, args, {}});
}

void RecordingLauncher::setResult(bool result)
{
    QMutexLocker lock(&m_mutex);
    m_result = result;
}

QList<RecordingLauncher::Call> RecordingLauncher::calls() const
{
    QMutexLocker lock(&m_mutex);
    // The returned list is a snapshot: later requests do not alter it.
    return m_calls;
}

// Forgets the calls but keeps the configured result.
void RecordingLauncher::clear()
{
    QMutexLocker lock(&m_mutex);
    m_calls.clear();
}

ScopedRecordingLauncher::ScopedRecordingLauncher() { setLauncher(this); }
ScopedRecordingLauncher::~ScopedRecordingLauncher() { setLauncher(nullptr); }
