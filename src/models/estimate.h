#pragma once

#include "models/invoice.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

// One line of a quotation.
struct EstimateItem {
    std::optional<qint64> id;
    std::optional<qint64> estimateId;
    QString description;
    double quantity = 0;
    QString quantityType = QStringLiteral("Pcs");
    std::optional<QString> customQuantityType;
    double unitPrice = 0;
    double total = 0;
    std::optional<double> itemGstRate;
    std::optional<QString> hsnSacCode;
    std::optional<QString> itemId;

    static EstimateItem fromMap(const QVariantMap &map);
    QVariantMap toMap() const;
    // A new invoice line without id or owner.
    InvoiceItem toInvoiceItem() const;

    bool operator==(const EstimateItem &) const = default;
};

// A quotation: an unissued bill with an expiry date and no payment block.
struct Estimate {
    std::optional<qint64> id;
    QString estimateNumber;
    QDateTime date;
    QDateTime expiryDate;
    QString clientName;
    QString clientEmail;
    QString clientPhone;
    QString clientAddress;
    QString companyName;
    QString companyEmail;
    QString companyPhone;
    QString companyAddress;
    QList<EstimateItem> items;
    double subtotal = 0;
    double taxRate = 0;
    double taxAmount = 0;
    double total = 0;
    QString notes;
    QString status;
    std::optional<double> cgstRate;
    std::optional<double> sgstRate;
    std::optional<double> cgstAmount;
    std::optional<double> sgstAmount;
    std::optional<QString> clientGstNumber;
    std::optional<QString> billType;
    // rollNo, className ... vehicleNo: the bill-type detail fields of models/bill_type_fields.h.
    TAMRIVO_BILL_TYPE_MEMBERS
    QString discountType = QStringLiteral("none");
    double discountValue = 0;
    double discountAmount = 0;
    std::optional<QString> printFormat;
    QString syncState = QStringLiteral("synced");
    std::optional<QString> remoteId;

    // Fields a copy may replace; an empty optional keeps the current value.
    struct Changes {
        std::optional<qint64> id{};
        std::optional<QList<EstimateItem>> items{};
        std::optional<QString> syncState{};
        std::optional<QString> remoteId{};
    };

    static Estimate fromMap(const QVariantMap &map);
    // One entry per estimates column (44), lines excluded.
    QVariantMap toMap() const;
    Estimate copyWith(const Changes &c) const;
    // An unsaved invoice under the given number, dated now, due in 30 days, unpaid.
    Invoice toInvoice(const QString &invoiceNumber) const;

    bool operator==(const Estimate &) const = default;
};
