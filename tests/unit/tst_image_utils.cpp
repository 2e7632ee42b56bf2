#include "platform/app_paths.h"
#include "test_env.h"
#include "utils/image_utils.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace tst_image_utils {

class TstImageUtils : public QObject {
    Q_OBJECT
private slots:
    void savesUnderDocumentsAndReplaces();
    void keepsBytesUnchanged_data();
    void keepsBytesUnchanged();
    void refusesNamesThatLeaveTheFolder_data();
    void refusesNamesThatLeaveTheFolder();
};

static QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TstImageUtils::savesUnderDocumentsAndReplaces()
{
    TestEnv env;
    const QString folder = AppPaths::documents() + QStringLiteral("/items");
    QVERIFY(!QDir(folder).exists());

    const auto path = ImageUtils::saveLocally("first", QStringLiteral("items"),
                                              QStringLiteral("item_1700000000000"));
    QVERIFY(path.has_value());
    QCOMPARE(*path, folder + QStringLiteral("/item_1700000000000.jpg"));
    QCOMPARE(readAll(*path), QByteArray("first"));

    const auto again = ImageUtils::saveLocally("second", QStringLiteral("items"),
                                               QStringLiteral("item_1700000000000"));
    QCOMPARE(again, path);
    QCOMPARE(readAll(*path), QByteArray("second"));
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
}

void TstImageUtils::keepsBytesUnchanged_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("png header") << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10);
    QTest::newRow("binary") << QByteArray(4096, '\xff');
}

void TstImageUtils::keepsBytesUnchanged()
{
    TestEnv env;
    QFETCH(QByteArray, bytes);
    QCOMPARE(ImageUtils::compressBytes(bytes), bytes);
    // A PNG stays PNG under the .jpg name: no conversion on the way to disk.
    const auto path = ImageUtils::saveLocally(ImageUtils::compressBytes(bytes),
                                              QStringLiteral("profile"), QStringLiteral("signature"));
    QVERIFY(path.has_value());
    QCOMPARE(readAll(*path), bytes);
}

void TstImageUtils::refusesNamesThatLeaveTheFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::newRow("parent in name") << QStringLiteral("items") << QStringLiteral("../../evil");
    QTest::newRow("dot dot name") << QStringLiteral("items") << QStringLiteral("..");
    QTest::newRow("backslash") << QStringLiteral("items") << QStringLiteral("a\\b");
    QTest::newRow("empty name") << QStringLiteral("items") << QString();
    QTest::newRow("parent folder") << QStringLiteral("../outside") << QStringLiteral("x");
    QTest::newRow("absolute folder") << QStringLiteral("/tmp") << QStringLiteral("x");
}

void TstImageUtils::refusesNamesThatLeaveTheFolder()
{
    TestEnv env;
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error saving image locally: ")));
    QCOMPARE(ImageUtils::saveLocally("x", folder, name), std::optional<QString>());
}

TAMRIVO_TEST_GUILESS_MAIN(TstImageUtils)
} // namespace tst_image_utils
#include "tst_image_utils.moc"
