#pragma once

#include <QCoro/QCoroTask>
#include <QString>

struct CollectionSpec;

// The cloud work a sync is made of, one collection at a time. The service's own steps push
// and pull against the cloud; a test puts a stand-in in their place (SyncService::setSteps).
class SyncSteps {
public:
    virtual ~SyncSteps() = default;
    // Sends the collection's waiting changes to users/<uid>/<collection>.
    virtual QCoro::Task<> push(const CollectionSpec &collection, const QString &uid) = 0;
    // Brings in what the cloud's collection holds beyond this device's copy.
    virtual QCoro::Task<> fetch(const CollectionSpec &collection, const QString &uid) = 0;
    // The pending-delete pass: the cloud documents and files this device's deletes listed.
    virtual QCoro::Task<> deletes(const QString &uid) = 0;
};
