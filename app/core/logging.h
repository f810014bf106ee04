#pragma once
// The program's log: log4cxx configured from a log4j-style property file ("log4qt.conf"),
// with Qt's own messages (qDebug, qWarning, ...) routed into it together with the
// function signature and source file they come from. The web channel's warnings, which
// quote what the page sent, go in as their opening words, category and size only.

#include <QString>

// Configures the logger from the property file and installs the Qt message handler.
// Forces a UTF-8 character type so non-ASCII text survives. A missing or broken file
// never fails: the program then logs wherever log4cxx's defaults say.
void configureLogging(const QString &propertyFile);

// From the start of the program until configureLogging: Qt's messages are kept (within a
// bound) and written to the log once it is configured, so none is printed on stdout or
// stderr (one about a missing XDG_RUNTIME_DIR comes as the application starts). Only a
// fatal message, which ends the process, is printed, with those kept before it.
void holdQtMessagesUntilLogging();

// For a process that ends right after it, without its exit handlers: writes `line` as the
// log's last line once every line begun before it is in the file, and lets no other line
// begin (a thread that logs from then on waits until the process ends). So no line is cut
// short when the process ends mid-run.
void writeLastLogLine(QtMsgType type, const QString &line);
