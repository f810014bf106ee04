#pragma once
// Machine facts for the device information, and the start-at-login entry.
//
// Start at login is an XDG autostart entry: $XDG_CONFIG_HOME/autostart/<base name>.desktop,
// where the base name is the program's file name up to its first '.', and whose Exec holds
// the program's full path. The entry exists only while start at login is on.

#include <QString>
#include <QStringList>

// Runs a tool (program plus argument list, never through a shell) with standard input
// closed, waits at most timeoutMs, and returns its standard output cleaned up: the last
// word of the command (the tool's column heading) removed in any letter case, then all
// white space, line ends included, collapsed into single spaces and trimmed. A tool that is missing, fails to start or runs past
// the time limit gives an empty text.
QString runCommandOutput(const QString &program, const QStringList &args, int timeoutMs = 5000);

// The processor id as the Windows management tool reports it: CPUID leaf 1, EDX then EAX,
// as sixteen upper-case hex digits. Empty where the processor has no CPUID.
QString readCpuProcessorId();

// The hardware address of the first non-loopback network interface that has one, as
// "AA:BB:CC:DD:EE:FF". Empty when there is none.
QString readMacAddress();

// The autostart entry's file for appPath ("" when appPath has no base name).
QString autoStartEntryPath(const QString &appPath);
// True when the entry for appPath exists and starts exactly appPath (case-sensitive).
bool isAutoStart(const QString &appPath);
// enable: writes the entry unless it already starts appPath; otherwise removes it
// (nothing happens when it is absent). Returns false when the file could not be written
// or removed.
bool setAutoStart(const QString &appPath, bool enable);
