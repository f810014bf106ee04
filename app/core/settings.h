#pragma once
// The settings store: one INI file, setting.ini, in the per-user data folder.
// Every call opens the file anew (no cache, no lock), so any thread may call these
// and a value written by one call is seen by every later call.

#include <QString>
#include <string>

// Data folder: the config location with "trelvin2022" appended (no separator),
// then "/" and the file name.
QString dataFilePath(const QString &fileName);

QString readSetting(const QString &key);
std::string readSettingString(const std::string &key);
bool readSettingBool(const std::string &key);
void writeSettingString(const std::string &key, const std::string &value);
void writeSettingBool(const std::string &key, bool value);

// The installation's client id under "UUID", created (braced form) on first use.
std::string deviceUuid();
