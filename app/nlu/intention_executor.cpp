#include "nlu/intention_executor.h"

#include "core/common.h"
#include "core/log_text.h"

#include <QByteArray>
#include <QDebug>
#include <QUrl>

#include <memory>

namespace {
// How a row turns its slots into the text after the prefix.
enum class Rule {
    FirstPresent, // the first listed key that is present (even when its text is empty)
    PrefixAtLeast, // as FirstPresent, but with no listed key present the prefix alone opens
    BothRequired, // both keys present: first text, a blank, second text
    AllJoined,    // every listed key present and not empty, blank-joined and trimmed; none: no rule
    SiteByWord,   // the first key's text names the site, the second gives the query
};

struct IntentionRow {
    uint8_t domain;
    Rule rule;
    const QString *prefix; // null for SiteByWord
    std::vector<uint16_t> keys;
    const char *phrase = ""; // appended after the text (UTF-8)
};

const char *const kWeatherPhrase = " \xE5\xA4\xA9\xE6\xB0\x94";  // " 天气"
const char *const kExchangePhrase = " \xE6\xB1\x87\xE7\x8E\x87"; // " 汇率"

const std::vector<IntentionRow> &engine3Rows()
{
    static const std::vector<IntentionRow> rows = {
        {1, Rule::FirstPresent, &SITE_PREFIX_BAIDU_BAIKE, {7}},
        {4, Rule::FirstPresent, &SITE_PREFIX_RECIPE, {93}},
        {6, Rule::FirstPresent, &SITE_PREFIX_STOCK, {5}},
        {7, Rule::SiteByWord, nullptr, {9, 7}},
        {9, Rule::PrefixAtLeast, &SITE_PREFIX_VIDEO, {10, 12}},
        {12, Rule::PrefixAtLeast, &SITE_PREFIX_NEWS, {28, 7}},
        {13, Rule::PrefixAtLeast, &SITE_PREFIX_MUSIC, {29, 12}},
        {41, Rule::FirstPresent, &SITE_PREFIX_AUDIO, {12}},
    };
    return rows;
}

const std::vector<IntentionRow> &engine7Rows()
{
    static const std::vector<IntentionRow> rows = {
        {4, Rule::FirstPresent, &SITE_PREFIX_RECIPE, {93}},
        {5, Rule::FirstPresent, &SITE_PREFIX_SOFTWARE, {107}},
        {6, Rule::FirstPresent, &SITE_PREFIX_STOCK, {5, 4}},
        {9, Rule::FirstPresent, &SITE_PREFIX_VIDEO, {5, 11, 12}},
        {12, Rule::FirstPresent, &SITE_PREFIX_NEWS, {7}},
        {13, Rule::AllJoined, &SITE_PREFIX_MUSIC, {29, 12, 36, 30, 41}},
        {14, Rule::FirstPresent, &SEARCH_PREFIX_BAIDU, {46}, kWeatherPhrase},
        {15, Rule::FirstPresent, &SITE_PREFIX_MAP, {46, 58, 61}},
        {26, Rule::FirstPresent, &SITE_PREFIX_SOFTWARE, {28, 105}},
        {28, Rule::FirstPresent, &SITE_PREFIX_TV, {107}},
        {30, Rule::BothRequired, &SEARCH_PREFIX_BAIDU, {101, 102}, kExchangePhrase},
        {33, Rule::FirstPresent, &SITE_PREFIX_SHOPPING, {111, 28, 116}},
        {39, Rule::FirstPresent, &SITE_PREFIX_AUDIO, {5, 30, 28}},
    };
    return rows;
}

// Engine 3's web search: the site named by the word, exactly as spoken (case-sensitive).
const QString &siteForWord(const std::string &word)
{
    static const std::pair<const char *, const QString *> sites[] = {
        {"taobao", &SITE_PREFIX_SHOPPING}, {"google", &SEARCH_PREFIX_GOOGLE}, {"baidu", &SEARCH_PREFIX_BAIDU},
        {"bing", &SEARCH_PREFIX_BING},     {"sougou", &SITE_PREFIX_SOGOU},    {"360", &SITE_PREFIX_360},
    };
    for (const auto &site : sites)
        if (word == site.first)
            return *site.second;
    return SEARCH_PREFIX_BAIDU;
}

std::string trimmed(const std::string &text)
{
    const char *blank = " \t\n\v\f\r";
    const size_t first = text.find_first_not_of(blank);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blank) - first + 1);
}

