#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

struct Invoice;

namespace invoice_template {

// One line of a GST business invoice; every value is kept as the form wrote it.
struct InvoiceItem {
    std::optional<qint64> id;
    std::optional<qint64> invoiceId;
    QString sno;
    QString description;
    QString hsnSac;
    QString quantity;
    QString quantityType;
    QString rate;
    QString amount;
    QString discount;
    QString taxableValue;
    QString gstRate;
    QString gstAmount;
    QString cgstRate;
    QString cgstAmount;
    QString sgstRate;
    QString sgstAmount;
    QString igstRate;
    QString igstAmount;
    QString total;
    std::optional<QString> itemId;

    // Fields a copy may replace; an empty optional keeps the current value. id and itemId always stay.
    struct Changes {
        std::optional<qint64> invoiceId{};
        std::optional<QString> sno{};
        std::optional<QString> description{};
        std::optional<QString> hsnSac{};
        std::optional<QString> quantity{};
        std::optional<QString> quantityType{};
        std::optional<QString> rate{};
        std::optional<QString> amount{};
        std::optional<QString> discount{};
        std::optional<QString> taxableValue{};
        std::optional<QString> gstRate{};
        std::optional<QString> gstAmount{};
        std::optional<QString> cgstRate{};
        std::optional<QString> cgstAmount{};
        std::optional<QString> sgstRate{};
        std::optional<QString> sgstAmount{};
        std::optional<QString> igstRate{};
        std::optional<QString> igstAmount{};
        std::optional<QString> total{};
    };

    static InvoiceItem fromMap(const QVariantMap &map);
    // All 21 fields.
    QVariantMap toMap() const;
    InvoiceItem copyWith(const Changes &c) const;

    bool operator==(const InvoiceItem &) const = default;
};

} // namespace invoice_template

// A GST business invoice (tax invoice, bill of supply, cash memo). Amounts, dates and times are text.
struct InvoiceTemplate {
    std::optional<qint64> id;
    QString businessName;
    QString address;
    QString mobileNo;
    QString email;
    QString gstNo;
    QString panNo;
    std::optional<QString> stateCode;
    QString invoiceType;
    QString invoiceNo;
    QString date; // "dd/MM/yyyy"
    QString time; // "HH:mm"
    QString customerName;
    QString customerAddress;
    QString customerMobile;
    QString customerGst;
    std::optional<QString> customerState;
    QList<invoice_template::InvoiceItem> items;
    QString totalAmount;
    QString totalDiscount;
    QString taxableAmount;
    QString cgstAmount;
    QString sgstAmount;
    QString igstAmount;
    QString grandTotal;
    QString totalInWords;
    QString bankName;
    QString bankAccount;
    QString bankIfsc;
    QString bankBranch;
    QString terms;
    std::optional<QString> paidAmount;
    std::optional<QString> paymentMode;
    std::optional<QString> balanceAmount;
    std::optional<QString> proprietor;
    std::optional<QString> localLogoPath;
    std::optional<QString> logoUrl;
    std::optional<QString> localSignaturePath;
    std::optional<QString> signatureUrl;
    std::optional<QString> website;
    std::optional<QString> upiId;
    std::optional<QString> upiName;
    std::optional<QString> localCustomerPhotoPath;
    std::optional<QString> customerPhotoUrl;
    QString syncState = QStringLiteral("synced");
    std::optional<QString> remoteId;

    // Fields a copy may replace. For the first four an empty optional keeps the value.
    // For the image fields: left empty keeps it, a text sets it, an inner std::nullopt clears it.
    struct Changes {
        std::optional<qint64> id{};
        std::optional<QList<invoice_template::InvoiceItem>> items{};
        std::optional<QString> syncState{};
        std::optional<QString> remoteId{};
        std::optional<std::optional<QString>> localLogoPath{};
        std::optional<std::optional<QString>> logoUrl{};
        std::optional<std::optional<QString>> localSignaturePath{};
        std::optional<std::optional<QString>> signatureUrl{};
        std::optional<std::optional<QString>> localCustomerPhotoPath{};
        std::optional<std::optional<QString>> customerPhotoUrl{};
    };

    // A record from a business_invoices row, without lines.
    static InvoiceTemplate fromMap(const QVariantMap &map);
    // All 45 fields but the lines.
    QVariantMap toMap() const;
    InvoiceTemplate copyWith(const Changes &c) const;
    // A business-invoice view of an ordinary bill, for display only (no id, no remote id).
    static InvoiceTemplate fromRegularInvoice(const Invoice &invoice);

    bool operator==(const InvoiceTemplate &) const = default;
};
