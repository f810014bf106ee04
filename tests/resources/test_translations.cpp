// Every tr() text of the program (lupdate over app/) is finished, non-empty and keeps its placeholders in all eleven interface catalogs, every catalog is embedded, and an installed font shows every character of each.
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <fontconfig/fontconfig.h>

#include <memory>

namespace {
// Holds the interface catalogs against three things: the texts lupdate finds in the sources, the
// characters installed fonts can draw, and the compiled files in the program's resources. The
// first two tests read the .ts files through readCatalog() and need VELOR_SOURCE_DIR; the third
// looks at the embedded .qm files alone. Problems are gathered in a list and reported together, so
// one run shows what is wrong in all languages.
const QStringList kLanguages{"en", "id", "ru", "th", "tr", "vi", "ja", "ko", "ms", "pt", "zh"};

// A finished text has no type attribute in the .ts file, so an empty type means finished.
struct Entry {
    QString translation;
    QString type; // "", "unfinished", "vanished", "obsolete"
};
// (context, source) -> entry
using Catalog = QHash<QPair<QString, QString>, Entry>;

// Streams through the XML and remembers the last context name and source text, relying on both
// coming before their translation. On a parse error it returns false, but entries read up to there
// stay in the catalog.
bool readCatalog(const QString &path, Catalog *catalog, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + ": " + file.errorString();
        return false;
    }
    QXmlStreamReader xml(&file);
    QString context, source;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name"))
            context = xml.readElementText();
        else if (xml.name() == QLatin1String("source"))
            source = xml.readElementText();
        else if (xml.name() == QLatin1String("translation")) {
            Entry e;
            e.type = xml.attributes().value("type").toString();
            // Plural translations sit in child elements; their texts are joined here, where the
            // default mode would raise an error.
            e.translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            // The same source in two contexts gives two entries; the same pair met twice keeps the
            // later one.
            catalog->insert({context, source}, e);
        }
    }
    // atEnd() also turns true on an error, so a broken file ends the loop just like a complete
    // one.
    if (xml.hasError()) {
        *error = path + ": " + xml.errorString();
        return false;
    }
    return true;
}

// Sorted, so a translation may reorder its markers: "%2 of %1" and "%1 of %2" both give %1, %2.
// Repeats are kept, so losing one of two %1 shows up, and %L1 differs from %1.
QStringList placeholders(const QString &text)
{
    static const QRegularExpression marker(QStringLiteral("%L?\\d{1,2}|%n"));
    QStringList found;
    auto it = marker.globalMatch(text);
    while (it.hasNext())
        found << it.next().captured();
    found.sort();
    return found;
}
} // namespace

class TestTranslations : public QObject {
    Q_OBJECT
private slots:
    void everyTextIsTranslatedEverywhere()
    {
        const QString source = qEnvironmentVariable("VELOR_SOURCE_DIR");
        QVERIFY2(!source.isEmpty(), "VELOR_SOURCE_DIR is not set");
        QString lupdate = QStandardPaths::findExecutable("lupdate");
        if (lupdate.isEmpty())
            lupdate = QStandardPaths::findExecutable("lupdate-qt5");
        QVERIFY2(!lupdate.isEmpty(), "lupdate is missing (qttools5-dev-tools)");

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString texts = dir.filePath("texts.ts");
        QProcess run;
        run.setWorkingDirectory(source);
        // Run from the source folder because "app" is relative; the output goes to the temporary
        // folder, leaving the checked-in catalogs alone. Only its keys are used later, as its own
        // entries have no translations.
        run.start(lupdate, {"-silent", "-no-obsolete", "-locations", "none", "app", "-ts", texts});
        QVERIFY(run.waitForFinished(120000));
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, run.readAllStandardError().constData());

        Catalog program;
        QString error;
        QVERIFY2(readCatalog(texts, &program, &error), qPrintable(error));
        // An almost empty scan would let the comparison below pass without comparing anything.
        QVERIFY2(program.size() > 20, "lupdate found too few texts in app/");

