#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

struct CollectionSpec;
class PullPipeline;

// What the push asks of the service around it.
class PushHost {
public:
    virtual ~PushHost() = default;
    // The collection's records are as the cloud holds them: its holders reload.
    virtual void pushCompleted(const QString &collection) = 0;
    // The pull's steps: a record another device deleted leaves here as its pull removes it,
    // and what the cloud already holds is taken as its pull takes it.
    virtual PullPipeline &pullPipeline() = 0;
};

// Sends a collection's waiting records up to users/<uid>/<collection> through TrackedWriter
// and records the outcome in the local rows. Each collection's routine (CollectionSpec::push)
// lives in collections/<name>.cpp.
class Pusher {
public:
    using Uploader = std::function<QCoro::Task<std::optional<QString>>(QString name, QString folder, QByteArray bytes)>;

    explicit Pusher(PushHost &host) : m_host(host) {}

    // Pushes the collection's waiting records (nothing without an account: uid empty). Throws
    // when the cloud refused or did not answer; its flag then stays set.
    QCoro::Task<> push(const CollectionSpec &collection, QString uid);

    // Stands in for the picture uploads and their 45-second limit (tests); nullptr restores
    // the storage's.
    void setUploader(Uploader uploader, std::chrono::milliseconds limit = kUploadLimit);
    void reset();

    // ---- What the collections' routines (CollectionSpec::push) work with ----------------------
    PushHost &host() const { return m_host; }
    // Uploads the file at localPath to users/<uid>/<folder>/<name>.jpg within the upload limit;
    // the download URL, or nothing (no file, failed, timed out). Never fails.
    QCoro::Task<std::optional<QString>> uploadLocalFile(std::optional<QString> localPath, QString folder,
                                                        QString name);

private:
    static constexpr std::chrono::milliseconds kUploadLimit{45'000};

    PushHost &m_host;
    Uploader m_uploader;
    std::chrono::milliseconds m_uploadLimit = kUploadLimit;
};
