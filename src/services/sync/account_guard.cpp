/*
 * Ties a pass to its account in two ways: check() compares uids, isCurrent() a process-wide count
 * that endAccount() raises.
 */
#include "services/sync/account_guard.h"

#include "platform/account_scope.h"
#include "platform/log.h"

namespace {
quint64 &accountGeneration()
{
    static quint64 generation = 0;
    return generation;
}
} // namespace

AccountGuard::AccountGuard() : AccountGuard(AccountScope::uid()) {}

AccountGuard::AccountGuard(QString uid) : m_uid(std::move(uid)), m_generation(accountGeneration()) {}

void AccountGuard::check() const { check(m_uid); }

void AccountGuard::check(const QString &uid)
{
    // Without the empty test, a guard made with nobody signed in would match an empty current uid.
    if (!uid.isEmpty() && AccountScope::uid() == uid)
        return;
    Log::line(QStringLiteral("Sync: The account changed; a pass of the account left stops here"));
    throw AccountChangedError();
}

// Stays false after endAccount(), even if the same uid signs in again.
bool AccountGuard::isCurrent() const { return m_generation == accountGeneration(); }

void AccountGuard::endAccount() { ++accountGeneration(); }
