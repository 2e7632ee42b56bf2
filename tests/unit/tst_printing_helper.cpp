#include "platform/app_paths.h"
#include "platform/file_opener.h"
#include "services/printing/printing_helper.h"
#include "await_task.h"
#include "test_env.h"
#include "platform/app_error.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace tst_printing_helper {

namespace {
// A file that cannot be opened reads as empty bytes, so comparing against non-empty content also
// proves that the file exists.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// Q_OBJECT in a .cpp file needs the .moc include at the end, after the class. Qt Test runs the
// private slots as tests, except init, cleanup and the _data functions, which it calls around
// them.
class TstPrintingHelper : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void printOpensFlatNameInTemp_data();
    void printOpensFlatNameInTemp();
    void printTwiceReplacesFile();
    void failedOpenFallsBackToDialog_data();
    void failedOpenFallsBackToDialog();
    void dialogFailureReachesCaller();
    void downloadFolders_data();
    void downloadFolders();
    void downloadWithNothingWritable();
    void keepingOldFilesNumbersNewOnes();

private:
    std::unique_ptr<TestEnv> env;
    // Filled only by the opener that init installs; a test that sets its own opener leaves it
    // empty.
    QStringList opened;
    // Bytes and job name of each dialog call, in call order.
    QList<QPair<QByteArray, QString>> dialogs;
};

void TstPrintingHelper::init()
{
    env = std::make_unique<TestEnv>();
    opened.clear();
    dialogs.clear();
    // Returning true reports the file as opened, so by default printing must not go on to the
    // dialog.
    FileOpener::setHandler([this](const QString &path) {
        opened << path;
        return true;
    });
    // The co_return makes this lambda a coroutine, which ends at once without waiting for
    // anything.
    PrintingHelper::setPrintDialog([this](QByteArray bytes, QString job) -> QCoro::Task<void> {
        dialogs.append({bytes, job});
        co_return;
    });
    // With empty callbacks the built-in folders apply; the print tests rely on this when they look
    // in AppPaths::temporary().
    PrintingHelper::setFolders({});
}

// Runs after a failed row too, so a failing opener or a throwing dialog cannot leak into the next
// one.
void TstPrintingHelper::cleanup()
{
    FileOpener::setHandler({});
    PrintingHelper::setPrintDialog({});
    PrintingHelper::setFolders({});
    env.reset();
}

void TstPrintingHelper::printOpensFlatNameInTemp_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain") << "Invoice_007.pdf" << "Invoice_007.pdf";
    QTest::newRow("folder part") << "Temp/Invoice_A_001.pdf" << "Temp_Invoice_A_001.pdf";
    // The literal holds one backslash. It becomes an underscore while the dots stay, since
    // ".._x.pdf" is an ordinary file name.
    QTest::newRow("parent") << "..\\x.pdf" << ".._x.pdf";
    QTest::newRow("absolute") << "/etc/passwd" << "_etc_passwd";
    // Here the dots have to go as well: ".." left as it is would name the parent folder, not a
    // file.
    QTest::newRow("dots only") << ".." << "__";
    QTest::newRow("reserved") << "a:b?.pdf" << "a_b_.pdf";
}

void TstPrintingHelper::printOpensFlatNameInTemp()
{
    QFETCH(QString, given);
    QFETCH(QString, written);
    awaitTask(PrintingHelper::printPdf("%PDF-1.4 body", given));
    const QString expected = QDir(AppPaths::temporary()).filePath(written);
    // Comparing the whole list proves both the path and that the opener was called just once.
    QCOMPARE(opened, QStringList{expected});
    QCOMPARE(readAll(expected), QByteArray("%PDF-1.4 body"));
    QVERIFY(dialogs.isEmpty());
}

void TstPrintingHelper::printTwiceReplacesFile()
{
    // The first content is the longer one on purpose: overwriting without truncating would leave
    // "second longer content" in the file.
    awaitTask(PrintingHelper::printPdf("first, longer content", QStringLiteral("Invoice_1.pdf")));
    awaitTask(PrintingHelper::printPdf("second", QStringLiteral("Invoice_1.pdf")));
    QCOMPARE(readAll(QDir(AppPaths::temporary()).filePath(QStringLiteral("Invoice_1.pdf"))),
             QByteArray("second"));
    QCOMPARE(opened.size(), 2);
}

