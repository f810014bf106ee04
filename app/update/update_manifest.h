#pragma once
// The update manifest that the main program's update check and the updater both read:
// one JSON object with "latestVersion", "changelog", "mandatory", "downloadUrl" and "fileSize".
// Qt Core only, so the updater can link it without the rest of the program.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The updater's own manifest, used when it is started without a usable address.
extern const QString DEFAULT_MANIFEST_URL;

struct UpdateManifest {
    QString latestVersion;
    QString changelog;
    bool mandatory = false;
    QStringList downloadUrl; // entries of another type read as ""
    QList<qint64> fileSize;  // entries of another type read as 0
};

struct ManifestReading {
    enum Form { NotJson, Object, Array };
    Form form = NotJson;
    bool empty = true;   // a null document, {} or []
    QString error;       // the parser's text when form is NotJson
    UpdateManifest manifest;
};

// A manifest larger than this is not a manifest; callers stop reading there.
constexpr qint64 kMaxManifestBytes = 1024 * 1024;

// Reads the manifest's UTF-8 bytes. Missing keys read as "", false or an empty list;
// an array document is read as an object without keys.
ManifestReading readUpdateManifest(const QByteArray &utf8);

// One file of a release: its address and, when the manifest lists a positive size at the
// same index, that size (0 when unknown).
struct ReleaseFile {
    QString url;
    qint64 expectedSize = 0;
};

// The files the updater downloads: the non-empty "downloadUrl" entries that begin with
// "https:" (case-sensitive), in array order, each paired with its "fileSize" entry first.
QList<ReleaseFile> releaseFiles(const UpdateManifest &manifest);
