/*
 * Holds one replaceable function that yields the uid, asks it again on each call, and builds the
 * account name and the per-account keys from the answer.
 */
#include "platform/account_scope.h"

namespace {
std::function<QString()> &source()
{
    static std::function<QString()> s;
    return s;
}
} // namespace

namespace AccountScope {
QString uid()
{
    return source() ? source()() : QString();
}

QString current()
{
    const QString u = uid();
    return u.isEmpty() ? QStringLiteral("guest") : u;
}

QString key(const QString &base) { return base + QLatin1Char('_') + current(); }

void setUidSource(std::function<QString()> s) { source() = std::move(s); }

void setUid(const QString &u)
{
    // Read before the source is replaced, since the old uid cannot be had afterwards. Setting the
    // same uid again notifies nobody.
    const QString before = uid();
    if (u.isEmpty())
        source() = nullptr;
    else
        setUidSource([u] { return u; });
    if (uid() != before)
        notifyChanged();
}

AccountScopeNotifier &notifier()
{
    static AccountScopeNotifier *n = new AccountScopeNotifier; // lives as long as the process
    return *n;
}

void notifyChanged() { emit notifier().changed(); }
} // namespace AccountScope
