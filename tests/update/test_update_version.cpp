// Proves the version comparison of the update check (exactly three decimal parts, compared as numbers from the left) and the answer it makes of a manifest.

#include "update/update_check.h"

#include <QtTest>

// Checks the decision whether an update is offered, first the bare comparison of two version
// strings and then the whole path from manifest body to answer. Both tables measure against the
// fixed installed version 4.0.18, so a row's outcome depends on its own input alone. The second
// test goes through the real manifest reader, so a change in how bodies are parsed can fail it
// too.
class TestUpdateVersion : public QObject {
    Q_OBJECT
private slots:
    void newer_data()
    {
        QTest::addColumn<QString>("latest");
        QTest::addColumn<bool>("newer");
        QTest::newRow("4.0.19") << "4.0.19" << true;
        QTest::newRow("4.1.0") << "4.1.0" << true;
        QTest::newRow("5.0.0") << "5.0.0" << true;
        QTest::newRow("4.0.18") << "4.0.18" << false;
        // The first differing part from the left decides: 3 is below 4, so the larger 9 and 99 no
        // longer count.
        QTest::newRow("3.9.99") << "3.9.99" << false;
        QTest::newRow("4.0") << "4.0" << false;
        QTest::newRow("4.0.18.1") << "4.0.18.1" << false;
        QTest::newRow("4.x.19") << "4.x.19" << false;
        // Leading zeros do not matter, as 018 equals 18 and is therefore not newer, while 0100 in
        // the next row is 100 and is.
        QTest::newRow("4.0.018") << "4.0.018" << false;
        QTest::newRow("4.0.0100") << "4.0.0100" << true;
        QTest::newRow("empty part") << "4..19" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("signed part") << "4.0.+19" << false;
        QTest::newRow("spaced part") << "4.0. 19" << false;
        // A part too large for a number makes the version invalid instead of wrapping around or
        // counting as very new.
        QTest::newRow("huge part") << "4.0.99999999999999999999999" << false;
    }
    void newer()
    {
        QFETCH(QString, latest);
        QFETCH(bool, newer);
        QCOMPARE(isNewerVersion(latest, QStringLiteral("4.0.18")), newer);
    }

    void answer_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("checkSuccess");
        QTest::addColumn<int>("needUpdate");
        QTest::addColumn<bool>("mandatory");
        QTest::newRow("newer") << QByteArray(R"({"latestVersion":"4.0.19"})") << 1 << 1 << false;
        QTest::newRow("newer, mandatory") << QByteArray(R"({"latestVersion":"4.1.0","mandatory":true})") << 1 << 1
                                          << true;
        // The mandatory flag is passed on only together with a newer version; here 4.0.18 equals
        // the installed one, so it is dropped.
        QTest::newRow("same, mandatory") << QByteArray(R"({"latestVersion":"4.0.18","mandatory":true})") << 1 << 0
                                         << false;
        QTest::newRow("no version, mandatory") << QByteArray(R"({"mandatory":true})") << 1 << 0 << false;
        // An empty object or array counts as a failed check, while [1] below succeeds without
        // offering an update.
        QTest::newRow("{}") << QByteArray("{}") << 0 << 0 << false;
        QTest::newRow("[]") << QByteArray("[]") << 0 << 0 << false;
        QTest::newRow("[1]") << QByteArray("[1]") << 1 << 0 << false;
        QTest::newRow("not JSON") << QByteArray("oops") << 0 << 0 << false;
        QTest::newRow("empty body") << QByteArray() << 0 << 0 << false;
    }
    void answer()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, checkSuccess);
        QFETCH(int, needUpdate);
        QFETCH(bool, mandatory);
        const UpdateCheckAnswer expected{checkSuccess, needUpdate, mandatory};
        QVERIFY(updateCheckAnswer(readUpdateManifest(body), QStringLiteral("4.0.18")) == expected);
    }
};

QTEST_APPLESS_MAIN(TestUpdateVersion)
#include "test_update_version.moc"
