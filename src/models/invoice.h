#pragma once

#include "models/bill_fields.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

// One line of an ordinary bill.
struct InvoiceItem {
    std::optional<qint64> id;
    std::optional<qint64> invoiceId;
    // description ... itemId: the line fields of models/bill_fields.h.
    TAMRIVO_BILL_LINE_MEMBERS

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
    // The groups of models/bill_fields.h, with the bill's own fields between them; the head is
    // id, invoiceNumber, date, dueDate, clientName ... companyAddress.
    TAMRIVO_BILL_HEAD_MEMBERS(invoiceNumber, dueDate)
    QList<InvoiceItem> items;
    TAMRIVO_BILL_FIGURE_MEMBERS // subtotal ... clientGstNumber
    std::optional<double> paidAmount;
    std::optional<double> dueAmount;
    std::optional<QString> paymentMode;
    TAMRIVO_BILL_KIND_MEMBERS // billType, rollNo ... vehicleNo, discountType, discountValue, discountAmount
    std::optional<QString> printFormat = QStringLiteral("a4");
    TAMRIVO_BILL_STATE_MEMBERS // syncState, remoteId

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
