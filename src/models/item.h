#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// A catalogue item: what the shop sells, with optional stock keeping.
struct Item {
    QString id;
    QString description;
    double price = 0;
    std::optional<QString> type;       // unit; "Other" means customType holds it
    std::optional<QString> customType;
    std::optional<QString> hsnSacCode;
    std::optional<QString> barcode;
    std::optional<QString> localImagePath;
    std::optional<QString> imageUrl;
    QString syncState = QStringLiteral("synced");
    double quantity = 1;
    double stockQuantity = 0;
    std::optional<qint64> lowStockAlert;
    bool isFavorite = false;
    bool trackStock = true;

    // JSON form, also the form of the legacy items.json. Throws AppError on a value of the wrong kind.
    static Item fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    // A JSON array of objects, each read with fromJson; any other shape throws AppError.
    static QList<Item> decodeList(const QString &text);

    // Copies with one field replaced; std::nullopt clears the two picture fields.
    Item withImageUrl(const std::optional<QString> &v) const;
    Item withLocalImagePath(const std::optional<QString> &v) const;
    Item withIsFavorite(bool v) const;
    Item withStockQuantity(double v) const;
    Item withSyncState(const QString &v) const;

    bool operator==(const Item &) const = default;
};
