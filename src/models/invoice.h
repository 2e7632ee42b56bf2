#pragma once

#include "models/bill_type_fields.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

// One line of an ordinary bill.
struct InvoiceItem {
    std::optional<qint64> id;
    std::optional<qint64> invoiceId;
    QString description;
    double quantity = 0;
    QString quantityType = QStringLiteral("Pcs");
    std::optional<QString> customQuantityType;
    double unitPrice = 0;
    double total = 0;
    std::optional<double> itemGstRate;
    std::optional<QString> hsnSacCode;
    std::optional<QString> itemId;

    // Fields a copy may replace; an empty optional keeps the current value.
    struct Changes {
        std::optional<QString> description{};
        std::optional<double> quantity{};
        std::optional<QString> quantityType{};
        std::optional<QString> customQuantityType{};
        std::optional<double> unitPrice{};
        std::optional<double> total{};
        std::optional<double> itemGstRate{};
        std::optional<QString> hsnSacCode{};
    };

    static InvoiceItem fromMap(const QVariantMap &map);
    QVariantMap toMap() const;
    QVariantMap toJson() const { return toMap(); }
    InvoiceItem copyWith(const Changes &c) const;

    bool operator==(const InvoiceItem &) const = default;
};

// An ordinary bill of any bill type.
struct Invoice {
    std::optional<qint64> id;
    QString invoiceNumber;
    QDateTime date;
    QDateTime dueDate;
    QString clientName;
    QString clientEmail;
    QString clientPhone;
    QString clientAddress;
    QString companyName;
    QString companyEmail;
    QString companyPhone;
    QString companyAddress;
    QList<InvoiceItem> items;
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
    std::optional<double> paidAmount;
    std::optional<double> dueAmount;
    std::optional<QString> paymentMode;
    std::optional<QString> billType;
    // rollNo, className ... vehicleNo: the bill-type detail fields of models/bill_type_fields.h.
    TAMRIVO_BILL_TYPE_MEMBERS
    QString discountType = QStringLiteral("none");
    double discountValue = 0;
    double discountAmount = 0;
    std::optional<QString> printFormat = QStringLiteral("a4");
    QString syncState = QStringLiteral("synced");
    std::optional<QString> remoteId;

    // Fields a copy may replace; an empty optional keeps the current value.
    struct Changes {
        std::optional<qint64> id{};
        std::optional<QString> invoiceNumber{};
        std::optional<QList<InvoiceItem>> items{};
        std::optional<QString> printFormat{};
        std::optional<QString> syncState{};
        std::optional<QString> remoteId{};
    };

    // A record from an invoices row; its lines are left empty for the storage to attach.
    static Invoice fromMap(const QVariantMap &map);
    // One entry per invoices column (47), lines excluded.
    QVariantMap toMap() const;
    Invoice copyWith(const Changes &c) const;
    // A new, unsaved bill from this one under the given number, dated now and unpaid.
    Invoice duplicate(const QString &newNumber) const;
    // The number a bill number stands for: its trailing run of digits ("GST/24-25/001" -> 1,
    // "INV-042" -> 42); none when it does not end in a digit or the run does not fit 64 bits.
    static std::optional<qint64> sequenceOf(const QString &number);
    // Whether saving this bill takes its catalogue lines out of stock. A Fast Bill takes none,
    // nor does the history copy of a business invoice (the business invoice took it).
    bool takesStock() const;
    // The history copy of a business invoice ("TAX INVOICE", "BILL OF SUPPLY", "CASH MEMO").
    bool isBusinessCopy() const;

    bool operator==(const Invoice &) const = default;
};
