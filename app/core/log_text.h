#pragma once
// What a log line may tell of text that can come from the user or the page (an address, a
// setting's value, a file name): its kind and its size, never the text itself.

#include <QString>

#include <initializer_list>

class QUrl;

// The scheme of an address when it is a common one: text with a colon in it parses as an
// address whose scheme is the words before the colon.
QString schemeForLog(const QString &scheme);
// The address's scheme and host: the path and query may carry a search text or an exported
// document. Without a host (a "data" address is the document itself): its scheme and length.
// A scheme of no common kind is not named.
QString addressForLog(const QUrl &address);
QString addressForLog(const QString &address);
// The scheme and the length only (an address the page asked to download).
QString addressSizeForLog(const QString &address);
// A failed network request: the error's code and name and the host it went to. The reply's
// own message quotes the whole address, its query included.
QString networkErrorForLog(int code, const QUrl &address);
// A language setting the page stored: the name when it has the form of a language tag
// ("en", "zh-CHS"), otherwise its length only.
QString languageForLog(const QString &language);
// The text itself when it is one of the known words, otherwise its length only.
QString knownWordForLog(const QString &text, std::initializer_list<const char *> known);
