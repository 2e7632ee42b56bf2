/*
 * Looks the receipt paper width up under two preference keys, the account's before the device-wide
 * one, and writes both on a change so that they agree.
 */
#include "services/printing/receipt_paper.h"

#include "platform/account_scope.h"
#include "platform/preferences.h"
#include "utils/optional_text.h"

namespace {
const QString kKey = QStringLiteral("thermal_paper_size");
using OptionalText::present;
} // namespace

std::optional<QString> ReceiptPaper::stored()
{
    Preferences &prefs = Preferences::instance();
    // A value that present() turns down counts as unset, so the look-up moves on to the device
    // key.
    if (auto own = prefs.getString(AccountScope::key(kKey)); present(own))
        return own;
    if (auto device = prefs.getString(kKey); present(device))
        return device;
    return std::nullopt;
}

QString ReceiptPaper::width()
{
    return stored().value_or(QStringLiteral("80"));
}

void ReceiptPaper::setWidth(const QString &width)
{
    Preferences &prefs = Preferences::instance();
    prefs.setString(AccountScope::key(kKey), width);
    prefs.setString(kKey, width);
}
