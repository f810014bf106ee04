/*
 * Turns addresses, error codes and setting values into short descriptions for the log. Apart from
 * an address's host, given text is repeated only when it matches a fixed list or pattern;
 * otherwise a size or a placeholder takes its place.
 */
#include "core/log_text.h"

#include <QMetaEnum>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUrl>

QString schemeForLog(const QString &scheme)
{
    static const char *const COMMON[] = {"http", "https", "data", "blob", "file", "ftp", "ws", "wss",
                                         "about", "mailto", "javascript", "filesystem"};
    // The list's spelling is returned, not the caller's: "HTTPS" gives "https".
    for (const char *known : COMMON)
        if (scheme.compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(known);
    return scheme.isEmpty() ? QStringLiteral("(no scheme)") : QStringLiteral("(other scheme)");
}

QString addressForLog(const QUrl &address)
{
    // The encoded form is plain ASCII, also for international host names.
    const QString host = address.host(QUrl::FullyEncoded);
    // For example "data:text/plain,hi" has no host and gives "data address of 18 characters".
    if (host.isEmpty())
        return QStringLiteral("%1 address of %2 characters")
            .arg(schemeForLog(address.scheme()))
            .arg(address.toEncoded().size());
    return schemeForLog(address.scheme()) + QStringLiteral("://") + host;
}

QString addressForLog(const QString &address) { return addressForLog(QUrl(address)); }

QString addressSizeForLog(const QString &address)
{
    return QStringLiteral("%1 address of %2 characters").arg(schemeForLog(QUrl(address).scheme())).arg(address.size());
}

QString networkErrorForLog(int code, const QUrl &address)
{
    // valueToKey returns null for a code outside the enum, hence the fallback below.
    const char *name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code);
    return QStringLiteral("error %1 (%2) from %3")
        .arg(code)
        .arg(QLatin1String(name ? name : "unknown"))
        .arg(addressForLog(address));
}

QString languageForLog(const QString &language)
{
    // One suffix at most: "zh-Hant-TW" has two, so only its length of 10 is logged.
    static const QRegularExpression tag(QStringLiteral("^[A-Za-z]{2,3}([_-][A-Za-z0-9]{2,8})?$"));
    return tag.match(language).hasMatch() ? language
                                          : QStringLiteral("(other, %1 characters)").arg(language.size());
}

QString knownWordForLog(const QString &text, std::initializer_list<const char *> known)
{
    // Compared with case, unlike the schemes above.
    for (const char *word : known)
        if (text == QLatin1String(word))
            return text;
    return QStringLiteral("(other, %1 characters)").arg(text.size());
}
