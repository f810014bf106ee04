#pragma once
// Shared by the updater tests: prompts that record and answer, a loopback HTTPS server with a
// test CA, and a listing of a folder tree to prove what changed.

#include "loopback_https_server.h"
#include "test_ca.h"
#include "update_prompts.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/stat.h>

class ScriptedPrompts : public UpdatePrompts {
public:
    void notice(const QString &text, int autoAcceptMs = 0) override
    {
        notices << text;
        lastAutoAcceptMs = autoAcceptMs;
    }
    bool offer(const QString &text) override
    {
        offers << text;
        return acceptOffer;
    }
    bool confirmCancel() override
    {
        ++cancelQuestions;
        return acceptCancel;
    }
    void runDialog(QDialog &) override { ++dialogsRun; }
    void quit(int code) override
    {
        if (exitCode < 0)
            exitCode = code;
    }

    QStringList notices;
    int lastAutoAcceptMs = -1;
    QStringList offers;
    bool acceptOffer = true;
    bool acceptCancel = true;
    int cancelQuestions = 0;
    int dialogsRun = 0;
    int exitCode = -1;
};

// Relative path -> mode and content of every file, link and folder under root.
inline QMap<QString, QByteArray> listTree(const QString &root)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        QByteArray entry = QByteArray::number(st.st_mode, 8) + ':';
        QFile file(path);
        if (S_ISREG(st.st_mode) && file.open(QIODevice::ReadOnly))
            entry += file.readAll();
        tree.insert(QDir(root).relativeFilePath(path), entry);
    }
    return tree;
}

inline unsigned fileMode(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

inline bool writeFile(const QString &path, const QByteArray &content, unsigned mode = 0644)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A test CA in the folder, trusted by every Qt request of the process, and a server with a
// certificate for 127.0.0.1 issued by it.
struct HttpsPeer {
    explicit HttpsPeer(const QString &folder) : ca(folder)
    {
        const TestCa::Issued issued = ca.issueServerCertificate(QStringLiteral("server"), QStringLiteral("IP:127.0.0.1"));
        server = std::make_unique<LoopbackHttpsServer>(issued.certificatePath, issued.keyPath);
    }
    bool start() { return ca.isValid() && server->isUsable() && server->start(); }
    // Answers each request with the response stored for its path, else 404.
    void serve(const QMap<QString, LoopbackHttpsServer::Response> *responses)
    {
        server->setResponder([responses](const LoopbackHttpsServer::Request &request) {
            return responses->value(request.path, LoopbackHttpsServer::Response{404, "missing"});
        });
    }

    TestCa ca;
    std::unique_ptr<LoopbackHttpsServer> server;
};
