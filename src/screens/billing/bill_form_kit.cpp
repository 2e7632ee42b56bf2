/*
 * Builds the bill form's labelled drop-downs, at least 46 px high, and its icon buttons. A button
 * comes back without a parent, so the caller has to place it in a layout or give it one.
 */
#include "screens/billing/bill_form_kit.h"

#include "screens/billing/invoice_item_row.h"
#include "widgets/icons.h"

#include <QComboBox>
#include <QPushButton>

namespace BillForm {

QWidget *dropdownField(const QString &label, QComboBox *combo)
{
    combo->setMinimumHeight(46);
    return labelledControl(label, combo);
}

QPushButton *iconButton(const QString &text, const QString &icon, const QColor &color, const char *variant)
{
    auto *b = new QPushButton(text);
    b->setIcon(Icons::icon(icon, color, 20));
    b->setIconSize(QSize(20, 20));
    b->setCursor(Qt::PointingHandCursor);
    // The first character is read directly, so `variant` must not be null; an empty string leaves
    // the property unset.
    if (*variant)
        b->setProperty("variant", QString::fromLatin1(variant));
    return b;
}

} // namespace BillForm
