#pragma once

#include "services/billing/khata_figures.h"
#include "widgets/palette.h"

#include <QCoro/QCoroTask>
#include <QColor>
#include <QString>
#include <optional>

class ProfileProvider;
class QLabel;
class QWidget;
struct Customer;

// The colours and small label makers the khata pages share.
namespace KhataLook {

using Palette::kRed;
using Palette::kGreen;
using Palette::kGrey;
using Palette::kBlue;

// "#RRGGBB" for a style sheet.
QString hex(const QColor &c);
// "rgba(r, g, b, a)" for a style sheet.
QString rgba(const QColor &c, double alpha);
// A label on a transparent, borderless background.
QLabel *text(const QString &t, const QString &style);
// An icon label that lets clicks through to its card.
QLabel *glyph(const QString &name, const QColor &color, int size);

// The date-range picker for the "Custom" period, opened on `current` (else the last seven
// days); none when it was cancelled.
QCoro::Task<std::optional<Khata::Range>> pickCustomRange(QWidget *context, std::optional<Khata::Range> current);

// Draws the payment reminder image for `customer` with the saved shop profile and answers
// its path; throws when no profile is saved or the drawing fails.
QCoro::Task<QString> reminderImage(ProfileProvider *profiles, Customer customer, double balance);

// A delete prompt for customers: `plain`, or, when any of them has khata entries, what goes with
// them ("Delete Meena? Meena's khata of 12 entries (balance ₹4,000.00 due) will be deleted too.").
// `name` is the one customer's name; empty for a selection.
QString deletePrompt(const QString &plain, const QStringList &customerIds, const QString &name = {});

} // namespace KhataLook
