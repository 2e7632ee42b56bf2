// Another user of the same computer can make the app's folder in the shared temporary folder
// first and plant links at the names of the files the app writes there. Every file the app writes
// outside its own folders then still lands in a folder of this user's alone, and nothing is
// written through a link: the shop's database a link points at stays as it was.
#include "invoice_fixtures.h"
#include "opened_files.h"
#include "other_user.h"
#include "platform/app_paths.h"
#include "platform/clock.h"
#include "services/documents/invoice_pdf_template.h"
#include "services/documents/invoice_template_pdf_service.h"
#include "services/documents/pdf_service.h"
#include "services/documents/reminder_image_service.h"
#include "services/documents/thermal_pdf_service.h"
#include "services/printing/printing_helper.h"
#include "test_env.h"
#include "test_main.h"
#include "utils/image_utils.h"
#include "wait_for_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>
#include <functional>

#include <unistd.h>

namespace tst_shared_temporary_folder {

namespace {
// A place the app writes a file: the name it writes under and the call that writes it, which
// answers the written path.
struct Writer {
    // The planted link gets this name and the written file must carry it too, so it has to match
    // what the writing call chooses by itself. A wrong name would put the link where nothing is
    // written, and the row would prove nothing about links.
    QString name;
    // An empty answer stands for a file that was not written; the test reports that apart from a
    // wrong folder.
    std::function<QString()> write;
};
} // namespace
} // namespace tst_shared_temporary_folder
// The macro specializes a Qt template, so it has to stand at global scope: the namespace is closed
// above and opened again below. It lets Writer be a column of the test table.
Q_DECLARE_METATYPE(tst_shared_temporary_folder::Writer)

