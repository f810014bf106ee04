/*
 * Keeps the program's settings in one INI file, opened anew for each read or write and saved when
 * the QSettings object is destroyed. The write functions also raise a process-wide counter, which
 * settingsStamp() joins with the file's stat data, so a KeptSetting knows when its copy is stale.
 * Before first-run defaults replace a file that lost its marker, keepUnmarkedSettingsFile() must
 * have run and returned true, or the old contents are lost.
 */
#include "core/settings.h"
#include "core/setting_keys.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QUuid>
#include <QVariant>

#include <atomic>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString settingsFile() { return dataFilePath(QStringLiteral("setting.ini")); }

// A fresh settings object per call; its destructor writes a changed file back.
struct Store {
    QSettings s{settingsFile(), QSettings::IniFormat};
    Store() { s.setIniCodec("UTF-8"); }
};
std::atomic<unsigned long long> g_writes{0};
} // namespace

QString dataFilePath(const QString &fileName)
{
    // One arg() call fills all three places, so a "%1" inside the location is not replaced again.
    // "/home/u/.config" gives "/home/u/.configtrelvin2022/setting.ini".
    return QStringLiteral("%1%2/%3")
        .arg(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation),
             QStringLiteral("trelvin2022"), fileName);
}

QString settingsWriteProblem()
{
    const QString file = settingsFile();
    const QString folder = QFileInfo(file).path();
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir())
        return QStringLiteral("the data folder %1 is not a folder").arg(folder);
    if (!info.exists()) {
        // The settings layer makes it (and its parents) at the first write.
        QString parent = QFileInfo(folder).path();
        // Climbs to the nearest ancestor that exists, since making the missing folders needs write
        // and search permission there. The test for "/" ends the climb.
        while (!QFileInfo::exists(parent) && parent != QStringLiteral("/"))
            parent = QFileInfo(parent).path();
        if (!QFileInfo(parent).isDir() || access(QFile::encodeName(parent).constData(), W_OK | X_OK) != 0)
            return QStringLiteral("the data folder %1 cannot be made").arg(folder);
        return QString();
    }
    if (access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return QStringLiteral("the data folder %1 is not writable").arg(folder);
    // A missing file is no problem here: the folder was just found writable, so it can be created.
    if (QFileInfo::exists(file) && access(QFile::encodeName(file).constData(), W_OK) != 0)
        return QStringLiteral("%1 is not writable").arg(file);
    return QString();
}

bool keepUnmarkedSettingsFile()
{
    const QString file = settingsFile();
    const QFileInfo info(file);
    if (!info.exists() || info.size() == 0)
        return true;
    QSettings::Status status;
    {
        // The scope closes the store before the file is copied.
        Store st;
        status = st.s.status();
    }
    const char *what =
        status == QSettings::FormatError ? "setting.ini cannot be read" : "setting.ini has lost its first-run marker";
    const QString kept = file + QStringLiteral(".bad");
    // QFile::copy() refuses to overwrite, so an older copy has to go first.
    QFile::remove(kept);
    if (!QFile::copy(file, kept)) {
        qWarning().noquote() << "settings:" << what << "and cannot be kept as" << kept
                             << "- the first-run defaults are not written over it";
        return false;
    }
    // The copy takes over the permissions of the source, so they are narrowed to the owner
    // afterwards.
    QFile::setPermissions(kept, QFile::ReadOwner | QFile::WriteOwner);
    qWarning().noquote() << "settings:" << what << "- kept as" << kept << "before the first-run defaults are written";
    return true;
}

QString readSetting(const QString &key)
{
    Store st;
    // The caller cannot tell an absent key from an empty value: both give an empty text.
    if (!st.s.contains(key))
        return QString();
    const QVariant v = st.s.value(key);
    if (v.canConvert<QString>())
        return v.toString();
    return QString();
}

std::string readSettingString(const std::string &key)
{
    return readSetting(QString::fromStdString(key)).toStdString();
}

bool readSettingBool(const std::string &key)
{
    Store st;
    const QString k = QString::fromStdString(key);
    if (!st.s.contains(k))
        return false;
    // An INI file gives text back; "false", "0" and an empty text convert to false, other text to
    // true.
    const QVariant v = st.s.value(k);
    return v.canConvert<bool>() ? v.toBool() : false;
}

void writeSettingString(const std::string &key, const std::string &value)
{
    {
        // The inner scope ends before the counter rises, so whoever sees the new count also finds
        // the new value in the file.
        Store st;
        st.s.setValue(QString::fromStdString(key), QString::fromStdString(value));
    }
    ++g_writes; // after the file was written
}

void writeSettingBool(const std::string &key, bool value)
{
    {
        Store st;
        st.s.setValue(QString::fromStdString(key), value);
    }
    ++g_writes;
}

QString KeptSetting::value()
{
    // The stamp is taken before the read. A write landing between the two leaves the older stamp
    // stored, so the next call reads again instead of keeping an old value.
    const SettingsStamp stamp = settingsStamp();
    if (!m_read || stamp != m_stamp) {
        m_value = readSetting(m_key);
        m_stamp = stamp;
        m_read = true;
    }
    return m_value;
}

SettingsStamp settingsStamp()
{
    SettingsStamp stamp;
    stamp.writes = g_writes.load();
    struct stat st;
    // When stat fails the fields keep their "no file" defaults, so a file that appears or vanishes
    // changes the stamp too.
    if (stat(QFile::encodeName(settingsFile()).constData(), &st) == 0) {
        stamp.modifiedNs = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
        stamp.size = (long long)st.st_size;
        stamp.inode = (unsigned long long)st.st_ino;
    }
    return stamp;
}

std::string deviceUuid()
{
    std::string id = readSettingString("UUID");
    // An id stored as empty text counts as missing and is replaced.
    if (id.empty()) {
        id = QUuid::createUuid().toString(QUuid::WithBraces).toStdString();
        writeSettingString("UUID", id);
    }
    return id;
}

void writeSettingDefaults(const SettingDefault *rows, std::size_t count)
{
    // Each row is a separate open, write and count, so 24 rows raise the counter by 24. A text row
    // needs a non-null textValue, because a std::string is built from it.
    for (std::size_t i = 0; i < count; ++i) {
        if (rows[i].isBool)
            writeSettingBool(rows[i].key, rows[i].boolValue);
        else
            writeSettingString(rows[i].key, rows[i].textValue);
    }
}
