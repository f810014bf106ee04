#pragma once
// The settings store: one INI file, setting.ini, in the per-user data folder.
// Every call opens the file anew (no cache, no lock), so any thread may call these
// and a value written by one call is seen by every later call.

#include <QString>
#include <string>
#include <utility>

// Data folder: the config location with "trelvin2022" appended (no separator),
// then "/" and the file name.
QString dataFilePath(const QString &fileName);

// Why settings written now would be lost (the data folder or setting.ini cannot be written),
// or an empty text when they can be saved. Looks at the folder and the file; writes nothing.
QString settingsWriteProblem();

// For a setting.ini that exists without its first-run marker (unreadable, or the marker lost)
// and that the first-run defaults are about to overwrite: copies it beside itself as
// "setting.ini.bad" (replacing an older copy), with a log line. True when there is nothing to
// keep or it was kept; false (with a log line) when it could not be kept.
bool keepUnmarkedSettingsFile();

QString readSetting(const QString &key);
std::string readSettingString(const std::string &key);
bool readSettingBool(const std::string &key);
void writeSettingString(const std::string &key, const std::string &value);
void writeSettingBool(const std::string &key, bool value);

// Changes whenever the settings may have changed: with every write through this file's
// functions, and with the file's modification time, size or identity (another writer).
// Costs one stat, no parsing: for callers that keep what they built from the settings.
struct SettingsStamp {
    unsigned long long writes = 0;
    long long modifiedNs = -1; // -1: no file
    long long size = -1;
    unsigned long long inode = 0;
    bool operator==(const SettingsStamp &o) const
    {
        return writes == o.writes && modifiedNs == o.modifiedNs && size == o.size && inode == o.inode;
    }
    bool operator!=(const SettingsStamp &o) const { return !(*this == o); }
};
SettingsStamp settingsStamp();

// One setting as last read, read again only once settingsStamp() changed: for ticks that
// read the same key over and over. Not locked: one thread uses it.
class KeptSetting {
public:
    explicit KeptSetting(QString key) : m_key(std::move(key)) {}
    QString value();

private:
    QString m_key;
    bool m_read = false;
    SettingsStamp m_stamp;
    QString m_value;
};

// The installation's client id under "UUID", created (braced form) on first use.
std::string deviceUuid();