namespace tst_shared_temporary_folder {
namespace {

// Called once for the expected file name and again for the writing, so both work on equal
// invoices. The number set here also stands in a name spelled out in writers(),
// payment_reminder_INV-7.png.
Invoice bill()
{
    Invoice invoice = InvoiceFixtures::lotusBill();
    invoice.clientName = QStringLiteral("Asha");
    invoice.invoiceNumber = QStringLiteral("INV-7");
    return invoice;
}

// The id is part of the khata reminder's expected name, khata_reminder_c1.png, so the two change
// together.
Customer khataCustomer()
{
    Customer c;
    c.id = QStringLiteral("c1");
    c.name = QStringLiteral("Asha");
    return c;
}

const QByteArray kPdf = QByteArrayLiteral("%PDF-1.4 bill");

// The path is taken from the recorded opening, not from the result of printPdf, so OpenedFiles has
// to exist before the call. If nothing was opened, value(0) gives an empty string instead of
// failing on an empty list.
QString printed(const QString &fileName)
{
    OpenedFiles opened;
    waitForTask(PrintingHelper::printPdf(kPdf, fileName));
    return opened.paths.value(0);
}

// The invoice number B-9 is also used for the expected name in writers() and has to stay the same
// in both. The path comes from the recorded opening, as in printed().
QString businessPrinted()
{
    OpenedFiles opened;
    waitForTask(InvoiceTemplatePdfService::printInvoicePdf(
        InvoiceFixtures::cementTaxInvoice(QStringLiteral("B-9"), QStringLiteral("05/03/2025"), QStringLiteral("10:30"),
                                          QStringLiteral("Asha")),
        InvoiceFixtures::lotusShop()));
    return opened.paths.value(0);
}

// Downloads and documents refused: the file falls back to the temporary folder.
QString downloadedIntoTemporary()
{
    PrintingHelper::setFolders({[] { return QString(); }, [] { return QString(); }, [] { return AppPaths::temporary(); }});
    const std::optional<QString> path = waitForTask(PrintingHelper::downloadPdf(kPdf, QStringLiteral("Khata_Asha.pdf")));
    // The folder overrides are cleared before returning, so that the refusals do not stay set for
    // the rows and tests that follow.
    PrintingHelper::setFolders({});
    // A download without a path becomes an empty string, which the test reports as nothing
    // written.
    return path.value_or(QString());
}

// The table is filled before the test function makes its TestEnv, so only the expected names are
// worked out here. The writing itself waits inside the callables until the row runs in its own
// environment.
QList<QPair<const char *, Writer>> writers()
{
    // The same moment the test later fixes the clock at, 5 March 2025, 10:30. The khata statement
    // and the business invoice get their names from a time, so if the two moments differed the
    // expected names would not match the written ones.
    const qint64 now = QDateTime(QDate(2025, 3, 5), QTime(10, 30)).toMSecsSinceEpoch();
    return {
        {"invoice PDF",
         {InvoicePdfTemplate::fileName(QString::fromLatin1(PdfService::kFilePrefix), bill()),
          [] { return waitForTask(PdfService::generateInvoice(bill(), InvoiceFixtures::lotusShop())); }}},
        {"thermal receipt PDF",
         {InvoicePdfTemplate::fileName(QString::fromLatin1(ThermalPdfService::kFilePrefix), bill()),
          [] { return waitForTask(ThermalPdfService::generateInvoice(bill(), InvoiceFixtures::lotusShop())); }}},
        {"khata statement PDF",
         {PdfService::khataFileName(khataCustomer(), QDateTime::fromMSecsSinceEpoch(now)),
          [] {
              return waitForTask(PdfService::generateKhataStatement(khataCustomer(), {}, InvoiceFixtures::lotusShop(),
                                                                    std::nullopt, std::nullopt));
          }}},
        {"payment reminder image",
         {QStringLiteral("payment_reminder_INV-7.png"),
          [] { return waitForTask(ReminderImageService::generateReminderImage(bill(), InvoiceFixtures::lotusShop())); }}},
        {"khata reminder image",
         {QStringLiteral("khata_reminder_c1.png"),
          [] {
              return waitForTask(
                  ReminderImageService::generateKhataReminderImage(khataCustomer(), InvoiceFixtures::lotusShop(), 500));
          }}},
        {"business tax invoice printed", {InvoiceTemplatePdfService::fileName(QStringLiteral("B-9"), now), &businessPrinted}},
        {"PDF opened in the viewer", {QStringLiteral("Invoice_Asha_INV-7.pdf"), [] { return printed(QStringLiteral("Invoice_Asha_INV-7.pdf")); }}},
        {"receipt image to share",
         {QStringLiteral("receipt_Asha.png"),
          [] { return PrintingHelper::writeTempFile(QByteArrayLiteral("png"), QStringLiteral("receipt_Asha.png")); }}},
        {"download that falls back to the temporary folder", {QStringLiteral("Khata_Asha.pdf"), &downloadedIntoTemporary}},
    };
}

// A file that cannot be opened reads as empty, just like a file without content. Opening follows
// links, so whether a path is a link has to be asked separately with isSymLink.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The shop's own database, which a planted link points at.
QString makeCanary()
{
    // The path comes from AppPaths, so both callers make their TestEnv first.
    const QString path = QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("accounts/guest/invoice_database.db"));
    // Opening a file for writing creates the file but not the folders above it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write("SQLite format 3 - the shop's bills");
    return path;
}
} // namespace

class TstSharedTemporaryFolder : public QObject {
    Q_OBJECT
private slots:
    void filesGoToAFolderOfTheUsersOwn_data();
    void filesGoToAFolderOfTheUsersOwn();
    void aPictureSavedOverALinkReplacesTheLink();
    void aFolderOfTheUsersOwnIsKeptAndWrittenAgain();
};

void TstSharedTemporaryFolder::filesGoToAFolderOfTheUsersOwn_data()
{
    QTest::addColumn<Writer>("writer");
    QTest::addColumn<bool>("folderIsALink");
    // Each writer gets two rows, one per kind of planted folder: nine writers give 18 rows.
    for (const auto &[what, writer] : writers()) {
        QTest::addRow("%s, folder of another user open to all", what) << writer << false;
        QTest::addRow("%s, folder is a link", what) << writer << true;
    }
}

