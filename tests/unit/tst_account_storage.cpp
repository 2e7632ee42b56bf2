/*
 * Checks how AccountStorage keeps each account's files in a folder of its own, and how a guest's
 * files move to an account on sign-in. The tests switch accounts with AccountScope::setUid(),
 * where an empty id means the guest, then compare what AccountStorage returns with the raw bytes
 * on disk. The helpers below read and write those files directly, so a check does not depend on
 * the code it tests. The database tests also go through DatabaseHelper, whose open connection has
 * to follow the account.
 */
#include "platform/account_scope.h"
#include "services/storage/account_storage.h"
#include "services/storage/database_helper.h"
#include "test_env.h"
#include "test_main.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QtTest>

using Getter = std::function<std::optional<QString>()>;
// Registered with the meta-type system so that a data table can hold the function in a column and
// QFETCH can take it out again.
Q_DECLARE_METATYPE(Getter)
using Operation = std::function<void()>;
Q_DECLARE_METATYPE(Operation)

namespace tst_account_storage {

namespace {

// Only builds the path; the folder need not exist, which some tests check for.
QString accountsDir(const TestEnv &env)
{
    return QDir(env.root()).filePath(QStringLiteral("support/accounts"));
}

// The account is "guest" or a uid: fileIn(env, "uid-1", "items.json") gives
// <root>/support/accounts/uid-1/items.json.
QString fileIn(const TestEnv &env, const QString &account, const QString &name)
{
    return QDir(accountsDir(env)).filePath(account + QLatin1Char('/') + name);
}

// Creates the account's folder when needed, so a test can lay out files for an account that has
// never been used. WriteOnly truncates, so the file holds exactly these bytes afterwards.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A file that cannot be opened gives "<missing>" and not empty bytes, so a comparison tells a
// missing file from a 0-byte one.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

// Every file below the root, relative, sorted.
QStringList allFiles(const QString &root)
{
    QStringList out;
    // Folders are listed too, so a before and after comparison also notices a newly created empty
    // folder. The iterator promises no order, hence the sort below.
    QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(QDir(root).relativeFilePath(it.next()));
    out.sort();
    return out;
}

// The files migrateGuestToUid() hands over. The order matters: its returned list is compared with
// this one, less the files the account already had.
const QStringList kCopied = {QStringLiteral("customers.json"),      QStringLiteral("items.json"),
                             QStringLiteral("shop_profile.json"),   QStringLiteral("default_print_format.txt"),
                             QStringLiteral("invoice_database.db"), QStringLiteral("favorite_bill_types.json")};
// Files the move leaves with the guest and does not create for the account.
const QStringList kNotCopied = {QStringLiteral("last_used_invoice_template.json"),
                                QStringLiteral("hindi_invoice_template.json")};

} // namespace

// Each _data() function fills the table for the test of the same name, which then runs once per
// row.
class TstAccountStorage : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void unwrittenFileReadsAsNothing_data();
    void unwrittenFileReadsAsNothing();
    void contentComesBackAsWritten_data();
    void contentComesBackAsWritten();
    void favoritesReadOnlyAListOfTexts_data();
    void favoritesReadOnlyAListOfTexts();
    void guestCopyWithoutUserOrGuestFolderChangesNothing_data();
    void guestCopyWithoutUserOrGuestFolderChangesNothing();
    void guestCopyFillsOnlyMissingOrEmptyFiles();
    void guestDatabaseIsClosedBeforeItIsCopied();
    void commitsLeftInTheLogMoveWithTheDatabase();
    void signOutReadsTheGuestFilesAgain();
    void leftoversOfStoppedWritesAreRemoved();
    void accountIdThatLeavesTheFolderIsRefused_data();
    void accountIdThatLeavesTheFolderIsRefused();

private:
    std::unique_ptr<TestEnv> m_env;
};

