#pragma once

#include "services/sync/sync_steps.h"

#include <QStringList>

#include <functional>

// Stands in for the sync service's cloud steps while it lives. Each call is recorded in order
// ("push:items@u1", "fetch:customers@u1", "deletes:@u1") and then runs the step's stand-in,
// or ends at once when it has none, given the collection's name.
class FakeSteps : public SyncSteps {
public:
    using CollectionStep = std::function<QCoro::Task<>(QString collection, QString uid)>;
    using UidStep = std::function<QCoro::Task<>(QString uid)>;

    FakeSteps();
    ~FakeSteps() override;

    QStringList calls;
    CollectionStep onPush;
    CollectionStep onFetch;
    UidStep onDeletes;

    QCoro::Task<> push(const CollectionSpec &collection, const QString &uid) override;
    QCoro::Task<> fetch(const CollectionSpec &collection, const QString &uid) override;
    QCoro::Task<> deletes(const QString &uid) override;
};
