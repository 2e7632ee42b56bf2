#pragma once

#include "widgets/text_field.h"

#include <QComboBox>
#include <QString>

// The discount type drop-down and its value field, shared by the bill forms: selects the type
// ("none", "percentage" or "fixed") and shapes the value field for it.
inline void showDiscountType(QComboBox *typeCombo, TextField *value, const QString &type)
{
    const int index = typeCombo->findData(type);
    if (index >= 0)
        typeCombo->setCurrentIndex(index);
    const bool percentage = type == QLatin1String("percentage");
    value->setLabel(percentage ? QStringLiteral("Discount %") : QStringLiteral("Discount Amount"));
    value->setSuffix(percentage ? QStringLiteral("%") : QString());
    value->setPrefix(type == QLatin1String("fixed") ? QStringLiteral("₹ ") : QString());
    value->setEnabled(type != QLatin1String("none"));
    if (type == QLatin1String("none"))
        value->setText(QString());
}