        QStringList problems;
        for (const QString &lang : kLanguages) {
            const QString path = source + "/app/resources/translations/pomrel_" + lang + ".ts";
            Catalog catalog;
            if (!readCatalog(path, &catalog, &error)) {
                problems << error;
                continue;
            }
            for (auto it = program.cbegin(); it != program.cend(); ++it) {
                const QString where = QStringLiteral("%1: [%2] \"%3\"").arg(lang, it.key().first, it.key().second);
                const auto found = catalog.constFind(it.key());
                // The end test must come first, as the later branches dereference the iterator; a
                // text is reported for its first problem only.
                if (found == catalog.cend())
                    problems << where + " is missing";
                else if (!found->type.isEmpty())
                    problems << where + " is " + found->type;
                else if (found->translation.trimmed().isEmpty())
                    problems << where + " has an empty translation";
                else if (placeholders(found->translation) != placeholders(it.key().second))
                    problems << where + " changes the placeholders: \"" + found->translation + "\"";
            }
        }
        QVERIFY2(problems.isEmpty(),
                 qPrintable("Run scripts/update-translations and translate:\n" + problems.join('\n')));
    }

    // The tray menu and the toasts show the translations with the desktop's fonts: for each
    // catalog one installed font must hold every character it uses, or the user sees boxes.
    void aFontShowsEveryCatalog()
    {
        const QString source = qEnvironmentVariable("VELOR_SOURCE_DIR");
        QVERIFY2(!source.isEmpty(), "VELOR_SOURCE_DIR is not set");
        QVERIFY(FcInit());
        // The empty pattern matches all fonts, and the object set limits the result to family and
        // character set. Both can be freed once the list is built; the list itself belongs to the
        // unique_ptr.
        const std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(
            [] {
                FcPattern *any = FcPatternCreate();
                FcObjectSet *fields = FcObjectSetBuild(FC_FAMILY, FC_CHARSET, nullptr);
                FcFontSet *set = FcFontList(nullptr, any, fields);
                FcObjectSetDestroy(fields);
                FcPatternDestroy(any);
                return set;
            }(),
            FcFontSetDestroy);
        QVERIFY2(fonts && fonts->nfont > 0, "fontconfig lists no font");

        QStringList problems;
        for (const QString &lang : kLanguages) {
            Catalog catalog;
            QString error;
            QVERIFY2(readCatalog(source + "/app/resources/translations/pomrel_" + lang + ".ts", &catalog, &error),
                     qPrintable(error));
            const std::unique_ptr<FcCharSet, decltype(&FcCharSetDestroy)> used(FcCharSetCreate(), FcCharSetDestroy);
            for (const Entry &entry : qAsConst(catalog)) {
                // Whole code points, so a character outside the basic plane counts once and not as
                // two surrogates; the set also ignores repeats.
                for (const uint c : entry.translation.toUcs4()) {
                    // Line breaks and the like are laid out, not drawn.
                    if (QChar::isSpace(c) && c != ' ')
                        continue;
                    FcCharSetAddChar(used.get(), c);
                }
            }
            QString best;
            // Starts at the largest value, so the first font with a character set replaces it. If
            // no font has one, it stays non-zero and the language is reported with "none".
            FcChar32 bestMissing = ~FcChar32(0);
            for (int i = 0; i < fonts->nfont; ++i) {
                FcCharSet *has = nullptr;
                FcChar8 *family = nullptr;
                if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch)
                    continue;
                // Counts the used characters the font lacks: with gaps of 3, 0 and 0 the second
                // font wins, since a tie does not replace it.
                const FcChar32 missing = FcCharSetSubtractCount(used.get(), has);
                if (missing < bestMissing) {
                    bestMissing = missing;
                    FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family);
                    best = QString::fromUtf8(reinterpret_cast<const char *>(family));
                }
            }
            if (bestMissing != 0)
                problems << QStringLiteral("%1: no installed font holds every character; the closest, %2, lacks %3")
                                .arg(lang, best.isEmpty() ? QStringLiteral("none") : best)
                                .arg(bestMissing);
        }
        QVERIFY2(problems.isEmpty(), qPrintable("Add the fonts to scripts/packages.txt:\n" + problems.join('\n')));
    }

    void everyCatalogIsEmbedded()
    {
        // Resources linked in from a static library may be left out unless something refers to
        // them; this call does, and its argument must match the resource file's base name.
        Q_INIT_RESOURCE(translations);
        for (const QString &lang : kLanguages)
            QVERIFY2(QFile::exists(":/res/translations/pomrel_" + lang + ".qm"), qPrintable(lang));
    }
};

// No display is needed, as fontconfig is asked directly and no window is created.
QTEST_GUILESS_MAIN(TestTranslations)
#include "test_translations.moc"
