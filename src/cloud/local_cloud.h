#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <optional>

class QProcess;

// The local stand-in cloud of an app with no cloud project. It serves only the user who owns
// it: devcloud runs with the user's key (LocalCloudKey), and before the app sends it anything it
// proves that it holds the key. A devcloud found on the port that proves the key is used as it
// is; anything else there never hears from the app, which starts its own devcloud on the next
// free port. A devcloud started here keeps its store in the app-data folder, ends with the app
// (even a killed one: it watches a pipe from the app) and is started again when it stops while
// the app runs.
class LocalCloud : public QObject {
    Q_OBJECT
public:
    // Empty fields: the program beside the app, the store and key in the app-data folder.
    struct Setup {
        QString program;
        QString dataFile;
        QString keyFile;
    };

    explicit LocalCloud(QObject *parent = nullptr);
    ~LocalCloud() override;

    // True when a devcloud proving the key serves the app, from port on. CloudConfig::current()
    // then names it, and requests to it carry the session made with the key.
    QCoro::Task<bool> ensureRunning(quint16 port, Setup setup = {});
    // Ends the child, when this object started one; nothing is sent to its port afterwards.
    void stop();
    bool startedHere() const;
    qint64 processId() const;
    // The port of the devcloud in use (0: none).
    quint16 port() const { return m_port; }

    // build/app/tamrivo finds build/tools/devcloud/devcloud; an installed app, devcloud in its
    // own folder.
    static QString programBesideApp();
    // <application-support folder>/devcloud.sqlite and devcloud.key
    static QString defaultDataFile();
    static QString defaultKeyFile();
    static QCoro::Task<bool> answers(quint16 port);
    // The session for what answers on 127.0.0.1:port, when it proves it holds key (an HMAC of a
    // fresh nonce and the port); nothing else is sent to it.
    static QCoro::Task<std::optional<QByteArray>> prove(quint16 port, QByteArray key);

    // Started again this many times after quick deaths in a row, then left stopped.
    static constexpr int kQuickDeathsTolerated = 3;

signals:
    // The devcloud started here stopped while the app ran (or during its start); ok tells whether
    // it runs again.
    void restarted(bool ok);

private:
    // Died: it ended before it proved itself, with nothing else on the port.
    enum class Start { Running, PortTaken, Died, Failed };
    QCoro::Task<Start> startOn(quint16 port);
    QCoro::Task<bool> findOrStart(quint16 port);
    void use(quint16 port, const QByteArray &session);
    void endChild();
    QCoro::Task<void> startAgain(int exitCode);
    // The devcloud in use proves itself again; false (and guarded) when it cannot.
    QCoro::Task<bool> proveAgain();
    // A death too many in a row: the local cloud is left stopped, and the user told.
    bool diedTooOften(bool quick);

    QProcess *m_process = nullptr;
    Setup m_setup;
    QByteArray m_key;
    quint16 m_port = 0;
    QElapsedTimer m_childAge;
    int m_quickDeaths = 0;
};
