#include "fake_steps.h"

#include "services/sync/collections.h"
#include "services/sync/sync_service.h"

namespace {
QCoro::Task<> stepDone() { co_return; }
} // namespace

FakeSteps::FakeSteps() { SyncService::instance().setSteps(this); }

FakeSteps::~FakeSteps() { SyncService::instance().setSteps(nullptr); }

QCoro::Task<> FakeSteps::push(const CollectionSpec &collection, const QString &uid)
{
    calls << QStringLiteral("push:%1@%2").arg(collection.name, uid);
    return onPush ? onPush(collection.name, uid) : stepDone();
}

QCoro::Task<> FakeSteps::fetch(const CollectionSpec &collection, const QString &uid)
{
    calls << QStringLiteral("fetch:%1@%2").arg(collection.name, uid);
    return onFetch ? onFetch(collection.name, uid) : stepDone();
}

QCoro::Task<> FakeSteps::deletes(const QString &uid)
{
    calls << QStringLiteral("deletes:@") + uid;
    return onDeletes ? onDeletes(uid) : stepDone();
}
