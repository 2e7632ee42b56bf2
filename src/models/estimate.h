#pragma once

#include "models/bill_fields.h"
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
    // description ... itemId: the line fields of models/bill_fields.h.
    TAMRIVO_BILL_LINE_MEMBERS

    static EstimateItem fromMap(const QVariantMap &map);
    QVariantMap toMap() const;
    // A new invoice line without id or owner.
    InvoiceItem toInvoiceItem() const;

    bool operator==(const EstimateItem &) const = default;
};

// A quotation: an unissued bill with an expiry date and no payment block.
struct Estimate {
    // The groups of models/bill_fields.h, with the quotation's own fields between them; the head is
    // id, estimateNumber, date, expiryDate, clientName ... companyAddress.
    TAMRIVO_BILL_HEAD_MEMBERS(estimateNumber, expiryDate)
    QList<EstimateItem> items;
    TAMRIVO_BILL_FIGURE_MEMBERS // subtotal ... clientGstNumber
    TAMRIVO_BILL_KIND_MEMBERS // billType, rollNo ... vehicleNo, discountType, discountValue, discountAmount
    std::optional<QString> printFormat;
    TAMRIVO_BILL_STATE_MEMBERS // syncState, remoteId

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
