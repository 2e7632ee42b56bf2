#include "services/printing/receipt_paper.h"

#include "platform/account_scope.h"
#include "platform/preferences.h"

QString ReceiptPaper::width()
{
    const QString key = QStringLiteral("thermal_paper_size");
    Preferences &prefs = Preferences::instance();
    if (auto own = prefs.getString(AccountScope::key(key)))
        return *own;
    return prefs.stringOr(key, QStringLiteral("80"));
}
