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
        if (o.contains(QLatin1String("trans")))
            text += o.value(QLatin1String("trans")).toObject().value(QLatin1String("transResult")).toString()
                + QLatin1Char('\n');
        text += QLatin1Char('\n');
    }
    return text.toUtf8();
}
