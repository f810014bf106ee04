/*
 * Holds the program's shared names and address prefixes together with small text helpers. They
 * format numbers as hex, strip punctuation, convert to the locale's encoding, and check or build
 * web addresses. isWebAddress is the common rule behind webAddressFromText and searchUrlFor, so a
 * change to it affects both typed addresses and custom search engines.
 */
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
// Uses EDITION_NAME, which must stay defined above it: globals of one source file are initialised
// in the order of their definitions.
const QString FRONTEND_MANIFEST_URL =
    QStringLiteral("https://" VELOR_UPDATE_HOST "/pomrelcef/%1/TrelvinUpdateCef.json").arg(EDITION_NAME);
const QString PRODUCT_WORD = QStringLiteral("Trelvin");
const std::string FIRMWARE_VERSION = "2.1.3";
const QString BLE_DEVICE_NAME = QStringLiteral("pOmrel");

const QString SEARCH_PREFIX_BAIDU = QStringLiteral("https://www.baidu.com/baidu?wd=");
const QString SEARCH_PREFIX_BING = QStringLiteral("https://www.bing.com/search?q=");
const QString SEARCH_PREFIX_GOOGLE = QStringLiteral("https://www.google.com/search?q=");
const QString WEB_SEARCH_PREFIX = QStringLiteral("https://www.baidu.com/s?wd=");
const QString SITE_PREFIX_BAIDU_BAIKE = QStringLiteral("https://baike.baidu.com/search/none?word=");
const QString SITE_PREFIX_SOGOU = QStringLiteral("https://www.sogou.com/web?query=");
const QString SITE_PREFIX_360 = QStringLiteral("https://www.so.com/s?q=");
const QString SITE_PREFIX_SHOPPING = QStringLiteral("https://s.taobao.com/search?q=");
const QString SITE_PREFIX_RECIPE = QStringLiteral("http://so.meishi.cc/?q=");
const QString SITE_PREFIX_SOFTWARE = QStringLiteral("http://xiazai.zol.com.cn/search?wd=");
const QString SITE_PREFIX_STOCK = QStringLiteral("http://biz.finance.sina.com.cn/suggest/lookup_n.php?q=");
const QString SITE_PREFIX_VIDEO = QStringLiteral("http://www.soku.com/search_video/q_");
const QString SITE_PREFIX_NEWS = QStringLiteral("https://www.toutiao.com/search/?keyword=");
const QString SITE_PREFIX_MUSIC = QStringLiteral("http://music.163.com/#/search/m/?s=");
const QString SITE_PREFIX_MAP = QStringLiteral("https://www.amap.com/search?query=");
const QString SITE_PREFIX_AUDIO = QStringLiteral("https://www.ximalaya.com/search/");
const QString SITE_PREFIX_TV = QStringLiteral("https://search.cctv.com/search.php?qtext=");

// Pads to eight upper-case digits, so 0x1A2B gives "00001A2B".
std::string hexOf32(uint32_t value)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.8X", static_cast<unsigned>(value));
    return buf;
}

// Gives twelve digits from two halves; bits above the 48th are dropped. 0x12345678AB has the high
// half 0x0012 and the low half 0x345678AB, which gives "0012345678AB".
std::string hexOf48(uint64_t address)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "%.4X%.8X", static_cast<unsigned>((address >> 32) & 0xFFFFu),
                  static_cast<unsigned>(address & 0xFFFFFFFFu));
    return buf;
}

// Removes symbols as well as punctuation and keeps spaces, so "a+b, c" becomes "ab c".
std::string stripPunctuation(const std::string &utf8)
{
    // Unicode categories rather than iswpunct: glibc's iswpunct keeps "，" and "。" in the C locale.
    const QVector<uint> in = QString::fromUtf8(utf8.data(), int(utf8.size())).toUcs4();
    QVector<uint> out;
    out.reserve(in.size());
    // Goes by whole code points, not UTF-16 units, so a character stored as a surrogate pair, such
    // as an emoji, is classified correctly.
    for (uint cp : in) {
        if (cp == 0xFFFD) // what malformed input decodes to
            continue;
        if (QChar::isPunct(cp) || QChar::isSymbol(cp))
            continue;
        out.push_back(cp);
    }
    return QString::fromUcs4(out.constData(), out.size()).toStdString();
}

// The caller owns the result and must free it with delete[]. Null is treated as an empty text, and
// the extra zeroed byte ends the string. Characters the locale's encoding lacks do not survive the
// conversion.
char *utf8ToAnsi(const char *utf8)
{
    const QByteArray bytes = QTextCodec::codecForLocale()->fromUnicode(QString::fromUtf8(utf8 ? utf8 : ""));
    char *result = new char[size_t(bytes.size()) + 1]();
    std::memcpy(result, bytes.constData(), size_t(bytes.size()));
    return result;
}

// Replaces id_ID, in any letter case, by ms_MY; every other code is returned unchanged.
std::string mapLanguageCode(const std::string &code)
{
    if (QString::fromStdString(code).compare(QLatin1String("id_ID"), Qt::CaseInsensitive) == 0)
        return "ms_MY";
    return code;
}

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

QUrl webAddressFromText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QUrl();
    QUrl url(trimmed, QUrl::TolerantMode);
    if (url.isValid() && url.scheme().isEmpty())
        url = QUrl::fromUserInput(trimmed);
    return isWebAddress(url) ? url : QUrl();
}

// The query is appended as it stands, so encoding it is up to the caller. An empty or unknown
// engine setting falls back to Baidu, and so does a custom prefix that is no web address.
QString searchUrlFor(const QString &query)
{
    const QString engine = readSetting(QString::fromLatin1(SettingKey::MKeySearchEngine));
    QString prefix = SEARCH_PREFIX_BAIDU;
    // Tested before the engine names, so a full prefix that happens to contain "bing.com" is used
    // as written and not replaced by the built-in one.
    if (engine.contains(QLatin1Char('?'))) {
        // A custom engine's own prefix; the result is opened by the desktop, so only a web address.
        if (isWebAddress(QUrl(engine, QUrl::StrictMode)))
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

// Encodes everything but letters, digits and "-._~", so "a b&c" becomes "a%20b%26c" and cannot
// break out of a query value.
QString percentEncodedValue(const QString &text) { return percentEncodedValue(text.toUtf8()); }

// Percent-encoded output is plain ASCII, so reading it as Latin-1 loses nothing.
QString percentEncodedValue(const QByteArray &utf8) { return QString::fromLatin1(utf8.toPercentEncoding()); }
