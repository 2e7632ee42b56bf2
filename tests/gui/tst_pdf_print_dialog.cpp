/*
 * Checks that an accepted print dialog prints all pages of a PDF and a cancelled one prints
 * nothing. A test answer replaces the user: it receives the printer, points it at a PDF file and
 * returns the decision. One test gets there through the printing helper's fallback, the other
 * calls the dialog directly. The answer, the helper's dialog and the file opener's handler are
 * static, so they are cleared after each test.
 */
#include "platform/file_opener.h"
#include "services/printing/printing_helper.h"
#include "await_task.h"
#include "test_env.h"
#include "widgets/pdf_print_dialog.h"
#include "test_main.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPrinter>
#include <QtTest>

namespace tst_pdf_print_dialog {

namespace {
// Two pages are the least that can show a lost later page. The painter must end before the buffer
// is read, because that is what completes the PDF.
QByteArray twoPagePdf()
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter p(&writer);
    p.drawText(100, 100, QStringLiteral("first"));
    writer.newPage();
    p.drawText(100, 100, QStringLiteral("second"));
    p.end();
    return buffer.data();
}
} // namespace

class TstPdfPrintDialog : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void acceptedDialogPrintsEveryPage();
    void cancelledDialogPrintsNothing();
};

void TstPdfPrintDialog::cleanup()
{
    PdfPrintDialog::setTestAnswer({});
    PrintingHelper::setPrintDialog({});
    FileOpener::setHandler({});
}

void TstPdfPrintDialog::acceptedDialogPrintsEveryPage()
{
    TestEnv env;
    const QString out = env.root() + QStringLiteral("/printed.pdf");
    QString jobName;
    QPageLayout offered;
    // Captures locals by reference, which holds because the answer is used while this function is
    // still waiting for the print below.
    PdfPrintDialog::setTestAnswer([&](QPrinter &printer) {
        jobName = printer.docName();
        offered = printer.pageLayout();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out);
        return true;
    });
    // Reached through the helper's fallback, as a failed open would.
    PdfPrintDialog::install();
    FileOpener::setHandler([](const QString &) { return false; });
    // Qt Test fails a test whose expected message never comes, so this line also proves that the
    // fallback was taken.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error opening PDF on %1: ").arg(PrintingHelper::platformName())));
    awaitTask(PrintingHelper::printPdf(twoPagePdf(), QStringLiteral("Invoice_Blue_007.pdf")));

    QCOMPARE(jobName, QStringLiteral("Invoice_Blue_007.pdf"));
    QCOMPARE(offered.pageSize().id(), QPageSize::A4);
    QCOMPARE(offered.margins(QPageLayout::Millimeter), QMarginsF(20, 20, 20, 20));
    QPdfDocument printed;
    QCOMPARE(printed.load(out), QPdfDocument::Error::None);
    QCOMPARE(printed.pageCount(), 2);
}

void TstPdfPrintDialog::cancelledDialogPrintsNothing()
{
    TestEnv env;
    const QString out = env.root() + QStringLiteral("/printed.pdf");
    // The printer is fully set up here too, so the returned false is all that keeps the file from
    // being written.
    PdfPrintDialog::setTestAnswer([&](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out);
        return false;
    });
    awaitTask(PdfPrintDialog::show(twoPagePdf(), QStringLiteral("x.pdf")));
    QVERIFY(!QFile::exists(out));
}

TAMRIVO_TEST_MAIN(TstPdfPrintDialog)
} // namespace tst_pdf_print_dialog
#include "tst_pdf_print_dialog.moc"
