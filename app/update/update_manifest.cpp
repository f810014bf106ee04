/*
 * Turns the bytes of a JSON update manifest into a plain structure, then into the list of files to
 * download. Reading is lenient: a key that is missing or of the wrong type gives a default value,
 * and a parse error is the one case that leaves the form at NotJson.
 */
#include "update_manifest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>

namespace {
// A size in bytes: a whole number in the range a double holds exactly; anything else is 0.
qint64 wholeBytes(const QJsonValue &value)
{
    // The range test is written negated so that NaN, which fails both comparisons, is refused too;
    // 12.5 fails the floor test.
    const double d = value.toDouble(-1);
    if (!value.isDouble() || !(d >= 0 && d <= 9007199254740992.0) || std::floor(d) != d)
        return 0;
    return static_cast<qint64>(d);
}
} // namespace

const QString DEFAULT_MANIFEST_URL = QStringLiteral("https://" VELOR_UPDATE_HOST "/pomrel/TrelvinUpdateQuv.json");

ManifestReading readUpdateManifest(const QByteArray &utf8)
{
    ManifestReading reading;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        reading.error = parseError.errorString();
        return reading;
    }
    reading.empty = document.isNull() || (document.isObject() && document.object().isEmpty())
                    || (document.isArray() && document.array().isEmpty());
    if (document.isArray()) {
        reading.form = ManifestReading::Array;
        return reading;
    }
    reading.form = ManifestReading::Object;
    const QJsonObject object = document.object();
    UpdateManifest &m = reading.manifest;
    m.latestVersion = object.value(QLatin1String("latestVersion")).toString();
    m.changelog = object.value(QLatin1String("changelog")).toString();
    m.mandatory = object.value(QLatin1String("mandatory")).toBool(false);
    const QJsonArray urls = object.value(QLatin1String("downloadUrl")).toArray();
    // An entry that is not a string is appended as "", not dropped, so index i still matches the
    // sizes.
    for (const QJsonValue &url : urls)
        m.downloadUrl.append(url.toString());
    const QJsonArray sizes = object.value(QLatin1String("fileSize")).toArray();
    for (const QJsonValue &size : sizes)
        m.fileSize.append(wholeBytes(size));
    return reading;
}

QList<ReleaseFile> releaseFiles(const UpdateManifest &manifest)
{
    QList<ReleaseFile> files;
    for (int i = 0; i < manifest.downloadUrl.size(); ++i) {
        const QString &url = manifest.downloadUrl.at(i);
        if (url.isEmpty() || !url.startsWith(QLatin1String("https:")))
            continue;
        // The index counts skipped addresses as well, which keeps later pairs aligned; a size list
        // that is too short gives 0.
        const qint64 size = manifest.fileSize.value(i, 0);
        files.append({url, size > 0 ? size : 0});
    }
    return files;
}
