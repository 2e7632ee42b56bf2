#pragma once

#include <QVariantMap>

namespace RowTexts {

// A record's empty text fields may hold a null QString, which the SQLite driver binds as NULL
// and NOT NULL columns then refuse. Stores them as the empty text; absent optional values
// (invalid QVariant) stay NULL.
inline QVariantMap withEmptyTexts(QVariantMap row)
{
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (it.value().typeId() == QMetaType::QString && it.value().toString().isNull())
            it.value() = QVariant(QStringLiteral(""));
    }
    return row;
}

} // namespace RowTexts