void TstAccountStorage::init()
{
    // Runs before each test and each data row, so none of them sees files written by another.
    m_env = std::make_unique<TestEnv>();
}

void TstAccountStorage::cleanup()
{
    // The database connection is dropped before the environment that holds its file goes away.
    DatabaseHelper::reset();
    m_env.reset();
}

// A leftover is the name of a known file, a dot and exactly six characters. The kept names each
// miss one part: ".bak" has three characters, "Ab12Cd7" has seven, "-journal" has no dot, and
// notes.txt is not a file of the storage.
void TstAccountStorage::leftoversOfStoppedWritesAreRemoved()
{
    // What a crash during writes leaves beside the files, and files that only look alike.
    const QStringList stale = {QStringLiteral("shop_profile.json.Ab12Cd"), QStringLiteral("items.json.x9Y8z7"),
                               QStringLiteral("invoice_database.db.QwErTy")};
    const QStringList kept = {QStringLiteral("shop_profile.json.bak"), QStringLiteral("notes.txt.Ab12Cd"),
                              QStringLiteral("invoice_database.db-journal"), QStringLiteral("shop_profile.json.Ab12Cd7")};
    for (const QString &name : stale + kept)
        writeBytes(fileIn(*m_env, QStringLiteral("guest"), name), "partial");
    writeBytes(fileIn(*m_env, QStringLiteral("guest"), QStringLiteral("shop_profile.json")), R"({"name":"Green Mart"})");

    // This is the test's first call into AccountStorage, and reading the profile alone must clear
    // the folder: the leftovers of items.json and the database are gone as well.
    QCOMPARE(AccountStorage::getProfileJson(), std::optional<QString>(QStringLiteral(R"({"name":"Green Mart"})")));
    for (const QString &name : stale)
        QVERIFY2(!QFileInfo::exists(fileIn(*m_env, QStringLiteral("guest"), name)), qPrintable(name));
    for (const QString &name : kept)
        QCOMPARE(readBytes(fileIn(*m_env, QStringLiteral("guest"), name)), QByteArray("partial"));
    // Later writes still land whole.
    AccountStorage::setProfileJson(QStringLiteral("{}"));
    QCOMPARE(AccountStorage::getProfileJson(), std::optional<QString>(QStringLiteral("{}")));
}

// Pairs each file name with the getter that reads it, so a new getter is covered by one more row.
void TstAccountStorage::unwrittenFileReadsAsNothing_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<Getter>("read");
    QTest::newRow("profile") << "shop_profile.json" << Getter(&AccountStorage::getProfileJson);
    QTest::newRow("default layout") << "default_print_format.txt" << Getter(&AccountStorage::getDefaultPrintFormat);
    QTest::newRow("last template") << "last_used_invoice_template.json"
                                   << Getter(&AccountStorage::getLastUsedInvoiceTemplate);
    QTest::newRow("hindi template") << "hindi_invoice_template.json"
                                    << Getter(&AccountStorage::getHindiInvoiceTemplate);
    QTest::newRow("legacy items") << "items.json" << Getter(&AccountStorage::getItemsJson);
    QTest::newRow("legacy customers") << "customers.json" << Getter(&AccountStorage::getCustomersJson);
    // The favourites come as a list, not as optional text, so this wrapper turns an empty list
    // into nothing and any other list into a text that fails the comparison.
    QTest::newRow("favourites") << "favorite_bill_types.json" << Getter([]() -> std::optional<QString> {
        if (!AccountStorage::getFavoriteBillTypes().isEmpty())
            return QStringLiteral("not empty");
        return std::nullopt;
    });
}

void TstAccountStorage::unwrittenFileReadsAsNothing()
{
    QFETCH(QString, file);
    QFETCH(Getter, read);
    // Not even the guest's folder exists yet, which proves that the empty file found at the end
    // came from the read.
    QVERIFY(!QFileInfo::exists(QDir(accountsDir(*m_env)).filePath(QStringLiteral("guest"))));
    QCOMPARE(read(), std::optional<QString>());
    // Reading leaves an empty file in the guest's folder.
    const QFileInfo left(fileIn(*m_env, QStringLiteral("guest"), file));
    QVERIFY(left.isFile());
    QCOMPARE(left.size(), 0);
}