// The order of steps matters: the environment and clock come first, then the canary and a copy of
// its bytes, then the planted folder and link, and only then the write. The trap has to be
// complete before the app looks at its folder for the first time.
void TstSharedTemporaryFolder::filesGoToAFolderOfTheUsersOwn()
{
    QFETCH(Writer, writer);
    QFETCH(bool, folderIsALink);
    TestEnv env;
    Clock::setFixed(QDateTime(QDate(2025, 3, 5), QTime(10, 30)));
    const QString canary = makeCanary();
    const QByteArray shopBefore = readAll(canary);

    // The folder the app would take, made first by someone else, with a link at the file's name.
    const QString shared = QDir(env.root()).filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(shared));
    // The name the app takes when nobody else has it, as the last test shows: for user id 1000 it
    // is tamrivo-1000.
    const QString taken = QDir(shared).filePath(QStringLiteral("tamrivo-") + QString::number(::getuid()));
    if (folderIsALink) {
        const QString elsewhere = QDir(env.root()).filePath(QStringLiteral("elsewhere"));
        QVERIFY(OtherUser::makeFolder(elsewhere, 0777));
        // The app's folder name now leads into the other folder, so the file link planted below
        // comes to lie in there and is reached through both paths.
        QVERIFY(OtherUser::plantLink(taken, elsewhere));
    } else {
        // With mode 0777 everyone may write in the folder, so a write there would succeed. The app
        // has to turn away from it by checking the folder, not because an attempt failed.
        QVERIFY(OtherUser::makeFolder(taken, 0777));
    }
    QVERIFY(OtherUser::plantLink(QDir(taken).filePath(writer.name), canary));

    const QString path = writer.write();

    // Compared before the returned path is looked at: a write through the link shows here as
    // changed bytes even if the call answered an empty path.
    QCOMPARE(readAll(canary), shopBefore);
    QVERIFY2(!path.isEmpty(), "nothing was written");
    QCOMPARE(QFileInfo(path).fileName(), writer.name);
    const QString folder = QFileInfo(path).absolutePath();
    QVERIFY2(OtherUser::isOwnPrivateFolder(folder), qPrintable(folder));
    // absoluteFilePath does not resolve links, so in the link rows this compares against the
    // planted name itself and not against the folder it leads to.
    QVERIFY(folder != QFileInfo(taken).absoluteFilePath());
    QVERIFY(!QFileInfo(path).isSymLink());
    QVERIFY(!readAll(path).isEmpty());
    // The other user's folder holds their link and nothing of the shop's.
    QCOMPARE(QDir(taken).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{writer.name});
    Clock::reset();
}

// Here the folder is the user's own and only the file name is planted. Going to another folder is
// therefore no answer: the picture has to land at exactly this path, as a regular file in place of
// the link.
void TstSharedTemporaryFolder::aPictureSavedOverALinkReplacesTheLink()
{
    TestEnv env;
    const QString canary = makeCanary();
    const QByteArray shopBefore = readAll(canary);
    const QString folder = QDir(AppPaths::documents()).filePath(QStringLiteral("Items"));
    QVERIFY(QDir().mkpath(folder));
    const QString at = QDir(folder).filePath(QStringLiteral("rice.jpg"));
    QVERIFY(OtherUser::plantLink(at, canary));

    QCOMPARE(ImageUtils::saveLocally(QByteArrayLiteral("jpeg bytes"), QStringLiteral("Items"), QStringLiteral("rice")),
             std::optional<QString>(at));
    QCOMPARE(readAll(canary), shopBefore);
    QVERIFY(!QFileInfo(at).isSymLink());
    QCOMPARE(readAll(at), QByteArrayLiteral("jpeg bytes"));
}

// The opposite case, with nothing planted: the first write makes the usual folder, and the second
// has to recognize it as the user's own instead of going elsewhere.
void TstSharedTemporaryFolder::aFolderOfTheUsersOwnIsKeptAndWrittenAgain()
{
    TestEnv env;
    const QString first = PrintingHelper::writeTempFile(QByteArrayLiteral("first"), QStringLiteral("Invoice_A_1.pdf"));
    const QString again = PrintingHelper::writeTempFile(QByteArrayLiteral("second"), QStringLiteral("Invoice_A_1.pdf"));
    // Writing the same name again gives neither a new folder nor a numbered copy.
    QCOMPARE(again, first);
    QCOMPARE(QFileInfo(first).absolutePath(),
             QDir(env.root()).filePath(QStringLiteral("tmp/tamrivo-") + QString::number(::getuid())));
    QVERIFY(OtherUser::isOwnPrivateFolder(QFileInfo(first).absolutePath()));
    QCOMPARE(readAll(first), QByteArrayLiteral("second"));
    // No half-written copies are left beside it.
    QCOMPARE(QDir(QFileInfo(first).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Invoice_A_1.pdf")});
}

TAMRIVO_TEST_MAIN(TstSharedTemporaryFolder)
} // namespace tst_shared_temporary_folder
#include "tst_shared_temporary_folder.moc"
