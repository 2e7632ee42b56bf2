/*
 * Prints finished PDF bytes through the system print dialog. show() prepares a printer, gets a yes
 * or no from the dialog or from a test answer, and on yes hands the printer, with the user's
 * choices in it, to printPages. Failures there are thrown as AppError and reach whoever awaits the
 * task.
 */
#include "widgets/pdf_print_dialog.h"

#include "services/printing/printing_helper.h"
#include "platform/app_error.h"
#include "widgets/system_dialog.h"

#include <QCoro/QCoroSignal>
#include <QPageLayout>
#include <QPainter>
#include <QPdfDocument>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryFile>

namespace {

// Holds the test answer; while it is empty, show() opens the real dialog.
std::function<bool(QPrinter &)> &answerSlot()
{
    static std::function<bool(QPrinter &)> answer;
    return answer;
}

// Rasterises each page at the printer's resolution into its printable area.
void printPages(const QByteArray &bytes, QPrinter &printer)
{
    QTemporaryFile file;
    // The document opens the file by name, so everything must be written out and flushed before
    // loading; a short write counts as failure.
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        throw AppError(QStringLiteral("Cannot prepare the document for printing"));
    QPdfDocument doc;
    if (doc.load(file.fileName()) != QPdfDocument::Error::None || doc.pageCount() < 1)
        throw AppError(QStringLiteral("The document cannot be read for printing"));

    QPainter painter;
    if (!painter.begin(&printer))
        throw AppError(QStringLiteral("The printer cannot be started"));
    // The painter's origin is the corner of the printable area, so only the size of this rectangle
    // is used and pages are drawn from (0, 0).
    const QRect area = printer.pageLayout().paintRectPixels(printer.resolution());
    // Pages are rasterised at no more than 300 dpi: enough for print, and an A4 page at a
    // printer's 1200 dpi would take half a gigabyte.
    const double rasterDpi = std::min(printer.resolution(), 300);
    for (int i = 0; i < doc.pageCount(); ++i) {
        // Starting the painter already opened the first page; a new page before it would print a
        // blank sheet.
        if (i > 0)
            printer.newPage();
        const QSizeF pts = doc.pagePointSize(i);
        // The smaller ratio keeps the whole page inside the area: 500 x 800 points in 2000 x 3000
        // pixels gives min(4, 3.75), so 1875 x 3000. The raster is sized separately from points at
        // 72 per inch, here 2083 x 3333 at 300 dpi, and drawImage scales it to the target.
        const double scale = std::min(area.width() / pts.width(), area.height() / pts.height());
        const QSize target(qRound(pts.width() * scale), qRound(pts.height() * scale));
        const QSize raster(qRound(pts.width() * rasterDpi / 72), qRound(pts.height() * rasterDpi / 72));
        painter.drawImage(QRect(QPoint(0, 0), target), doc.render(i, raster));
    }
    painter.end();
}

} // namespace

namespace PdfPrintDialog {

void install()
{
    PrintingHelper::setPrintDialog([](QByteArray bytes, QString jobName) { return show(bytes, jobName); });
}

void setTestAnswer(std::function<bool(QPrinter &)> answer) { answerSlot() = std::move(answer); }

// Bytes and name are taken by value because the coroutine outlives the call while the dialog is
// open.
QCoro::Task<void> show(QByteArray bytes, QString jobName)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(jobName);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter));
    bool accepted = false;
    if (answerSlot()) {
        accepted = answerSlot()(printer);
    } else {
        // The dialog may be destroyed while the coroutine waits, so the pointer is tested again
        // before deleteLater.
        QPointer<QPrintDialog> dialog = new QPrintDialog(&printer);
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        dialog->setWindowTitle(jobName);
        SystemDialog::prepare(dialog);
        dialog->open();
        const int result = co_await qCoro(dialog.data(), &QDialog::finished);
        accepted = result == QDialog::Accepted;
        if (dialog)
            dialog->deleteLater();
    }
    if (accepted)
        printPages(bytes, printer);
}

} // namespace PdfPrintDialog
