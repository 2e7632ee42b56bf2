#pragma once

#include "models/invoice_template.h"
#include "models/shop_profile.h"
#include "pdf/layout.h"

#include <QImage>
#include <QList>
#include <optional>

// The single layout of a GST business invoice (tax invoice, bill of supply, cash memo), as
// one description of blocks that the PDF writer and the on-screen view both draw. The two
// targets differ only in sizes, gaps, the logo circle, the UPI source and the closing line.
class BusinessInvoiceLayout {
public:
    enum class Target { Pdf, Screen };

    // The pictures, already loaded; a null image draws an empty frame.
    struct Images {
        QImage logo;
        QImage signature;
        // Whether any logo or signature source (path or address) is known: on screen a
        // missing source draws no logo circle and a grey "Signature" box.
        bool logoSource = false;
        bool signatureSource = false;
    };

    BusinessInvoiceLayout(InvoiceTemplate invoice, std::optional<ShopProfile> profile, Target target, Images images);

    // The blocks top to bottom, gaps included. Named blocks: "header", "business",
    // "invoiceDetails", "billing", "items", and in the closing block that follows them (kept on
    // one page) "totals", "bank", "payment", "thanks", "terms".
    QList<pdf::Block> blocks() const;
    // The PDF's page heads: "Page 1 of M" on the first page of a longer invoice; on every later
    // page its number, named by its type ("Tax Invoice No: ", "Bill of Supply No: "), and "Page N of M".
    pdf::PageHead pageHeads() const;

    // An invoice to another state draws one IGST column and row; within the state CGST and SGST.
    static bool igstInUse(const InvoiceTemplate &invoice);
    // Header titles of the item table (a line break inside "Taxable Value").
    // Untaxed (a bill of supply) the table has no tax column at all.
    static QStringList columnTitles(bool igst, bool taxed = true);
    static QList<double> columnWidths(bool igst, Target target, bool taxed = true);

    // The UPI payee id and name shown on the invoice (none without an id).
    struct Upi {
        QString id;
        QString name;
    };
    std::optional<Upi> displayedUpi() const;
    // The payment request the QR code carries (pa, a short pn, am, cu); empty without a valid
    // payee id or when nothing is due.
    QString upiRequest() const;
    // What is left to pay, never below 0.
    double amountDue() const;
    // Paid beyond the grand total (payments on two counters may add up to more): to return.
    double amountToReturn() const;
    // The payee name cut at a word to at most 20 characters.
    static QString shortPayee(const QString &name);

    // Where the logo and signature come from: the profile's when set, else the invoice's.
    struct ImageSource {
        QString localPath;
        QString url;
        bool any() const { return !localPath.isEmpty() || !url.isEmpty(); }
    };
    static ImageSource logoSource(const InvoiceTemplate &invoice, const std::optional<ShopProfile> &profile);
    static ImageSource signatureSource(const InvoiceTemplate &invoice, const std::optional<ShopProfile> &profile);

    static pdf::PageFormat pdfPage();

private:
    pdf::Block header() const;
    pdf::Block businessInfo() const;
    pdf::Block invoiceDetails() const;
    pdf::Block customerInfo() const;
    pdf::Block itemsTable() const;
    pdf::Block totals() const;
    pdf::Block bankDetails() const;
    pdf::Block paymentDetails() const;
    pdf::Block terms() const;
    pdf::TextStyle regular(double pdfSize, double screenSize) const;
    pdf::TextStyle bold(double pdfSize, double screenSize) const;
    double pick(double pdfValue, double screenValue) const { return m_target == Target::Pdf ? pdfValue : screenValue; }

    InvoiceTemplate m_invoice;
    std::optional<ShopProfile> m_profile;
    Target m_target;
    Images m_images;
};
