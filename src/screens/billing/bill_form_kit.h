#pragma once

#include <QColor>
#include <QString>

class QComboBox;
class QPushButton;
class QWidget;

// What the bill form's files share: the bill types it treats apart and its two kinds of control.
namespace BillForm {

inline const QString kSchool = QStringLiteral("School");
inline const QString kLibrary = QStringLiteral("Library");
inline const QString kTuition = QStringLiteral("Tuition");
inline const QString kHotel = QStringLiteral("Hotel");
inline const QString kRestaurant = QStringLiteral("Restaurant");
inline const QString kHouseRent = QStringLiteral("House Rent");
inline const QString kGstBill = QStringLiteral("GST Bill");
inline const QString kFastBillType = QStringLiteral("Fast Bill");

// A drop-down field of the form with its label.
QWidget *dropdownField(const QString &label, QComboBox *combo);
// A push button with a 20 px icon in `color`; `variant` names the theme's button kind.
QPushButton *iconButton(const QString &text, const QString &icon, const QColor &color, const char *variant = "");

} // namespace BillForm
