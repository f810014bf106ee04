// Proves the manifest is read with its defaults, release files keep their listed sizes, and an address maps to a target inside the install folder or is refused.

#include "update/install_target.h"
#include "update/update_manifest.h"

#include <QtTest>

// Runs table-driven checks over the update manifest, from raw bytes to the place where a listed
// file would be installed. One pair of slots parses a body and compares each field with its row,
// another slot turns a hand-built manifest into release files, and the last pair maps single
// addresses to install targets. Qt Test calls the slot ending in _data first and then runs the
// slot of the same name once per row. The slots share no state, so they do not depend on their
// order.
class TestUpdateManifest : public QObject {
    Q_OBJECT
private slots:
    void reading_data();
    void reading();
    void releaseFilesPairSizesBeforeFiltering();
    void installTarget_data();
    void installTarget();
};

void TestUpdateManifest::reading_data()
{
    // Each row must stream its values in the order of these columns, and QFETCH later finds them
    // by the same name and type. The form travels as an int, so the enum needs no meta-type
    // declaration.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("form");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("mandatory");
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QList<qint64>>("sizes");

    QTest::newRow("full") << QByteArray(R"({"latestVersion":"4.0.19","changelog":"a\nb","mandatory":true,)"
                                        R"("downloadUrl":["https://h/p/a","x"],"fileSize":[12,3]})")
                          << int(ManifestReading::Object) << false << "4.0.19" << true
                          << QStringList{"https://h/p/a", "x"} << QList<qint64>{12, 3};
    // A valid object without the known keys is not empty: it counts as read, and each field falls
    // back to its default.
    QTest::newRow("missing keys") << QByteArray(R"({"other":1})") << int(ManifestReading::Object) << false << ""
                                  << false << QStringList{} << QList<qint64>{};
    // Entries of a wrong type keep their place instead of being dropped, so address and size
    // indexes still match. The number 4 is no version string, the text "7" is no size, and
    // negative, fractional or oversized numbers become 0; only 9 survives, still at index 4.
    QTest::newRow("entries of other types")
        << QByteArray(R"({"latestVersion":4,"downloadUrl":[1,null,"https://h/p/b"],"fileSize":["7",-5,2.5,1e300,9]})")
        << int(ManifestReading::Object) << false << "" << false << QStringList{"", "", "https://h/p/b"}
        << QList<qint64>{0, 0, 0, 0, 9};
    QTest::newRow("empty object") << QByteArray("{}") << int(ManifestReading::Object) << true << "" << false
                                  << QStringList{} << QList<qint64>{};
    QTest::newRow("empty array") << QByteArray("[]") << int(ManifestReading::Array) << true << "" << false
                                 << QStringList{} << QList<qint64>{};
    // An array with content is reported as not empty although no field can be read from it; the
    // update answer tells [1] from [] by this.
    QTest::newRow("array") << QByteArray("[1]") << int(ManifestReading::Array) << false << "" << false
                           << QStringList{} << QList<qint64>{};
    QTest::newRow("not json") << QByteArray("<html>404</html>") << int(ManifestReading::NotJson) << true << ""
                              << false << QStringList{} << QList<qint64>{};
    // A body cut off in the middle yields no partial version: the result is the same as for text
    // that was never JSON.
    QTest::newRow("cut off") << QByteArray(R"({"latestVersion":"4.0)") << int(ManifestReading::NotJson) << true
                             << "" << false << QStringList{} << QList<qint64>{};
}

void TestUpdateManifest::reading()
{
    QFETCH(QByteArray, body);
    QFETCH(int, form);
    QFETCH(bool, empty);
    QFETCH(QString, version);
    QFETCH(bool, mandatory);
    QFETCH(QStringList, urls);
    QFETCH(QList<qint64>, sizes);
    const ManifestReading reading = readUpdateManifest(body);
    QCOMPARE(int(reading.form), form);
    QCOMPARE(reading.empty, empty);
    QCOMPARE(reading.manifest.latestVersion, version);
    QCOMPARE(reading.manifest.mandatory, mandatory);
    QCOMPARE(reading.manifest.downloadUrl, urls);
    QCOMPARE(reading.manifest.fileSize, sizes);
    // An error text must be there exactly when the body is not JSON; an empty object or array
    // carries none.
    QCOMPARE(reading.error.isEmpty(), reading.form != ManifestReading::NotJson);
}

void TestUpdateManifest::releaseFilesPairSizesBeforeFiltering()
{
    UpdateManifest manifest;
    manifest.downloadUrl = QStringList{"http://h/p/a", "HTTPS://h/p/b", "", "https://h/p/c", "https://h/p/d", "https://h/p/e"};
    manifest.fileSize = QList<qint64>{1, 2, 3, 40, 0};
    const QList<ReleaseFile> files = releaseFiles(manifest);
    QCOMPARE(files.size(), 3);
    QCOMPARE(files.at(0).url, QStringLiteral("https://h/p/c"));
    QCOMPARE(files.at(0).expectedSize, 40);
    QCOMPARE(files.at(1).expectedSize, 0); // listed as 0: unknown
    QCOMPARE(files.at(2).expectedSize, 0); // not listed
}

void TestUpdateManifest::installTarget_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("path");

    const int top = InstallTarget::TopLevel, sub = InstallTarget::SubFolder, skip = InstallTarget::Skipped,
              refused = InstallTarget::Refused;
    // The first folder of the address, here pomrel, is the release folder and does not appear in
    // the target path.
    QTest::newRow("top level") << "https://h/pomrel/setup.exe" << top << "setup.exe";
    QTest::newRow("sub-folders") << "https://h/pomrel/plugins/platforms/qwindows.dll" << sub
                                 << "plugins/platforms/qwindows.dll";
    // A folder name of one character leads to Skipped, not Refused, while the two-character ab in
    // the next row is accepted.
    QTest::newRow("short sub-folder") << "https://h/pomrel/x/readme.txt" << skip << "";
    QTest::newRow("empty pieces left out") << "https://h:8443/pomrel//ab//c.txt" << sub << "ab/c.txt";
    QTest::newRow("query stays in the name") << "https://h/pomrel/setup.exe?v=2" << top << "setup.exe?v=2";
    // The file name is not decoded, so %20 stays in it as three characters, whereas the folder in
    // the next row is decoded to "my lib".
    QTest::newRow("encoded name kept as text") << "https://h/pomrel/a%20b.txt" << top << "a%20b.txt";
    QTest::newRow("decoded folder") << "https://h/pomrel/my%20lib/x.so" << sub << "my lib/x.so";
    QTest::newRow("encoded dot-dot") << "https://h/pomrel/%2E%2E/%2E%2E/evil.txt" << refused << "";
    QTest::newRow("plain dot-dot") << "https://h/pomrel/a/../../evil.txt" << refused << "";
    // Decoding turns this one piece into ab/../../etc, so checking pieces only before decoding
    // would miss the separators.
    QTest::newRow("encoded slash") << "https://h/pomrel/ab%2F..%2F..%2Fetc/evil.txt" << refused << "";
    QTest::newRow("encoded slash in a top-level name") << "https://h/pomrel/a%2F..%2F..%2F..%2Fevil2.sh" << refused << "";
    QTest::newRow("encoded slash in a sub-folder name") << "https://h/pomrel/lib/sub/a%2Fb.so" << refused << "";
    QTest::newRow("encoded backslash in a top-level name") << "https://h/pomrel/a%5C..%5Cb.sh" << refused << "";
    // The release folder is checked too, even though it never becomes part of the target path.
    QTest::newRow("encoded slash in the release folder") << "https://h/pom%2Frel/setup.exe" << refused << "";
    QTest::newRow("dot-dot name") << "https://h/pomrel/.." << refused << "";
    QTest::newRow("dot name") << "https://h/pomrel/." << refused << "";
    // A trailing slash leaves nothing after the last separator, so there is no file name to
    // install.
    QTest::newRow("empty name") << "https://h/pomrel/dir/" << refused << "";
    QTest::newRow("backslash name") << "https://h/pomrel/..\\..\\evil" << refused << "";
    QTest::newRow("NUL in a folder") << "https://h/pomrel/ab%00c/x.txt" << refused << "";
    QTest::newRow("backslash in a folder") << "https://h/pomrel/ab%5C..%5C/x.txt" << refused << "";
    // The updater's own staging folder may not be the target of a listed file.
    QTest::newRow("the staging folder") << "https://h/pomrel/.VelorTrelvinUpdater-staging/ab/x" << refused << "";
    QTest::newRow("not https") << "http://h/pomrel/setup.exe" << refused << "";
    QTest::newRow("no host") << "https:setup.exe" << refused << "";
}

void TestUpdateManifest::installTarget()
{
    QFETCH(QString, address);
    QFETCH(int, kind);
    QFETCH(QString, path);
    const InstallTarget target = installTargetOf(address);
    QCOMPARE(int(target.kind), kind);
    QCOMPARE(target.relativePath, path);
    // Accepted targets must also pass the separate containment check. Skipped as well as refused
    // ones must give a reason and, by their rows, an empty path.
    if (kind == InstallTarget::TopLevel || kind == InstallTarget::SubFolder)
        QVERIFY(isContainedRelativePath(target.relativePath));
    else
        QVERIFY(!target.reason.isEmpty());
}

QTEST_GUILESS_MAIN(TestUpdateManifest)
#include "test_update_manifest.moc"
