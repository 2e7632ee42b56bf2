#pragma once

#include <QObject>
#include <QString>
#include <functional>

// Tells who follows the current account that it changed (sign-in, sign-out).
class AccountScopeNotifier : public QObject {
    Q_OBJECT
signals:
    void changed();
};

// The current account: the signed-in cloud user's uid, or "guest".
// Worked out afresh at every call; the sign-in layer installs the uid source.
namespace AccountScope {
QString current();
// Base key + "_" + current account, for per-account preference keys.
QString key(const QString &base);
// The function that yields the signed-in uid (empty when nobody is signed in).
void setUidSource(std::function<QString()> source);
// Convenience for tests and the sign-in layer: a fixed uid ("" for none). Tells the
// followers when the account differs from the one before.
void setUid(const QString &uid);
QString uid();
// Emits changed() synchronously: followers drop what belongs to the account left.
void notifyChanged();
AccountScopeNotifier &notifier();
} // namespace AccountScope
