/*
 * Plays the user's browser during a sign-in: it loads the consent page, submits its form and
 * follows the redirect to the app's loopback address. The steps are a chain of network replies,
 * visit(), onConsentPage(), onApproved() and onLoopback(), so the event loop must run. A chain
 * that breaks off early also ends in finish(), with loopbackStatus still 0. The action decides
 * where the script departs from a plain approval.
 */
#include "scripted_browser.h"

#include "cloud/cloud_http.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrlQuery>

namespace {
QString unescapeHtml(QString s)
{
    s.replace(QLatin1String("&quot;"), QLatin1String("\""));
    s.replace(QLatin1String("&lt;"), QLatin1String("<"));
    s.replace(QLatin1String("&gt;"), QLatin1String(">"));
    s.replace(QLatin1String("&#39;"), QLatin1String("'"));
    // Last on purpose: "&amp;lt;" must become "&lt;", and would end as "<" if the ampersand were
    // replaced first.
    s.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return s;
}
} // namespace

ScriptedBrowser *ScriptedBrowser::install(Action action)
{
    auto browser = std::make_unique<ScriptedBrowser>();
    browser->action = action;
    ScriptedBrowser *raw = browser.get();
    UrlLauncher::setInstance(std::move(browser));
    // The launcher slot owns the browser; this pointer is good only while it stays installed.
    return raw;
}

bool ScriptedBrowser::openUrl(const QUrl &url)
{
    opened.append(url);
    if (action == Action::NoBrowser)
        return false;
    finished = false;
    loopbackStatus = 0;
    loopbackBody.clear();
    if (action == Action::Close) {
        // done() is emitted before openUrl() returns here, so a listener must be connected
        // beforehand or check finished.
        finish();
        return true;
    }
    visit(url);
    return true;
}

// Stands for a user who opens the address without the app's help: it is not added to opened, and
// the action stays Approve afterwards.
void ScriptedBrowser::openByHand(const QUrl &url)
{
    action = Action::Approve;
    finished = false;
    loopbackStatus = 0;
    loopbackBody.clear();
    visit(url);
}

void ScriptedBrowser::visit(const QUrl &url)
{
    QNetworkReply *reply = CloudHttp::manager().get(QNetworkRequest(url));
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onConsentPage(reply); });
}

void ScriptedBrowser::onConsentPage(QNetworkReply *reply)
{
    reply->deleteLater();
    const QString page = QString::fromUtf8(reply->readAll());
    const QUrl pageUrl = reply->url();
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200
        || !page.contains(QLatin1String(">Continue<"))) {
        finish();
        return;
    }
    QUrlQuery form;
    static const QRegularExpression hiddenInput(
        QStringLiteral("<input type=\"hidden\" name=\"(\\w+)\" value=\"([^\"]*)\">"));
    for (auto it = hiddenInput.globalMatch(page); it.hasNext();) {
        const auto m = it.next();
        // The page's HTML escapes come off before the value is encoded for the query: "a&amp;b"
        // turns into "a&b", then "a%26b".
        form.addQueryItem(m.captured(1), QString::fromUtf8(QUrl::toPercentEncoding(unescapeHtml(m.captured(2)))));
    }
    // Typed fields go out as a browser encodes a form: a space as "+", a "+" as "%2B".
    const auto typed = [](const QString &text) {
        // "A B+c" first becomes "A B%2Bc", then "A+B%2Bc"; swapping spaces afterwards keeps the
        // two kinds of plus apart.
        return QString::fromUtf8(QUrl::toPercentEncoding(text, " ")).replace(QLatin1Char(' '), QLatin1Char('+'));
    };
    form.addQueryItem(QStringLiteral("name"), typed(name));
    form.addQueryItem(QStringLiteral("email"), typed(email));
    form.addQueryItem(QStringLiteral("decision"),
                      action == Action::Cancel ? QStringLiteral("cancel") : QStringLiteral("continue"));
    QUrl approve = pageUrl.resolved(QUrl(QStringLiteral("/o/oauth2/v2/auth/approve")));
    approve.setQuery(form.query(QUrl::FullyEncoded), QUrl::StrictMode);
    QNetworkRequest request(approve);
    // The redirect is not followed automatically, so that onApproved() can read its target and
    // change it first.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *next = CloudHttp::manager().get(request);
    connect(next, &QNetworkReply::finished, this, [this, next] { onApproved(next); });
}

void ScriptedBrowser::onApproved(QNetworkReply *reply)
{
    reply->deleteLater();
    QUrl location = QUrl::fromEncoded(reply->rawHeader("Location"));
    if (!location.isValid() || location.isEmpty()) {
        finish();
        return;
    }
    // Swaps the state for one the app did not issue and keeps the other parameters.
    if (action == Action::WrongState) {
        QUrlQuery q(location);
        q.removeAllQueryItems(QStringLiteral("state"));
        q.addQueryItem(QStringLiteral("state"), QStringLiteral("forged-state"));
        location.setQuery(q);
    }
    QNetworkReply *next = CloudHttp::manager().get(QNetworkRequest(location));
    connect(next, &QNetworkReply::finished, this, [this, next] { onLoopback(next); });
}

void ScriptedBrowser::onLoopback(QNetworkReply *reply)
{
    reply->deleteLater();
    loopbackStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    loopbackBody = reply->readAll();
    finish();
}

void ScriptedBrowser::finish()
{
    // Set before the signal, so a slot that reads it already sees the end.
    finished = true;
    emit done();
}