// Each row gives a write, the getter to read it back, the file it lands in, the exact bytes
// expected there and the value the getter returns. Bytes and value are separate because they can
// differ: a 0-byte file reads as nothing.
void TstAccountStorage::contentComesBackAsWritten_data()
{
    QTest::addColumn<Operation>("write");
    QTest::addColumn<Getter>("read");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<std::optional<QString>>("expected");

    QTest::newRow("empty text reads as nothing")
        << Operation([] { AccountStorage::setProfileJson(QString()); }) << Getter(&AccountStorage::getProfileJson)
        << "shop_profile.json" << QByteArray() << std::optional<QString>();
    // Only a 0-byte file counts as nothing; two spaces are content and are not trimmed.
    QTest::newRow("spaces stay as they are")
        << Operation([] { AccountStorage::setProfileJson(QStringLiteral("  ")); })
        << Getter(&AccountStorage::getProfileJson) << "shop_profile.json" << QByteArray("  ")
        << std::optional<QString>(QStringLiteral("  "));
    QTest::newRow("layout key without line end")
        << Operation([] { AccountStorage::setDefaultPrintFormat(QStringLiteral("modern")); })
        << Getter(&AccountStorage::getDefaultPrintFormat) << "default_print_format.txt" << QByteArray("modern")
        << std::optional<QString>(QStringLiteral("modern"));
    // Were the file not truncated or replaced, the tail of the longer text would still follow the
    // "{}", and the byte comparison would show it.
    QTest::newRow("shorter text replaces a longer one")
        << Operation([] {
               AccountStorage::setLastUsedInvoiceTemplate(QStringLiteral("{\"businessName\":\"A long name\"}"));
               AccountStorage::setLastUsedInvoiceTemplate(QStringLiteral("{}"));
           })
        << Getter(&AccountStorage::getLastUsedInvoiceTemplate) << "last_used_invoice_template.json"
        << QByteArray("{}") << std::optional<QString>(QStringLiteral("{}"));
    QTest::newRow("utf-8 text")
        << Operation([] { AccountStorage::setHindiInvoiceTemplate(QStringLiteral("{\"n\":\"दुकान ₹\"}")); })
        << Getter(&AccountStorage::getHindiInvoiceTemplate) << "hindi_invoice_template.json"
        << QStringLiteral("{\"n\":\"दुकान ₹\"}").toUtf8() << std::optional<QString>(QStringLiteral("{\"n\":\"दुकान ₹\"}"));
    // The items are first put there with writeJson(). setItemsJson() without a text then leaves
    // the file in place with 0 bytes, so it reads as nothing.
    QTest::newRow("legacy items emptied")
        << Operation([] {
               AccountStorage::writeJson(QStringLiteral("items.json"), QStringLiteral("[{\"id\":\"1\"}]"));
               AccountStorage::setItemsJson();
           })
        << Getter(&AccountStorage::getItemsJson) << "items.json" << QByteArray() << std::optional<QString>();
    QTest::newRow("legacy customers emptied")
        << Operation([] {
               AccountStorage::writeJson(QStringLiteral("customers.json"), QStringLiteral("[{\"id\":\"1\"}]"));
               AccountStorage::setCustomersJson();
           })
        << Getter(&AccountStorage::getCustomersJson) << "customers.json" << QByteArray()
        << std::optional<QString>();
}

