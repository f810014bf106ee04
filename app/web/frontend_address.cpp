/*
 * Reads the front-end's root address from the settings and accepts it when it is a strict https
 * URL with a host and no query, fragment or user info.
 */
#include "web/frontend_address.h"

#include "core/service_config.h"

#include <QDebug>
#include <QUrl>

namespace {
const char FRONTEND_KEY[] = "frontend/url";
}

FrontendAddress frontendAddressFrom(const QString &value)
{
    const QUrl url(value.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || url.hasQuery() ||
        url.hasFragment() || !url.userInfo().isEmpty())
        return {};
    QString root = url.toString(QUrl::FullyEncoded);
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return {root + QLatin1Char('/'), root};
}

FrontendAddress frontendAddress()
{
    const std::optional<QString> value = ServiceConfig::require(QString::fromLatin1(FRONTEND_KEY), "web front-end");
    if (!value)
        return {};
    FrontendAddress address = frontendAddressFrom(*value);
    if (!address.isConfigured()) {
        qWarning() << "web front-end: services.ini key" << FRONTEND_KEY << "is not an https address";
        // Set for a value that failed the check; a missing value returned earlier with this false.
        address.refused = true;
    }
    return address;
}