void TstPrintingHelper::failedOpenFallsBackToDialog_data()
{
    QTest::addColumn<bool>("openerFails");
    QTest::addColumn<bool>("tempUnwritable");
    // Each row switches on one failure alone, so the two ways into the dialog are proved
    // separately.
    QTest::newRow("no application") << true << false;
    QTest::newRow("temp not writable") << false << true;
}

void TstPrintingHelper::failedOpenFallsBackToDialog()
{
    QFETCH(bool, openerFails);
    QFETCH(bool, tempUnwritable);
    if (openerFails)
        FileOpener::setHandler([](const QString &) { return false; });
    if (tempUnwritable) {
        // A plain file where the folder should be.
        const QString blocker = QDir(env->root()).filePath(QStringLiteral("blocker"));
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // Only the third callback, the temporary folder, is set. A folder below a plain file
        // cannot be created even by root, whom permission bits would not stop. The path is
        // captured by value because the callback runs after this block has ended.
        PrintingHelper::setFolders({{}, {}, [blocker] { return blocker + QStringLiteral("/tmp"); }});
    }
    // Must be registered before the call. It also acts as a check: Qt Test fails the row if the
    // message never arrives.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error opening PDF on %1: ").arg(PrintingHelper::platformName())));
    awaitTask(PrintingHelper::printPdf("bytes", QStringLiteral("a/Invoice_9.pdf")));
    QCOMPARE(dialogs.size(), 1);
    QCOMPARE(dialogs.first().first, QByteArray("bytes"));
    // The dialog gets the name as given, slash included, not the flattened "a_Invoice_9.pdf" used
    // on disk.
    QCOMPARE(dialogs.first().second, QStringLiteral("a/Invoice_9.pdf"));
}

void TstPrintingHelper::dialogFailureReachesCaller()
{
#ifdef Q_OS_LINUX
    // The log names the system it runs on, not another one.
    QCOMPARE(PrintingHelper::platformName(), QStringLiteral("Linux"));
#endif
    FileOpener::setHandler([](const QString &) { return false; });
    PrintingHelper::setPrintDialog([](QByteArray, QString) -> QCoro::Task<void> {
        // The co_return below is never reached, but without it this would be a plain function that
        // throws at the call instead of a task that carries the exception to whoever awaits it.
        throw AppError(QStringLiteral("printer gone"));
        co_return;
    });
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error opening PDF on %1: ").arg(PrintingHelper::platformName())));
    bool thrown = false;
    try {
        awaitTask(PrintingHelper::printPdf("bytes", QStringLiteral("x.pdf")));
    } catch (const AppError &e) {
        // True only for the right type with the right message; another exception type would escape
        // and fail the test.
        thrown = e.message() == QLatin1String("printer gone");
    }
    QVERIFY(thrown);
}

void TstPrintingHelper::downloadFolders_data()
{
    QTest::addColumn<bool>("hasDownloads");
    QTest::addColumn<bool>("hasDocuments");
    QTest::addColumn<QString>("expectedFolder");
    QTest::newRow("downloads") << true << true << "downloads";
    QTest::newRow("documents when no downloads") << false << true << "documents";
    QTest::newRow("temporary when neither") << false << false << "tmp";
}

void TstPrintingHelper::downloadFolders()
{
    QFETCH(bool, hasDownloads);
    QFETCH(bool, hasDocuments);
    QFETCH(QString, expectedFolder);
    const QString root = env->root();
    // An empty string means that the system has no such folder, and the next one is tried. Nothing
    // here creates "downloads/new/deeper", so the save has to make the missing parents as well.
    PrintingHelper::setFolders({
        [=] { return hasDownloads ? root + QStringLiteral("/downloads/new/deeper") : QString(); },
        [=] { return hasDocuments ? root + QStringLiteral("/documents") : QString(); },
        [=] { return root + QStringLiteral("/tmp"); },
    });
    const auto path = awaitTask(PrintingHelper::downloadPdf("pdf", QStringLiteral("Khata_A/B.pdf")));
    QVERIFY(path.has_value());
    // Only the start is compared because the downloads row saves two levels further down. The
    // closing slash stops a sibling such as "downloads2" from matching.
    QVERIFY2(path->startsWith(root + QLatin1Char('/') + expectedFolder + QLatin1Char('/')), qPrintable(*path));
    QVERIFY(path->endsWith(QLatin1String("/Khata_A_B.pdf")));
    QCOMPARE(readAll(*path), QByteArray("pdf"));
}