void TstAccountStorage::contentComesBackAsWritten()
{
    QFETCH(Operation, write);
    QFETCH(Getter, read);
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(std::optional<QString>, expected);
    write();
    QCOMPARE(read(), expected);
    // Compared as raw bytes, so an added line end, a byte order mark or another encoding would
    // fail even if the getter hid it.
    QCOMPARE(readBytes(fileIn(*m_env, QStringLiteral("guest"), file)), bytes);
    // Writes leave no temporary files behind.
    QCOMPARE(QDir(QDir(accountsDir(*m_env)).filePath(QStringLiteral("guest"))).entryList(QDir::Files),
             QStringList{file});
}

// The list is taken whole or not at all: ["GST Bill", 3] gives an empty list, not one with "GST
// Bill" in it. In a valid list the order and the repeated "Fast Bill" stay.
void TstAccountStorage::favoritesReadOnlyAListOfTexts_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("object") << QByteArray(R"({"GST Bill":true})") << QStringList{};
    QTest::newRow("number") << QByteArray("42") << QStringList{};
    QTest::newRow("malformed") << QByteArray(R"(["GST Bill",)") << QStringList{};
    QTest::newRow("non-text element") << QByteArray(R"(["GST Bill", 3])") << QStringList{};
    QTest::newRow("null element") << QByteArray(R"(["GST Bill", null])") << QStringList{};
    QTest::newRow("empty array") << QByteArray("[]") << QStringList{};
    QTest::newRow("texts") << QByteArray(R"(["Fast Bill","School","Fast Bill"])")
                           << QStringList{QStringLiteral("Fast Bill"), QStringLiteral("School"),
                                          QStringLiteral("Fast Bill")};
}

void TstAccountStorage::favoritesReadOnlyAListOfTexts()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    writeBytes(fileIn(*m_env, QStringLiteral("guest"), QStringLiteral("favorite_bill_types.json")), content);
    QCOMPARE(AccountStorage::getFavoriteBillTypes(), expected);

    // Whatever was there, a written list reads back unchanged.
    const QStringList written = {QStringLiteral("Hotel \"Deluxe\""), QStringLiteral("किराया"), QString()};
    AccountStorage::setFavoriteBillTypes(written);
    QCOMPARE(AccountStorage::getFavoriteBillTypes(), written);
}

// Each row lacks one of the two things a move needs: a signed-in user, or a guest folder to take
// files from.
void TstAccountStorage::guestCopyWithoutUserOrGuestFolderChangesNothing_data()
{
    QTest::addColumn<QString>("uid");
    QTest::addColumn<bool>("guestFolder");
    QTest::newRow("nobody signed in") << QString() << true;
    QTest::newRow("no guest folder") << QStringLiteral("uid-1") << false;
}

void TstAccountStorage::guestCopyWithoutUserOrGuestFolderChangesNothing()
{
    QFETCH(QString, uid);
    QFETCH(bool, guestFolder);
    if (guestFolder)
        AccountStorage::setProfileJson(QStringLiteral("{\"shopName\":\"G\"}"));
    // Taken before the account is set, so a folder made for uid-1 by the switch or by the refused
    // move would show up as a difference.
    const QStringList before = allFiles(accountsDir(*m_env));
    AccountScope::setUid(uid);
    AccountStorage::migrateGuestToUid();
    QCOMPARE(allFiles(accountsDir(*m_env)), before);
}

