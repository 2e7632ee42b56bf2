// The invoice form's quick actions and "Save & Add More Bill": each saves the bill in place,
// then renders it in the form's print format and takes it to the printer, a file or a share.
#include "services/printing/receipt_paper.h"
#include "screens/billing/invoice_form_screen.h"

#include "platform/async.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "providers/invoice_provider.h"
#include "providers/profile_provider.h"
#include "services/printing/bluetooth_print_service.h"
#include "services/printing/escpos_service.h"
#include "services/documents/print_format_dispatcher.h"
#include "services/printing/printing_helper.h"
#include "platform/app_error.h"
#include "utils/format.h"
#include "widgets/bluetooth_printer_dialog.h"
#include "widgets/saved_file.h"
#include "widgets/snack_bar.h"
#include "widgets/text_field.h"
#include "widgets/navigator.h"
#include "screens/invoices/invoice_detail_screen.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace {


// "Invoice_<client>_<number>.pdf" of Download, Share and WhatsApp; separators in the number
// cannot lead the file out of its folder.
QString pdfFileName(const Invoice &invoice)
{
    return QStringLiteral("Invoice_") + FileNames::clientPart(invoice.clientName) + QLatin1Char('_')
        + PrintingHelper::flatFileName(invoice.invoiceNumber) + QStringLiteral(".pdf");
}

} // namespace

ShopProfile InvoiceFormScreen::profileOrBlank()
{
    if (!m_profileProvider)
        return ShopProfile::empty();
    m_profileProvider->loadProfile();
    return m_profileProvider->profile().value_or(ShopProfile::empty());
}

QCoro::Task<QByteArray> InvoiceFormScreen::_generatePdfBytesForFormat(Invoice invoice)
{
    const ShopProfile profile = profileOrBlank();
    const QString key = _printFormat;
    if (key == QLatin1String("thermal")) {
        bool retry = false;
        QByteArray bytes;
        try {
            const QString paperSize = ReceiptPaper::width();
            bytes = co_await PrintFormatDispatcher::generateInvoiceBytes(key, invoice, profile, paperSize);
        } catch (const std::exception &) {
            retry = true; // the receipt again at its default width
        }
        if (retry)
            bytes = co_await PrintFormatDispatcher::generateInvoiceBytes(key, invoice, profile);
        co_return bytes;
    }
    co_return co_await PrintFormatDispatcher::generateInvoiceBytes(key, invoice, profile);
}

QString InvoiceFormScreen::_writeTempFile(const QByteArray &bytes, const QString &name)
{
    return PrintingHelper::writeTempFile(bytes, name);
}

// Print and Download report a failed render or open too, instead of ending silently.
QCoro::Task<void> InvoiceFormScreen::_deliverPdf(PdfOutput output)
{
    QPointer<InvoiceFormScreen> self(this);
    const std::optional<Invoice> saved = co_await _saveCurrentInvoiceForAction();
    if (!saved || !self)
        co_return;
    const QString failure = output == PdfOutput::Print      ? QStringLiteral("Error printing invoice")
                            : output == PdfOutput::Download ? QStringLiteral("Error saving PDF")
                            : output == PdfOutput::Share    ? QStringLiteral("Error sharing invoice")
                                                            : QStringLiteral("Error sharing to WhatsApp");
    auto say = [&self](const QString &text) {
        if (self)
            SnackBar::show(self, text);
    };
    try {
        const QByteArray bytes = co_await _generatePdfBytesForFormat(*saved);
        const QString name = output == PdfOutput::Print
            ? QStringLiteral("invoice_") + PrintingHelper::flatFileName(saved->invoiceNumber) + QStringLiteral(".pdf")
            : pdfFileName(*saved);
        // On the desktop every output opens the PDF in its application, from where it is kept or
        // sent on; there is no WhatsApp hand-over.
        switch (output) {
        case PdfOutput::Print:
            say(QStringLiteral("Invoice saved and sent to printer"));
            break;
        case PdfOutput::Download: {
            // On the desktop a download is a file in the downloads folder, opened for the user;
            // only a written file is reported, and the message says where it is.
            const QString path = PrintingHelper::saveDownload(bytes, name);
            if (PrintingHelper::isTemporary(path)) {
                if (self)
                    SavedFile::announce(self, QStringLiteral("Invoice PDF"), path, false);
            } else {
                say(QStringLiteral("Invoice saved and PDF downloaded. Saved to ") + SavedFile::folderOf(path));
            }
            // A viewer that does not open is its own failure, said after the saved file.
            if (self)
                SavedFile::open(self, path);
            co_return;
        }
        case PdfOutput::Share:
            _writeTempFile(bytes, name);
            say(QStringLiteral("Opening print preview..."));
            break;
        case PdfOutput::WhatsApp:
            say(QStringLiteral("Opening print preview..."));
            break;
        }
        co_await PrintingHelper::printPdf(bytes, name);
    } catch (const std::exception &e) {
        Log::error(failure, e);
        if (self)
            SnackBar::showError(self, failure, AppError::textOf(e));
    }
}

