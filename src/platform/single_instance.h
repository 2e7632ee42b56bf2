#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

// One running app per user. The first start holds a lock and listens on a local socket in the
// user's runtime folder; a later start finds the lock taken, asks the running app through the
// socket to bring its window to the front, and ends. A lock left by a killed app is taken over.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString name = defaultName(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the user's running app (also when no name could be had);
    // false when another one runs (it was asked to show itself, when it could be reached).
    bool claim();

    // <runtime folder>/tamrivo.sock on Unix: the session's folder, else a folder of the user's
    // own in the temporary folder, else the app's data folder; a per-user pipe name elsewhere.
    static QString defaultName();

signals:
    // Another start of the app asked this one to show its window.
    void showRequested();

private:
    void onConnection();

    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
