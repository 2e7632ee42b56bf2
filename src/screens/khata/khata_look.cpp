/*
 * Builds the labels, style-sheet colours, date picker call, reminder image and delete wording used
 * by khata pages. The functions keep no state of their own: each works from its arguments, and
 * deletePrompt() also looks up the current provider tree. The two coroutines hold their inputs
 * across the wait and hand back a range or an image path.
 */
#include "screens/khata/khata_look.h"

#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "providers/app_providers.h"
#include "providers/transaction_provider.h"
#include "providers/profile_provider.h"
#include "services/documents/reminder_image_service.h"
#include "widgets/dialogs.h"
#include "widgets/icons.h"

#include <QLabel>

namespace KhataLook {

QString hex(const QColor &c) { return c.name(QColor::HexRgb).toUpper(); }

QString rgba(const QColor &c, double alpha)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

QLabel *text(const QString &t, const QString &style)
{
    auto *l = new QLabel(t);
    // The fixed declarations come last so they win over the caller's; a non-empty `style` must
    // therefore end in a semicolon, or the two run together.
    l->setStyleSheet(style + QStringLiteral(" background: transparent; border: none;"));
    return l;
}

QLabel *glyph(const QString &name, const QColor &color, int size)
{
    auto *l = new QLabel;
    l->setPixmap(Icons::icon(name, color, size).pixmap(size, size));
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    return l;
}

QCoro::Task<std::optional<Khata::Range>> pickCustomRange(QWidget *context, std::optional<Khata::Range> current)
{
    const QDateTime now = Clock::now();
    // Opened on the 15th with no current range, the picker starts on the 8th to the 15th.
    DateRange initial{now.addSecs(-7 * 24 * 3600).date(), now.date()};
    if (current)
        initial = DateRange{current->start, current->end};
    const std::optional<DateRange> picked =
        co_await Dialogs::pickDateRange(context, initial, QDate(2000, 1, 1), QDate(2100, 1, 1));
    if (!picked)
        co_return std::nullopt;
    co_return Khata::Range{picked->start, picked->end};
}

// `customer` is taken by value so that the coroutine owns it while it is suspended.
QCoro::Task<QString> reminderImage(ProfileProvider *profiles, Customer customer, double balance)
{
    std::optional<ShopProfile> profile;
    if (profiles)
        profile = profiles->loadProfile();
    // A null provider and an unsaved profile both end here, before any drawing starts.
    if (!profile)
        throw AppError(QStringLiteral("No shop profile saved"));
    co_return co_await ReminderImageService::generateKhataReminderImage(customer, *profile, balance);
}

// Falls back to `plain` when there is no provider, when the sizes can't be read, or when none come
// back.
QString deletePrompt(const QString &plain, const QStringList &customerIds, const QString &name)
{
    AppProviders *tree = AppProviders::current();
    TransactionProvider *transactions = tree ? tree->get<TransactionProvider>() : nullptr;
    if (!transactions)
        return plain;
    QHash<QString, DatabaseHelper::KhataSize> sizes;
    try {
        sizes = transactions->ledgerSizes(customerIds);
    } catch (const std::exception &e) {
        // The delete itself will say what is wrong with the storage.
        Log::error(QStringLiteral("Error reading khata entries"), e);
        return plain;
    }
    if (sizes.isEmpty())
        return plain;
    if (!name.isEmpty() && customerIds.size() == 1) {
        const DatabaseHelper::KhataSize size = sizes.value(customerIds.first());
        return QStringLiteral("Delete %1? ").arg(name) + Khata::ledgerGoesToo(name, size.entries, size.balance);
    }
    int entries = 0;
    for (const DatabaseHelper::KhataSize &size : std::as_const(sizes))
        entries += size.entries;
    // Counts the ledgers that were found, not the ids asked for: five ids with two ledgers of 3
    // and 4 entries give 2 and 7.
    return plain + QLatin1Char(' ') + Khata::ledgersGoToo(int(sizes.size()), entries);
}

} // namespace KhataLook
