#pragma once

#include "platform/url_launcher.h"

#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkReply;

// A URL-launcher double that plays the user in the browser: it opens the consent page,
// fills it in and follows the redirect back to the app's loopback server.
class ScriptedBrowser : public QObject, public UrlLauncher {
    Q_OBJECT
public:
    enum class Action {
        Approve,    // fill in name and e-mail, press "Continue"
        Cancel,     // press "Cancel"
        Close,      // never come back
        WrongState, // come back with a state the app did not send
        NoBrowser,  // no browser opens; the user may open the address by hand (openByHand)
    };

    // Installs a new browser as the process-wide launcher and returns it.
    static ScriptedBrowser *install(Action action = Action::Approve);

    Action action = Action::Approve;
    QString name = QStringLiteral("Asha Verma");
    QString email = QStringLiteral("asha@example.com");

    bool openUrl(const QUrl &url) override;
    // The user opening an address in a browser by hand, then approving.
    void openByHand(const QUrl &url);

    // What happened on the last run.
    QList<QUrl> opened;
    int loopbackStatus = 0; // status of the app's answer to the redirect
    QByteArray loopbackBody;
    bool finished = false;

signals:
    void done();

private:
    void visit(const QUrl &url);
    void onConsentPage(QNetworkReply *reply);
    void onApproved(QNetworkReply *reply);
    void onLoopback(QNetworkReply *reply);
    void finish();
};
