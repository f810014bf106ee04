/*
 * Decides whether an update is offered: two dotted version strings are compared number by number,
 * and the result is combined with the manifest's state into one answer. Nothing is stored between
 * calls.
 */
#include "update/update_check.h"

#include <QStringList>

namespace {
constexpr int kVersionParts = 3;

// A part of a version: decimal digits only (no sign, no space), within range.
bool versionPart(const QString &text, qlonglong *value)
{
    // 18 digits stay below the 64-bit limit of about 9.22e18, so the conversion cannot overflow.
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    bool ok = false;
    *value = text.toLongLong(&ok);
    return ok;
}
} // namespace

bool isNewerVersion(const QString &latest, const QString &current)
{
    const QStringList offered = latest.split(QLatin1Char('.'));
    const QStringList own = current.split(QLatin1Char('.'));
    if (offered.size() != kVersionParts || own.size() != kVersionParts)
        return false;
    for (int i = 0; i < kVersionParts; ++i) {
        qlonglong a = 0;
        qlonglong b = 0;
        if (!versionPart(offered.at(i), &a) || !versionPart(own.at(i), &b))
            return false;
        // Parts compare as numbers: 4.0.18 is newer than 4.0.9 because 18 > 9, although "18" sorts
        // before "9" as text.
        if (a != b)
            return a > b;
    }
    return false;
}

UpdateCheckAnswer updateCheckAnswer(const ManifestReading &reading, const QString &programVersion)
{
    if (reading.form == ManifestReading::NotJson || reading.empty)
        return {0, 0, false};
    if (!isNewerVersion(reading.manifest.latestVersion, programVersion))
        return {1, 0, false};
    return {1, 1, reading.manifest.mandatory};
}