void TstPrintingHelper::downloadWithNothingWritable()
{
    const QString root = env->root();
    const QString blocker = root + QStringLiteral("/blocker");
    QFile f(blocker);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();

    // Downloads cannot be written: documents takes the file, else the temporary folder.
    PrintingHelper::setFolders({[=] { return blocker + QStringLiteral("/dl"); }, [=] { return root + QStringLiteral("/docs"); },
                                [=] { return root + QStringLiteral("/tmp"); }});
    // One message is expected for each folder that fails: one here, two when documents fails too,
    // three when nothing can be written.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error downloading PDF: ")));
    QCOMPARE(PrintingHelper::saveDownload("pdf", QStringLiteral("s.pdf")), root + QStringLiteral("/docs/s.pdf"));
    PrintingHelper::setFolders({[=] { return blocker + QStringLiteral("/dl"); }, [=] { return blocker + QStringLiteral("/docs"); },
                                [=] { return root + QStringLiteral("/tmp"); }});
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error downloading PDF: ")));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error downloading PDF: ")));
    auto path = awaitTask(PrintingHelper::downloadPdf("pdf", QStringLiteral("s.pdf")));
    QCOMPARE(path, std::optional<QString>(root + QStringLiteral("/tmp/s.pdf")));

    // Nothing at all can be written: no path; the saving form names the last failure.
    PrintingHelper::setFolders({[=] { return blocker + QStringLiteral("/dl"); }, [=] { return blocker + QStringLiteral("/docs"); },
                                [=] { return blocker + QStringLiteral("/tmp"); }});
    for (int i = 0; i < 3; ++i)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error downloading PDF: ")));
    path = awaitTask(PrintingHelper::downloadPdf("pdf", QStringLiteral("s.pdf")));
    QVERIFY(!path.has_value());
    // Each ignored message is used up by one match, so the second call needs three of its own.
    for (int i = 0; i < 3; ++i)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error downloading PDF: ")));
    try {
        PrintingHelper::saveDownload("pdf", QStringLiteral("s.pdf"));
        QFAIL("nothing was writable");
    } catch (const AppError &e) {
        // The last folder tried is the temporary one, so its path has to be in the message.
        QVERIFY2(e.message().contains(blocker + QStringLiteral("/tmp")), qPrintable(e.message()));
    }
}

// An earlier file of the name is never replaced: the next gets " (2)", then " (3)".
void TstPrintingHelper::keepingOldFilesNumbersNewOnes()
{
    const QString folder = env->root() + QStringLiteral("/Documents");
    // The name is flattened first, and the number goes before the extension: "INV/7.pdf" gives
    // "INV_7.pdf", then "INV_7 (2).pdf".
    QCOMPARE(PrintingHelper::saveKeepingOld(folder, "one", QStringLiteral("INV/7.pdf")), folder + QStringLiteral("/INV_7.pdf"));
    QCOMPARE(PrintingHelper::saveKeepingOld(folder, "two", QStringLiteral("INV/7.pdf")), folder + QStringLiteral("/INV_7 (2).pdf"));
    QCOMPARE(PrintingHelper::saveKeepingOld(folder, "three", QStringLiteral("INV/7.pdf")), folder + QStringLiteral("/INV_7 (3).pdf"));
    // Read back after all three saves, to show that the later ones left the earlier bytes alone.
    QCOMPARE(readAll(folder + QStringLiteral("/INV_7.pdf")), QByteArray("one"));
    QCOMPARE(readAll(folder + QStringLiteral("/INV_7 (2).pdf")), QByteArray("two"));
}

TAMRIVO_TEST_GUILESS_MAIN(TstPrintingHelper)
} // namespace tst_printing_helper
#include "tst_printing_helper.moc"
