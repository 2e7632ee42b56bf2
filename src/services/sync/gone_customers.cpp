/*
 * The ids live in one preference list per account, oldest first; load gives them as a set, so only
 * the stored list knows their order.
 */
#include "services/sync/gone_customers.h"

#include "platform/account_scope.h"
#include "platform/preferences.h"

#include <QStringList>

namespace {
// Ids are never used again, so only the newest are kept.
constexpr qsizetype kMostGoneCustomers = 2000;

QString goneKey() { return AccountScope::key(QStringLiteral("gone_customers_v1")); }
} // namespace

namespace GoneCustomers {

QSet<QString> load()
{
    const QStringList ids = Preferences::instance().stringListOr(goneKey());
    return QSet<QString>(ids.cbegin(), ids.cend());
}

void add(const QString &id)
{
    QStringList ids = Preferences::instance().stringListOr(goneKey());
    if (ids.contains(id))
        return;
    ids.append(id);
    // With 2001 ids mid(1) drops the oldest; up to the cap mid(0) keeps them all.
    Preferences::instance().setStringList(goneKey(), ids.mid(std::max<qsizetype>(0, ids.size() - kMostGoneCustomers)));
}

} // namespace GoneCustomers
