#include "core/common.h"

#include "core/setting_keys.h"
#include "core/settings.h"

#include <QTextCodec>
#include <QUrl>

#include <cstdio>
#include <cstring>

const QString MAIN_EXE_NAME = QStringLiteral("VelorPomrel");
const QString UPDATER_EXE_NAME = QStringLiteral("VelorTrelvinUpdater");
const QString EDITION_NAME = QStringLiteral("general");
const QString FRONTEND_MANIFEST_URL =
    QStringLiteral("https://" VELOR_UPDATE_HOST "/pomrelcef/%1/TrelvinUpdateCef.json").arg(EDITION_NAME);
const QString PRODUCT_WORD = QStringLiteral("Trelvin");
const std::string FIRMWARE_VERSION = "2.1.3";
const QString BLE_DEVICE_NAME = QStringLiteral("pOmrel");

const QString SEARCH_PREFIX_BAIDU = QStringLiteral("https://www.baidu.com/baidu?wd=");
const QString SEARCH_PREFIX_BING = QStringLiteral("https://www.bing.com/search?q=");
const QString SEARCH_PREFIX_GOOGLE = QStringLiteral("https://www.google.com/search?q=");

std::string hexOf32(uint32_t value)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.8X", static_cast<unsigned>(value));
    return buf;
}

std::string hexOf48(uint64_t address)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "%.4X%.8X", static_cast<unsigned>((address >> 32) & 0xFFFFu),
                  static_cast<unsigned>(address & 0xFFFFFFFFu));
    return buf;
}

std::string stripPunctuation(const std::string &utf8)
{
    // Unicode categories rather than iswpunct: glibc's iswpunct keeps "，" and "。" in the C locale.
    const QVector<uint> in = QString::fromUtf8(utf8.data(), int(utf8.size())).toUcs4();
    QVector<uint> out;
    out.reserve(in.size());
    for (uint cp : in) {
        if (cp == 0xFFFD) // what malformed input decodes to
            continue;
        if (QChar::isPunct(cp) || QChar::isSymbol(cp))
            continue;
        out.push_back(cp);
    }
    return QString::fromUcs4(out.constData(), out.size()).toStdString();
}

char *utf8ToAnsi(const char *utf8)
{
    const QByteArray bytes = QTextCodec::codecForLocale()->fromUnicode(QString::fromUtf8(utf8 ? utf8 : ""));
    char *result = new char[size_t(bytes.size()) + 1]();
    std::memcpy(result, bytes.constData(), size_t(bytes.size()));
    return result;
}

std::string mapLanguageCode(const std::string &code)
{
    if (QString::fromStdString(code).compare(QLatin1String("id_ID"), Qt::CaseInsensitive) == 0)
        return "ms_MY";
    return code;
}

namespace {
bool isWebAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}
} // namespace

QString searchUrlFor(const QString &query)
{
    const QString engine = readSetting(QString::fromLatin1(SettingKey::MKeySearchEngine));
    QString prefix = SEARCH_PREFIX_BAIDU;
    if (engine.contains(QLatin1Char('?'))) {
        // A custom engine's own prefix; the result is opened by the desktop, so only a web address.
        if (isWebAddress(engine))
            prefix = engine;
    } else if (engine.contains(QLatin1String("baidu.com"))) {
        prefix = SEARCH_PREFIX_BAIDU;
    } else if (engine.contains(QLatin1String("bing.com"))) {
        prefix = SEARCH_PREFIX_BING;
    } else if (engine.contains(QLatin1String("google.com"))) {
        prefix = SEARCH_PREFIX_GOOGLE;
    }
    return prefix + query;
}
