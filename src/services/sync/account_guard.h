#pragma once

#include "platform/app_error.h"

#include <QString>

// A pass stopped because the account it was started for is no longer the current one:
// from then on it writes nothing, locally or to the cloud.
class AccountChangedError : public AppError {
public:
    AccountChangedError() : AppError(QStringLiteral("The account changed; the sync pass stops")) {}
};

// The account a sync pass works for. The pass checks it after each wait and before it writes,
// so a pass that outlives its account stops; its end leaves the sync's state alone when an
// account switch came meanwhile.
class AccountGuard {
public:
    // Guards the account signed in now (none: every check throws).
    AccountGuard();
    explicit AccountGuard(QString uid);

    const QString &uid() const { return m_uid; }
    // Throws AccountChangedError unless the uid is still the signed-in account.
    void check() const;
    static void check(const QString &uid);
    // Whether no account switch came since the guard was made.
    bool isCurrent() const;

    // An account switch (or a reset of the sync): passes guarded before no longer own the
    // sync's state.
    static void endAccount();

private:
    QString m_uid;
    quint64 m_generation;
};
