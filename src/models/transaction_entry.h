#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <optional>

// One khata entry: an amount the shop gave a customer ("debit") or got from one ("credit").
struct TransactionEntry {
    std::optional<qint64> id;
    QString customerId;
    QString customerName;
    QDateTime date;
    double amount = 0;
    QString type;
    std::optional<QString> note;
    std::optional<qint64> invoiceId;
    QString syncState = QStringLiteral("synced");
    std::optional<QString> remoteId;

    // Fields a copy may replace; an empty optional keeps the current value.
    struct Changes {
        std::optional<qint64> id{};
        std::optional<QString> syncState{};
        std::optional<QString> remoteId{};
    };

    // The transactions row (10 columns). Throws AppError on a missing required value, a value of
    // the wrong kind or a date that is not ISO-8601.
    static TransactionEntry fromMap(const QVariantMap &map);
    QVariantMap toMap() const;
    TransactionEntry copyWith(const Changes &c) const;

    bool operator==(const TransactionEntry &) const = default;
};
