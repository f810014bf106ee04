#pragma once
// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the GUI thread, so a session logout,
// `kill` or Ctrl+C ends the program through its normal exit action instead of killing it
// mid-way. One instance per process.

#include <QObject>

class QSocketNotifier;

class UnixSignalExit : public QObject {
    Q_OBJECT
public:
    explicit UnixSignalExit(QObject *parent = nullptr);
    ~UnixSignalExit() override;

signals:
    void exitRequested(int signalNumber);

private:
    void readSignal();
    QSocketNotifier *m_notifier = nullptr;
};
