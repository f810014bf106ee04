#include "install_target.h"

#include <QStringList>
#include <QUrl>

const QString UPDATER_STAGING_FOLDER = QStringLiteral(".VelorTrelvinUpdater-staging");
const QString UPDATER_BACKUP_PREFIX = QStringLiteral(".VelorTrelvinUpdater-backup-");

namespace {
bool isSafePiece(const QString &piece)
{
    return !piece.isEmpty() && piece != QLatin1String(".") && piece != QLatin1String("..")
           && !piece.contains(QLatin1Char('/')) && !piece.contains(QLatin1Char('\\'))
           && !piece.contains(QChar(0));
}

bool isReserved(const QString &piece)
{
    return piece == UPDATER_STAGING_FOLDER || piece.startsWith(UPDATER_BACKUP_PREFIX);
}

InstallTarget refused(const QString &name, const QString &reason)
{
    InstallTarget target;
    target.name = name;
    target.reason = reason;
    return target;
}
} // namespace

bool isContainedRelativePath(const QString &relativePath)
{
    const QStringList pieces = relativePath.split(QLatin1Char('/'));
    for (const QString &piece : pieces) {
        if (!isSafePiece(piece))
            return false;
    }
    return true;
}

InstallTarget installTargetOf(const QString &address)
{
    const QString name = address.mid(address.lastIndexOf(QLatin1Char('/')) + 1);
    if (!isSafePiece(name) || isReserved(name))
        return refused(name, QStringLiteral("unsafe file name"));
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return refused(name, QStringLiteral("not an https address"));

    // Each piece of the path is decoded on its own, so an encoded "/" stays inside its piece
    // instead of adding a folder level. No decoded piece of any address may hold one (nor "\"
    // or NUL), whatever its length: the name is taken from the address text, and a server that
    // sends "a%2F..%2Fx" means a path, not that literal file name.
    const QStringList encoded = url.path(QUrl::FullyEncoded).split(QLatin1Char('/'));
    QStringList pieces;
    for (const QString &piece : encoded) {
        const QString decoded = QUrl::fromPercentEncoding(piece.toUtf8());
        if (decoded.contains(QLatin1Char('/')) || decoded.contains(QLatin1Char('\\')) || decoded.contains(QChar(0)))
            return refused(name, QStringLiteral("a piece of the address path holds \"/\", \"\\\" or NUL"));
        pieces.append(decoded);
    }

    InstallTarget target;
    target.name = name;
    if (pieces.size() < 4) {
        target.kind = InstallTarget::TopLevel;
        target.relativePath = name;
        return target;
    }
    QString subFolder;
    for (int i = 2; i < pieces.size() - 1; ++i) {
        const QString &piece = pieces.at(i);
        if (piece.isEmpty())
            continue;
        if (!isSafePiece(piece) || (subFolder.isEmpty() && isReserved(piece)))
            return refused(name, QStringLiteral("unsafe folder in the address path"));
        subFolder += piece + QLatin1Char('/');
    }
    if (subFolder.size() < 3) {
        target.kind = InstallTarget::Skipped;
        target.reason = QStringLiteral("sub-folder \"%1\" is shorter than 3 characters").arg(subFolder);
        return target;
    }
    target.kind = InstallTarget::SubFolder;
    target.relativePath = subFolder + name;
    return target;
}
