#pragma once
// Constants shared across the program, and small text routines.

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <string>

// Program file names (Linux executables carry no ".exe").
extern const QString MAIN_EXE_NAME;
extern const QString UPDATER_EXE_NAME;
extern const QString EDITION_NAME;
// The front-end update manifest on the update server (host set at build time).
extern const QString FRONTEND_MANIFEST_URL;
extern const QString PRODUCT_WORD;
extern const std::string FIRMWARE_VERSION;
#define PROGRAM_VERSION "4.0.18"
extern const QString BLE_DEVICE_NAME;

// Web-search prefixes: the whole text a query is appended to.
extern const QString SEARCH_PREFIX_BAIDU;
extern const QString SEARCH_PREFIX_BING;
extern const QString SEARCH_PREFIX_GOOGLE;
// The web search of the AI page's links; the query is appended percent-encoded.
extern const QString WEB_SEARCH_PREFIX;
// The other sites an intention's slot text is appended to (public web hosts, not services
// of ours, so they are constants rather than entries of services.ini).
extern const QString SITE_PREFIX_BAIDU_BAIKE;
extern const QString SITE_PREFIX_SOGOU;
extern const QString SITE_PREFIX_360;
extern const QString SITE_PREFIX_SHOPPING;
extern const QString SITE_PREFIX_RECIPE;
extern const QString SITE_PREFIX_SOFTWARE;
extern const QString SITE_PREFIX_STOCK;
extern const QString SITE_PREFIX_VIDEO;
extern const QString SITE_PREFIX_NEWS;
extern const QString SITE_PREFIX_MUSIC;
extern const QString SITE_PREFIX_MAP;
extern const QString SITE_PREFIX_AUDIO;
extern const QString SITE_PREFIX_TV;

// An http or https address with a host: the only kind the program hands to the desktop
// when the text comes from outside (a server, a file, the web page).
bool isWebAddress(const QUrl &url);
// The text as a web address, or an empty QUrl when it is none. A text without a scheme
// that reads as a host ("www.example.com") becomes an http address.
QUrl webAddressFromText(const QString &text);

// "%.8X"
std::string hexOf32(uint32_t value);
// "%.4X%.8X" of bits 47..32 and 31..0; higher bits are ignored.
std::string hexOf48(uint64_t address);

// Removes punctuation and symbol characters (ASCII and full-width/CJK marks alike),
// independent of the process locale. Malformed UTF-8 never throws.
std::string stripPunctuation(const std::string &utf8);

// A new[]-allocated copy in the locale's 8-bit encoding; free with delete[].
char *utf8ToAnsi(const char *utf8);

// "id_ID" (any letter case) becomes "ms_MY"; anything else is returned unchanged.
std::string mapLanguageCode(const std::string &code);

// The web-search address for a spoken query, from the setting "/mkey/searchEngine". The
// query is appended as given: encode outside text with percentEncodedValue first.
QString searchUrlFor(const QString &query);

// The rule for outside text that becomes one value in a web address (a query value): its
// UTF-8 bytes percent-encoded except the unreserved characters (letters, digits, "-", ".",
// "_", "~"), with upper-case hex, so "&", "#", "+" or "%" in it never start another key,
// the fragment or an escape. Every address and signed request of ours encodes this way.
QString percentEncodedValue(const QString &text);
// The same for bytes as they are (text that may not be valid UTF-8 is not repaired).
QString percentEncodedValue(const QByteArray &utf8);