// The guest has all the files and uid-1 has three: a 0-byte profile, which counts as missing and
// is filled, and a layout and a database with content, which are kept. So four of the six movable
// files move: customers, items, profile and favourites.
void TstAccountStorage::guestCopyFillsOnlyMissingOrEmptyFiles()
{
    for (const QString &name : kCopied + kNotCopied)
        writeBytes(fileIn(*m_env, QStringLiteral("guest"), name), "guest " + name.toUtf8());
    // The account already has a 0-byte profile and a database and layout of its own.
    writeBytes(fileIn(*m_env, QStringLiteral("uid-1"), QStringLiteral("shop_profile.json")), QByteArray());
    writeBytes(fileIn(*m_env, QStringLiteral("uid-1"), QStringLiteral("invoice_database.db")), "account db");
    writeBytes(fileIn(*m_env, QStringLiteral("uid-1"), QStringLiteral("default_print_format.txt")), "classic");

    AccountScope::setUid(QStringLiteral("uid-1"));
    // In the order of kCopied, because this list is also compared with the second move's result
    // below.
    const QStringList kept = {QStringLiteral("default_print_format.txt"), QStringLiteral("invoice_database.db")};
    QStringList moved = kCopied;
    for (const QString &name : kept)
        moved.removeOne(name);
    QCOMPARE(AccountStorage::migrateGuestToUid(), moved);
    QCOMPARE(readBytes(fileIn(*m_env, QStringLiteral("uid-1"), QStringLiteral("invoice_database.db"))), "account db");
    QCOMPARE(readBytes(fileIn(*m_env, QStringLiteral("uid-1"), QStringLiteral("default_print_format.txt"))), "classic");
    // What the account took left the guest; what it had of its own stays the guest's.
    for (const QString &name : moved) {
        QCOMPARE(readBytes(fileIn(*m_env, QStringLiteral("uid-1"), name)), "guest " + name.toUtf8());
        QVERIFY2(!QFile::exists(fileIn(*m_env, QStringLiteral("guest"), name)), qPrintable(name));
    }
    for (const QString &name : kept + kNotCopied)
        QCOMPARE(readBytes(fileIn(*m_env, QStringLiteral("guest"), name)), "guest " + name.toUtf8());
    for (const QString &name : kNotCopied)
        QVERIFY2(!QFile::exists(fileIn(*m_env, QStringLiteral("uid-1"), name)), qPrintable(name));

    // A later account gets only what the first one left.
    AccountScope::setUid(QStringLiteral("uid-2"));
    // Layout and database were still with the guest, as uid-1 had its own, so uid-2, which has
    // neither, receives exactly these two.
    QCOMPARE(AccountStorage::migrateGuestToUid(), kept);
    for (const QString &name : moved)
        QVERIFY2(!QFile::exists(fileIn(*m_env, QStringLiteral("uid-2"), name)), qPrintable(name));
    // The guest's profile went to uid-1, so uid-2 has nothing to read and the first account's data
    // does not reach it.
    QVERIFY(!AccountStorage::getProfileJson());
}

// The insert opens the guest's database, and that connection is still open when the move starts.
// Were it kept, later queries would go on using the guest's file under the new account.
void TstAccountStorage::guestDatabaseIsClosedBeforeItIsCopied()
{
    DatabaseHelper &db = DatabaseHelper::instance();
    db.insert(QStringLiteral("items"), {{QStringLiteral("id"), QStringLiteral("i1")},
                                        {QStringLiteral("description"), QStringLiteral("Pen")},
                                        {QStringLiteral("price"), 10.0}});
    AccountScope::setUid(QStringLiteral("uid-1"));
    AccountStorage::migrateGuestToUid();

    // The guest's connection is gone: the next use opens the account's copy, row included.
    QCOMPARE(db.database().databaseName(), AccountStorage::databasePath());
    QVERIFY(AccountStorage::databasePath().contains(QLatin1String("/accounts/uid-1/")));
    const auto rows = db.query(QStringLiteral("items"));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].value(QStringLiteral("description")).toString(), QStringLiteral("Pen"));
}