QCoro::Task<void> InvoiceFormScreen::_printPdfFromForm() { co_await _deliverPdf(PdfOutput::Print); }

QCoro::Task<void> InvoiceFormScreen::_downloadPdfFromForm() { co_await _deliverPdf(PdfOutput::Download); }

QCoro::Task<void> InvoiceFormScreen::_sharePdfFromForm() { co_await _deliverPdf(PdfOutput::Share); }

QCoro::Task<void> InvoiceFormScreen::_sharePdfWhatsAppFromForm() { co_await _deliverPdf(PdfOutput::WhatsApp); }

QCoro::Task<void> InvoiceFormScreen::_bluetoothPrintFromForm()
{
    QPointer<InvoiceFormScreen> self(this);
    const std::optional<Invoice> saved = co_await _saveCurrentInvoiceForAction();
    if (!saved || !self)
        co_return;
    bool printed = false;
    try {
        printed = co_await BluetoothPrintService::printToLastDevice(*saved, profileOrBlank());
    } catch (const std::exception &e) {
        // Treated like no remembered printer: the user picks one.
        Log::error(QStringLiteral("Error printing to last Bluetooth printer"), e);
    }
    if (!self)
        co_return;
    if (printed) {
        SnackBar::show(this, QStringLiteral("Invoice saved and printed to Bluetooth"));
        co_return;
    }
    co_await _showBluetoothPrinterDialogFromForm();
}

QCoro::Task<void> InvoiceFormScreen::_showBluetoothPrinterDialogFromForm()
{
    QPointer<InvoiceFormScreen> self(this);
    // A named function, not a temporary inside the co_await (GCC 12 destroys those twice).
    BluetoothPrinterDialog::ReceiptBytes receipt = [self]() -> QByteArray {
        if (!self)
            throw AppError(QStringLiteral("The invoice form is closed"));
        const ShopProfile profile = self->profileOrBlank();
        const Invoice invoice = self->_buildCurrentInvoice(self->m_fields.text(QStringLiteral("invoiceNumber")));
        return EscPosService::buildInvoiceBytes(invoice, profile);
    };
    co_await BluetoothPrinterDialog::open(this, std::move(receipt));
}

QCoro::Task<void> InvoiceFormScreen::_saveAndAddMore()
{
    if (_isSaving || !validateForm())
        co_return;
    QPointer<InvoiceFormScreen> self(this);
    if (!co_await _saveInvoice(true) || !self)
        co_return;
    // Discount, GST number, father's name and print format carry over to the next bill; its
    // rows start afresh, so no line, amount or due of the stored bill stays on screen.
    _resetForNextBill();
    clearRows();
    _addStartingRows();
    _updateTotals();
    SnackBar::show(this, QStringLiteral("Bill saved successfully!"), SnackBar::Kind::Success);
}

QCoro::Task<void> InvoiceFormScreen::_previewInvoice()
{
    if (!_checksBeforeSave())
        co_return;
    // An incomplete profile is previewed too.
    if (m_profileProvider)
        m_profileProvider->loadProfile();
    Invoice record = _buildCurrentInvoice(m_fields.text(QStringLiteral("invoiceNumber")));
    // A bill this form already stored (a quick action) is previewed as that bill, so that
    // "Save Invoice" there updates it instead of adding a second one.
    record.id = storedBillId();
    if (record.id)
        record.remoteId = storedRemoteId(*record.id);
    if (Navigator *nav = Navigator::of(this))
        nav->push(new InvoiceDetailScreen(record, _printFormat, true));
    co_return;
}
