/*
 * Works out names, filters and text for downloads and exports from what the page passes in, using
 * string work alone, with no file touched. One group reads a suffix out of an address and picks a
 * dialog filter for it; the other cleans a proposed name and suffix through lastPiece and then
 * cut. The cleaning comes before the cutting, so the length limits count just the characters that
 * stay.
 */
#include "web/download_rules.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

QString downloadSuffix(const QString &url)
{
    const QString lastSegment = QUrl(url).path().section(QLatin1Char('/'), -1);
    const QString fromPath = QFileInfo(lastSegment).suffix();
    if (!fromPath.isEmpty())
        return fromPath;
    const QStringList pieces =
        QFileInfo(url).suffix().split(QRegularExpression(QStringLiteral("[?=&]")), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QString() : pieces.first();
}

QString downloadFilter(const QString &suffix)
{
    static const struct {
        const char *prefix;
        const char *kind;
    } KINDS[] = {{"doc", "Doc"}, {"ppt", "PowerPoint"}, {"xls", "Excel"}, {"pdf", "PDF"}, {"zip", "Zip"}};
    for (const auto &k : KINDS)
        if (suffix.startsWith(QLatin1String(k.prefix)))
            return QStringLiteral("%1(*.%2)").arg(QLatin1String(k.kind), suffix);
    return QStringLiteral("All files (*.*)");
}

QByteArray meetingExportText(const QJsonArray &records, const QString &speaker)
{
    QString text;
    for (const QJsonValue &record : records) {
        if (!record.isObject())
            continue;
        const QJsonObject o = record.toObject();
        text += speaker + o.value(QLatin1String("spkid")).toString() + QStringLiteral(":\n");
        text += o.value(QLatin1String("result")).toString() + QLatin1Char('\n');
        // A "trans" that is not an object, or has no text, still adds its line, left empty.
        if (o.contains(QLatin1String("trans")))
            text += o.value(QLatin1String("trans")).toObject().value(QLatin1String("transResult")).toString()
                + QLatin1Char('\n');
        text += QLatin1Char('\n');
    }
    return text.toUtf8();
}

namespace {
constexpr int MAX_NAME = 120;
constexpr int MAX_SUFFIX = 16;

QString lastPiece(const QString &text)
{
    QString clean;
    clean.reserve(qMin(text.size(), 4 * MAX_NAME));
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        // These characters go before the split and the trimming, so one placed in front of a
        // leading dot cannot keep that dot in the name.
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            continue;
        clean += c;
    }
    const QStringList pieces = clean.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
    QString piece = pieces.isEmpty() ? QString() : pieces.last();
    int start = 0;
    while (start < piece.size() && (piece.at(start) == QLatin1Char('.') || piece.at(start).isSpace()))
        ++start;
    return piece.mid(start);
}

// At most `length` characters, never half a surrogate pair.
QString cut(const QString &text, int length)
{
    if (text.size() <= length)
        return text;
    QString head = text.left(length);
    if (!head.isEmpty() && head.at(head.size() - 1).isHighSurrogate())
        head.chop(1);
    return head;
}
} // namespace

QString safeDownloadSuffix(const QString &suffix) { return cut(lastPiece(suffix), MAX_SUFFIX); }

QString safeDownloadName(const QString &name, const QString &suffix)
{
    const QString tail = safeDownloadSuffix(suffix);
    QString base = lastPiece(name);
    if (base.isEmpty())
        base = QStringLiteral("download");
    if (tail.isEmpty())
        return cut(base, MAX_NAME);
    // The suffix is kept whole and the base gives way: with "docx" the base has 120 - 1 - 4 = 115
    // characters.
    return cut(base, MAX_NAME - 1 - tail.size()) + QLatin1Char('.') + tail;
}