// A crash leaves the last commits in the write-ahead log beside the file; they move with it.
void TstAccountStorage::commitsLeftInTheLogMoveWithTheDatabase()
{
    DatabaseHelper &db = DatabaseHelper::instance();
    const QString guestDb = AccountStorage::databasePath();
    db.insert(QStringLiteral("items"), {{QStringLiteral("id"), QStringLiteral("i1")},
                                        {QStringLiteral("description"), QStringLiteral("Pen")},
                                        {QStringLiteral("price"), 10.0}});
    // The files as a crash leaves them: the row is in the log only.
    QVERIFY(QFileInfo(guestDb + QStringLiteral("-wal")).size() > 0);
    // Both files are read while the connection is open, because SQLite writes the log back into
    // the database and removes it when the last connection closes.
    const QByteArray file = readBytes(guestDb), log = readBytes(guestDb + QStringLiteral("-wal"));
    DatabaseHelper::closeConnection();
    // Puts back the state from before the close, with the row in the log and not yet merged. The
    // order matters: restored before closeConnection(), the files would be changed by the close.
    writeBytes(guestDb, file);
    writeBytes(guestDb + QStringLiteral("-wal"), log);

    AccountScope::setUid(QStringLiteral("uid-1"));
    // The log travels with the database but is not reported as a file of its own, so the list has
    // one name.
    QCOMPARE(AccountStorage::migrateGuestToUid(), QStringList{QStringLiteral("invoice_database.db")});
    QVERIFY(!QFile::exists(guestDb + QStringLiteral("-wal")));
    // Opening the account's copy makes SQLite replay the log; had the log stayed behind, the row
    // would be missing.
    const auto rows = db.query(QStringLiteral("items"));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].value(QStringLiteral("description")).toString(), QStringLiteral("Pen"));
}

// Both shops write the same file name, so the right text after each switch shows that the folder
// is worked out from the current account and that no text read earlier is returned for another
// one.
void TstAccountStorage::signOutReadsTheGuestFilesAgain()
{
    AccountStorage::setProfileJson(QStringLiteral("{\"shopName\":\"Guest shop\"}"));
    AccountScope::setUid(QStringLiteral("uid-1"));
    AccountStorage::setProfileJson(QStringLiteral("{\"shopName\":\"Account shop\"}"));
    QCOMPARE(AccountStorage::getProfileJson(), std::optional<QString>(QStringLiteral("{\"shopName\":\"Account shop\"}")));
    AccountScope::setUid(QString());
    QCOMPARE(AccountStorage::getProfileJson(), std::optional<QString>(QStringLiteral("{\"shopName\":\"Guest shop\"}")));
}

// Ids that would name a folder other than a direct child of the accounts folder. The backslash is
// there because it separates folders on Windows.
void TstAccountStorage::accountIdThatLeavesTheFolderIsRefused_data()
{
    QTest::addColumn<QString>("uid");
    QTest::newRow("parent") << QStringLiteral("..");
    QTest::newRow("climbs out") << QStringLiteral("../../evil");
    QTest::newRow("nested") << QStringLiteral("a/b");
    QTest::newRow("backslash") << QStringLiteral("a\\b");
}

// Setting such an id is accepted; the refusal comes as an AppError once a path is asked for, and
// nothing may be written by then.
void TstAccountStorage::accountIdThatLeavesTheFolderIsRefused()
{
    QFETCH(QString, uid);
    // Gives the guest a folder and a file, so the move below has something to take and cannot end
    // early for lack of it.
    AccountStorage::setProfileJson(QStringLiteral("{}"));
    // Lists the whole test root and not just the accounts folder: from support/accounts,
    // "../../evil" leads to <root>/evil, which a narrower listing would miss.
    const QStringList before = allFiles(m_env->root());
    AccountScope::setUid(uid);
    QVERIFY_THROWS_EXCEPTION(AppError, AccountStorage::baseDir());
    QVERIFY_THROWS_EXCEPTION(AppError, AccountStorage::writeJson(QStringLiteral("x.json"), QStringLiteral("{}")));
    QVERIFY_THROWS_EXCEPTION(AppError, AccountStorage::migrateGuestToUid());
    QCOMPARE(allFiles(m_env->root()), before);
}

TAMRIVO_TEST_GUILESS_MAIN(TstAccountStorage)
} // namespace tst_account_storage
#include "tst_account_storage.moc"
