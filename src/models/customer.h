#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// A party the shop deals with (customer, student, vendor, tenant, ...), also a party of the khata.
struct Customer {
    QString id;
    QString type = QStringLiteral("Customer");
    QString name;
    QString phone;
    QString address;
    QDateTime createdAt;
    bool inKhata = false;
    std::optional<QDateTime> khataAddedAt;
    std::optional<QString> fathersName;
    std::optional<QString> className;
    std::optional<QString> rollNo;
    std::optional<QString> section;
    std::optional<QString> registrationNo;
    std::optional<QString> localPhotoPath;
    std::optional<QString> photoUrl;
    QString syncState = QStringLiteral("synced");
    bool isFavorite = false;

    // Fields a copy may replace. For the plain fields an empty optional keeps the value; for the
    // nullable ones, left empty keeps it, a value sets it and an inner std::nullopt clears it.
    struct Changes {
        std::optional<QString> type{};
        std::optional<QString> name{};
        std::optional<QString> phone{};
        std::optional<QString> address{};
        std::optional<bool> inKhata{};
        std::optional<std::optional<QDateTime>> khataAddedAt{};
        std::optional<std::optional<QString>> fathersName{};
        std::optional<std::optional<QString>> className{};
        std::optional<std::optional<QString>> rollNo{};
        std::optional<std::optional<QString>> section{};
        std::optional<std::optional<QString>> registrationNo{};
        std::optional<std::optional<QString>> localPhotoPath{};
        std::optional<std::optional<QString>> photoUrl{};
        std::optional<QString> syncState{};
        std::optional<bool> isFavorite{};
    };

    // JSON form, also the form of the legacy customers.json. Throws AppError on a value of the
    // wrong kind or a date that does not parse. Unknown keys (such as "photoBase64") are ignored.
    static Customer fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    // A JSON array of objects, each read with fromJson; any other shape throws AppError.
    static QList<Customer> decodeList(const QString &text);

    Customer copyWith(const Changes &c) const;

    bool operator==(const Customer &) const = default;
};
