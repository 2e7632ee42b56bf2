#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

class QProcess;

// The local stand-in cloud for an app with no cloud project: when nothing answers on
// devcloud's port, the devcloud program built beside the app runs as this object's child,
// keeping its accounts in the app-data folder, and ends with it. A devcloud that already
// runs is used as it is.
class LocalCloud : public QObject {
    Q_OBJECT
public:
    explicit LocalCloud(QObject *parent = nullptr);
    ~LocalCloud() override;

    // True when devcloud answers on 127.0.0.1:port, started here or found running. program
    // empty: the one beside the app (programBesideApp).
    QCoro::Task<bool> ensureRunning(quint16 port, QString program = {}, QString dataFile = {});
    // Ends the child, when this object started one.
    void stop();
    bool startedHere() const;
    qint64 processId() const;

    // build/app/tamrivo finds build/tools/devcloud/devcloud; an installed app, devcloud in its
    // own folder.
    static QString programBesideApp();
    // <application-support folder>/devcloud.sqlite
    static QString defaultDataFile();
    static QCoro::Task<bool> answers(quint16 port);

private:
    QProcess *m_process = nullptr;
};
