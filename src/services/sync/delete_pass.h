#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

class RemoteListener;
class SyncNotices;
struct CollectionSpec;

// The pending-delete pass: the cloud documents and image files this device's deletes listed
// (per account: LocalChanges::pendingDeleteKey, storageDeleteKey) go, each within its limit.
// What fails stays listed for the next pass; what is listed while the pass runs stays too.
class DeletePass {
public:
    // The cloud's side of the pass.
    class Cloud {
    public:
        virtual ~Cloud() = default;
        // Deletes users/<uid>/<collection>/<docId>: true when this delete removed it, false
        // when it was gone already. Throws when it could not.
        virtual QCoro::Task<bool> deleteDocument(QString uid, QString collection, QString docId) = 0;
        // Whether the image file is gone now (deleted, or missing already).
        virtual QCoro::Task<bool> deleteImage(QString url) = 0;
    };
    // What the pass tells the rest of the sync.
    struct Around {
        // The listener on a collection (users/<uid>/<collection>), if one runs: it takes the
        // deletion under way for this device's own.
        std::function<QPointer<RemoteListener>(const QString &collectionPath)> listenerOf;
        // A document is no longer in the cloud (this delete removed it, or it was gone).
        std::function<void(const CollectionSpec &collection, const QString &docId)> deleted;
        // Progress stages: "deleting_storage" per file, "completed_<collection>" at the end.
        std::function<void(const QString &stage)> progress;
    };

    static constexpr std::chrono::milliseconds kDocumentLimit{10000};
    static constexpr std::chrono::milliseconds kImageLimit{15000};

    DeletePass(Cloud &cloud, SyncNotices &notices, Around around);

    // Each deletable collection's list in the registry's order, then the image list. The lists
    // are those of uid, even if the account changes while it runs. Never throws (logged).
    QCoro::Task<> run(QString uid);

    // A stand-in for the cloud (tests); nullptr restores the one it was made with.
    void setCloud(Cloud *cloud) { m_standIn = cloud; }
    Cloud &cloud() { return m_standIn ? *m_standIn : m_cloud; }
    Cloud &ownCloud() { return m_cloud; }
    void setLimits(std::chrono::milliseconds document, std::chrono::milliseconds image);
    // The cloud it was made with, the default limits.
    void reset();

private:
    QCoro::Task<> deleteDocuments(QString uid, const CollectionSpec &collection);
    QCoro::Task<> deleteImages(QString uid);

    Cloud &m_cloud;
    Cloud *m_standIn = nullptr;
    SyncNotices &m_notices;
    Around m_around;
    std::chrono::milliseconds m_documentLimit = kDocumentLimit;
    std::chrono::milliseconds m_imageLimit = kImageLimit;
};