// The spoken text goes into the address escaped, so "&", "+", "#" or "%" in it stay part of
// the query instead of starting a new key, turning into a blank or ending the query.
QString addressOf(const QString &prefix, const std::string &text)
{
    return prefix + percentEncodedValue(QByteArray::fromStdString(text));
}

bool runRow(const IntentionRow &row, const std::vector<NluIntentionSlot> &intentSlots, const UrlOpener &opener)
{
    std::string text;
    QString prefix = row.prefix ? *row.prefix : QString();
    switch (row.rule) {
    case Rule::FirstPresent:
    case Rule::PrefixAtLeast: {
        bool found = false;
        for (uint16_t key : row.keys)
            if ((found = FindSlot(intentSlots, key, text)))
                break;
        if (!found && row.rule == Rule::FirstPresent)
            return false;
        break;
    }
    case Rule::BothRequired:
    case Rule::SiteByWord: {
        std::string first, second;
        if (!FindSlot(intentSlots, row.keys[0], first) || !FindSlot(intentSlots, row.keys[1], second))
            return false;
        if (row.rule == Rule::SiteByWord) {
            prefix = siteForWord(first);
            text = second;
        } else {
            text = first + ' ' + second;
        }
        break;
    }
    case Rule::AllJoined: {
        for (uint16_t key : row.keys) {
            std::string part;
            if (FindSlot(intentSlots, key, part) && !part.empty())
                text += part + ' ';
        }
        text = trimmed(text);
        if (text.empty())
            return false;
        break;
    }
    }
    text += row.phrase;
    return NluOpenUrl(addressOf(prefix, text).toStdString(), opener);
}

// The record as the log may hold it: the sentence and the slot texts are what the user said,
// so only their sizes and the slot keys.
void logRecord(const NLU_INTENTIONS_ &intentions)
{
    QString slotList;
    for (const NluIntentionSlot &slot : intentions.intentSlots)
        slotList += QStringLiteral(" %1(%2 bytes)").arg(slot.key).arg(slot.value.size());
    qDebug().noquote() << QStringLiteral("intention: domain %1, engine %2, sentence of %3 bytes, slots:%4")
                              .arg(unsigned(intentions.domain), 2, 16, QLatin1Char('0'))
                              .arg(unsigned(intentions.engine))
                              .arg(intentions.sentence.size())
                              .arg(slotList.isEmpty() ? QStringLiteral(" none") : slotList);
}
} // namespace

bool FindSlot(const std::vector<NluIntentionSlot> &intentSlots, uint16_t key, std::string &text)
{
    for (const NluIntentionSlot &slot : intentSlots) {
        if (slot.key == key) {
            text = slot.value;
            return true;
        }
    }
    return false;
}

bool NluOpenUrl(const std::string &text, const UrlOpener &opener)
{
    const QUrl url(QString::fromUtf8(text.data(), int(text.size())), QUrl::TolerantMode);
    // The ready address comes from the server: never a file, a script or another handler.
    if (!isWebAddress(url)) {
        qWarning() << "intention: not a web address, nothing opened; scheme" << schemeForLog(url.scheme());
        return false;
    }
    return opener && opener(url);
}

bool ExecuteIntention(const NLU_INTENTIONS_ &intentions, const UrlOpener &opener)
{
    logRecord(intentions);

    std::string ready;
    if (intentions.domain != 7 && FindSlot(intentions.intentSlots, 6, ready))
        return NluOpenUrl(ready, opener);

    const std::vector<IntentionRow> *rows = nullptr;
    if (intentions.engine == 3) {
        rows = &engine3Rows();
    } else if (intentions.engine == 7) {
        rows = &engine7Rows();
    } else {
        return false;
    }
    for (const IntentionRow &row : *rows)
        if (row.domain == intentions.domain)
            return runRow(row, intentions.intentSlots, opener);
    return false;
}
