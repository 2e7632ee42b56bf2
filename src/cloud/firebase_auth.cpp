/*
 * Signs a user in with Google tokens, keeps the session and hands out ID tokens, renewing them
 * shortly before they expire. The refresh token and a JSON text of the user go to the secret
 * store, from which restore() rebuilds the session. sendAuthorised() gets its token from
 * idToken(), which goes to renewToken(); there one refresh runs at a time and other callers wait
 * for it. Dropping a session raises a generation number, by which a refresh that comes back late
 * knows its session is gone. Answers that end the session lead to endSession(); other refusals
 * leave the user signed in and may set a waiting time.
 */
#include "cloud/firebase_auth.h"

#include "cloud/cloud_config.h"
#include "cloud/cloud_http.h"
#include "platform/account_scope.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/secret_store.h"
#include "platform/app_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <algorithm>

namespace {
QUrl withKey(QUrl url)
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("key"), CloudConfig::current().apiKey);
    url.setQuery(q);
    return url;
}

// The base's own path is kept in front, so an emulator root gives
// "/identitytoolkit.googleapis.com/v1/accounts:lookup" and the public one "/v1/accounts:lookup".
QUrl identityUrl(const char *method)
{
    QUrl base = CloudConfig::current().identityToolkitBase;
    base.setPath(base.path() + QStringLiteral("/v1/accounts:") + QLatin1String(method));
    return withKey(base);
}

QUrl secureTokenUrl()
{
    QUrl base = CloudConfig::current().secureTokenBase;
    base.setPath(base.path() + QStringLiteral("/v1/token"));
    return withKey(base);
}

// Gives a null string, not just an empty one, for an absent field. userToText() leaves null fields
// out, so "absent" survives being stored and read back.
QString jsonText(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// Accepts a lifetime as the string "3600" or as the number 3600. Text that is no number gives 0,
// which setSession() treats as one hour.
int seconds(const QJsonValue &v)
{
    return v.isString() ? v.toString().toInt() : v.toInt();
}

// Reads the sign-in answer, a lookup entry and the text written by userToText(), which all use the
// same keys. A missing localId gives an empty uid, and callers that depend on it check for that.
CloudUser userOf(const QJsonObject &o)
{
    CloudUser u;
    u.uid = o.value(QLatin1String("localId")).toString();
    u.email = jsonText(o, "email");
    u.displayName = jsonText(o, "displayName");
    u.photoUrl = jsonText(o, "photoUrl");
    return u;
}
} // namespace

FirebaseAuth &FirebaseAuth::instance()
{
    // Not deleted anywhere, so no destructor runs while the program's other statics are being torn
    // down.
    static FirebaseAuth *auth = new FirebaseAuth;
    return *auth;
}

QString FirebaseAuth::refreshTokenKey()
{
    return QStringLiteral("firebase_refresh_token");
}

QString FirebaseAuth::userKey()
{
    return QStringLiteral("firebase_user");
}

namespace {
// The counterpart of userOf(): the keys in both have to stay the same, or a kept user would not be
// read back at the next start.
QString userToText(const CloudUser &u)
{
    QJsonObject o{{QStringLiteral("localId"), u.uid}};
    if (!u.email.isNull())
        o.insert(QStringLiteral("email"), u.email);
    if (!u.displayName.isNull())
        o.insert(QStringLiteral("displayName"), u.displayName);
    if (!u.photoUrl.isNull())
        o.insert(QStringLiteral("photoUrl"), u.photoUrl);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}
} // namespace

void FirebaseAuth::installAccountScope()
{
    // AccountScope asks this object for the uid from here on; setUser() is what tells it that the
    // uid has changed.
    AccountScope::setUidSource([] { return FirebaseAuth::instance().uid(); });
}

// Clears memory only: the secret store is untouched and no signal goes out. restore() uses it as
// well, to give up a session it could not rebuild.
void FirebaseAuth::resetForTests()
{
    m_user.reset();
    dropSession();
}

// Raising the generation cuts off a refresh still under way: when it returns, its tokens are
// refused. Clearing m_refreshing lets the next session start its own refresh without waiting for
// that one.
void FirebaseAuth::dropSession()
{
    ++m_sessionGeneration;
    m_idToken.clear();
    m_refreshToken.clear();
    m_expiresAtMs = 0;
    m_refreshing = false;
    m_refreshNotBeforeMs = 0;
    m_refreshBackoffMs = 0;
}

void FirebaseAuth::setSession(const QString &idToken, const QString &refreshToken, int expiresInSeconds)
{
    m_idToken = idToken;
    // An answer without a refresh token keeps the one in hand; overwriting it with an empty string
    // would make the next renewal impossible.
    if (!refreshToken.isEmpty())
        m_refreshToken = refreshToken;
    // A missing or negative lifetime counts as 3600 s. As idToken() renews 60 s early, such a
    // token is handed out for 59 minutes.
    m_expiresAtMs = Clock::nowMs() + qint64(expiresInSeconds > 0 ? expiresInSeconds : 3600) * 1000;
}

QCoro::Task<CloudUser> FirebaseAuth::signInWithGoogle(const QString &idToken, const QString &accessToken)
{
    QUrlQuery post;
    if (!idToken.isEmpty())
        post.addQueryItem(QStringLiteral("id_token"), idToken);
    if (!accessToken.isEmpty())
        post.addQueryItem(QStringLiteral("access_token"), accessToken);
    post.addQueryItem(QStringLiteral("providerId"), QStringLiteral("google.com"));
    const QJsonObject body{{QStringLiteral("postBody"), post.query(QUrl::FullyEncoded)},
                           {QStringLiteral("requestUri"), QStringLiteral("http://localhost")},
                           {QStringLiteral("returnSecureToken"), true},
                           {QStringLiteral("returnIdpCredential"), true}};
    CloudRequest request = CloudRequest::json(QByteArrayLiteral("POST"), identityUrl("signInWithIdp"), body);
    const QJsonObject answer = co_await CloudHttp::sendJson(std::move(request));
    const CloudUser user = userOf(answer);
    // Checked before dropSession(), so a sign-in that fails up to here leaves the session before
    // it as it was.
    if (user.uid.isEmpty())
        throw AppError(QStringLiteral("The cloud sent no user"));
    dropSession(); // a refresh still out belongs to the session before
    setSession(answer.value(QLatin1String("idToken")).toString(),
               answer.value(QLatin1String("refreshToken")).toString(), seconds(answer.value(QLatin1String("expiresIn"))));
    // A failing secret store is logged inside and not thrown, so the sign-in still completes.
    co_await keepSession(user);
    // The account becomes current last, so the caller switches local storage over in the
    // same step, before anything else can touch it.
    setUser(user);
    co_return user;
}

// renewToken() passes m_refreshToken itself, which dropSession() may clear while the request is
// out. The reference is therefore read only before the first suspension; keep it so.
QCoro::Task<> FirebaseAuth::refreshWith(const QString &refreshToken)
{
    const quint64 generation = m_sessionGeneration;
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    form.addQueryItem(QStringLiteral("refresh_token"), refreshToken);
    // Uses send() and not sendJson(), because noteRefusal() needs the status and the Retry-After
    // header, which an exception would not carry.
    const CloudResponse response = co_await CloudHttp::send(CloudRequest::form(secureTokenUrl(), form));
    if (!response.ok())
        noteRefusal(response);
    const QJsonObject answer = CloudHttp::jsonObjectOf(response);
    const QString idToken = answer.value(QLatin1String("id_token")).toString();
    if (idToken.isEmpty())
        throw AppError(QStringLiteral("The cloud sent no ID token"));
    // Has to stand before any member is written: after a sign-out or a new sign-in, this answer
    // would otherwise put the old account's token into the current session.
    if (generation != m_sessionGeneration)
        throw AppError(QStringLiteral("The session changed while its token was renewed"));
    // A success ends the series of refusals, so the next one starts again at the shortest wait.
    m_refreshBackoffMs = 0;
    m_refreshNotBeforeMs = 0;
    setSession(idToken, answer.value(QLatin1String("refresh_token")).toString(),
               seconds(answer.value(QLatin1String("expires_in"))));
}

void FirebaseAuth::noteRefusal(const CloudResponse &response)
{
    const int status = response.status;
    // Only throttling, a 403 and server errors set a wait. A 400 such as invalid_grant does not:
    // sessionEndReason() judges it instead.
    if (status != 429 && status != 403 && status < 500)
        return;
    constexpr qint64 first = 5'000;
    constexpr qint64 longest = 300'000;
    // Refusals in a row wait 5, 10, 20, 40, 80, 160 and then 300 s each time.
    m_refreshBackoffMs = m_refreshBackoffMs == 0 ? first : std::min(m_refreshBackoffMs * 2, longest);
    // The jitter below adds up to a fifth: a base of 5000 ms gives 5000 to 6000 ms, one of 300000
    // ms up to 360000 ms.
    qint64 wait = m_refreshBackoffMs;
    // Jitter only lengthens the wait, so devices throttled together spread out.
    wait += qint64(QRandomGenerator::global()->bounded(int(wait / 5) + 1));
    const QByteArray retryAfter = response.header("Retry-After").trimmed();
    if (!retryAfter.isEmpty()) {
        bool isNumber = false;
        const qint64 secondsToWait = retryAfter.toLongLong(&isNumber);
        // Stays negative when the header is unreadable, and becomes so for a date already past;
        // the backoff above then holds. "120" replaces it with 120000 ms, and "0" allows the next
        // try at once.
        qint64 asked = -1;
        if (isNumber)
            asked = secondsToWait * 1000;
        else if (const QDateTime at = QDateTime::fromString(QString::fromLatin1(retryAfter), Qt::RFC2822Date);
                 at.isValid())
            asked = at.toMSecsSinceEpoch() - Clock::nowMs();
        // The service's own figure, kept within a day against a nonsensical one.
        if (asked >= 0)
            wait = std::min<qint64>(asked, 24LL * 3600 * 1000);
    }
    m_refreshNotBeforeMs = Clock::nowMs() + wait;
    // Rounds up to whole seconds: 5001 ms is logged as 6 s.
    Log::line(QStringLiteral("Cloud: the token service refused a refresh (HTTP ") + QString::number(status)
              + QStringLiteral("); the next one waits ") + QString::number((wait + 999) / 1000) + QStringLiteral(" s"));
}

QCoro::Task<CloudUser> FirebaseAuth::lookup(const QString &idToken)
{
    CloudRequest request = CloudRequest::json(QByteArrayLiteral("POST"), identityUrl("lookup"),
                                              QJsonObject{{QStringLiteral("idToken"), idToken}});
    const QJsonObject answer = co_await CloudHttp::sendJson(std::move(request));
    const QJsonArray users = answer.value(QLatin1String("users")).toArray();
    // sessionEndReason() compares this text word for word, so a change here has to be made there
    // too.
    if (users.isEmpty())
        throw AppError(QStringLiteral("The cloud does not know this user"));
    co_return userOf(users.first().toObject());
}

QCoro::Task<> FirebaseAuth::keepSession(CloudUser user)
{
    try {
        // Copied before the first suspension, since a sign-out during the write clears the member.
        const QString refreshToken = m_refreshToken;
        co_await SecretStore::instance().write(refreshTokenKey(), refreshToken);
        co_await SecretStore::instance().write(userKey(), userToText(user));
    } catch (const std::exception &e) {
        // The sign-in holds for this run; the next start asks again.
        Log::error(QStringLiteral("Keeping the sign-in failed"), e);
    }
}

// Turns an error text into the message for the user, or an empty string when the session may go
// on. Both restore() and renewToken() sign out on this result, so a code added here signs people
// out.
QString FirebaseAuth::sessionEndReason(const QString &error)
{
    // "HTTP 400: TOKEN_EXPIRED : ..." or "HTTP 400: invalid_grant (Bad Request)": the code
    // opens the detail.
    const qsizetype at = error.indexOf(QLatin1String(": "));
    // "HTTP 400: invalid_grant (Bad Request)" leaves "invalid_grant (Bad Request)"; the first word
    // in capitals is INVALID_GRANT, the expired case. The capitals let OAuth's lower-case codes
    // match as well. A text without ": " is taken whole.
    const QString detail = at < 0 ? error : error.mid(at + 2);
    const QString code = detail.section(QLatin1Char(' '), 0, 0).toUpper();
    if (code == QLatin1String("USER_DISABLED"))
        return QStringLiteral("This account has been disabled");
    if (code == QLatin1String("USER_NOT_FOUND") || error == QLatin1String("The cloud does not know this user"))
        return QStringLiteral("This account no longer exists: sign in with another account");
    if (code == QLatin1String("INVALID_REFRESH_TOKEN") || code == QLatin1String("TOKEN_EXPIRED")
        || code == QLatin1String("INVALID_GRANT"))
        return QStringLiteral("Your sign-in has expired: sign in again");
    return {};
}

bool FirebaseAuth::endsSession(const QString &error)
{
    return !sessionEndReason(error).isEmpty();
}

// Leaves one of three states: nobody signed in, the kept user without an ID token (offline, say),
// or the user with a renewed session. The user is set at the very end, so until then idToken()
// throws.
QCoro::Task<> FirebaseAuth::restore()
{
    const std::optional<QString> stored = co_await SecretStore::instance().read(refreshTokenKey());
    if (!stored || stored->isEmpty())
        co_return;
    // Like the SDKs, the kept user is current at once, also offline; the ID token is renewed
    // now when the cloud answers, else on first use.
    std::optional<CloudUser> user;
    const std::optional<QString> kept = co_await SecretStore::instance().read(userKey());
    if (kept) {
        const CloudUser u = userOf(QJsonDocument::fromJson(kept->toUtf8()).object());
        if (!u.uid.isEmpty())
            user = u;
    }
    m_refreshToken = *stored;
    m_idToken.clear();
    bool rejected = false;
    m_lastSessionEndReason.clear();
    try {
        // No user is set yet, so endSession() would return without doing anything; the rejected
        // branch below does that work here.
        co_await refreshWith(*stored);
        // Replaces the kept profile with the cloud's current one. If only this call fails, the
        // kept user and the new token both remain.
        user = co_await lookup(m_idToken);
    } catch (const AppError &e) {
        Log::error(QStringLiteral("Restoring the sign-in failed"), e);
        // Only the answers that end the session drop it; a throttled or refusing service, a
        // server error or no answer at all may pass, and the kept user stays signed in.
        m_lastSessionEndReason = sessionEndReason(e.message());
        rejected = !m_lastSessionEndReason.isEmpty();
    }
    // Also taken when no usable user was kept and the cloud gave none. The stored refresh token
    // then stays, so the next start can try again; only a rejection removes it.
    if (rejected || !user) {
        // resetForTests() clears the waiting time as well. Saving it around the call keeps a wait
        // the token service has just asked for.
        const qint64 waitUntil = m_refreshNotBeforeMs;
        const qint64 backoff = m_refreshBackoffMs;
        resetForTests();
        m_refreshNotBeforeMs = waitUntil;
        m_refreshBackoffMs = backoff;
        if (rejected) {
            co_await SecretStore::instance().remove(refreshTokenKey());
            co_await SecretStore::instance().remove(userKey());
        }
        co_return;
    }
    // An ID token means the refresh succeeded and may have brought a new refresh token, so both
    // entries are written again. Offline, the store already holds what is known.
    if (!m_idToken.isEmpty())
        co_await keepSession(*user);
    setUser(user);
}

QCoro::Task<QString> FirebaseAuth::idToken(bool forceRefresh)
{
    if (!m_user)
        throw AppError(QStringLiteral("Nobody is signed in"));
    // Renew a minute early so a request never carries a token that expires on the way.
    if (forceRefresh || m_idToken.isEmpty() || Clock::nowMs() > m_expiresAtMs - 60 * 1000)
        co_await renewToken(forceRefresh, QString());
    // Asked again because a sign-out may have happened while the renewal was suspended.
    if (!m_user)
        throw AppError(QStringLiteral("Nobody is signed in"));
    // GCC 12 moves a member named in co_return, which emptied the session token and made
    // every request refresh it: return a copy.
    const QString token = m_idToken;
    co_return token;
}

// For a request the service turned away: renews even when the clock says the token is still good,
// unless another refresh has replaced the refused one meanwhile.
QCoro::Task<QString> FirebaseAuth::tokenReplacing(QString refused)
{
    if (!m_user)
        throw AppError(QStringLiteral("Nobody is signed in"));
    co_await renewToken(true, refused);
    if (!m_user)
        throw AppError(QStringLiteral("Nobody is signed in"));
    const QString token = m_idToken;
    co_return token;
}

// Suppose two requests are refused with token A. The first one's refresh brings B; the second,
// arriving after it, finds B differs from its refused A and returns without asking the service.
// idToken(true) names no refused token and so skips that shortcut.
QCoro::Task<> FirebaseAuth::renewToken(bool force, QString refused)
{
    if (m_refreshing) {
        // The refresh under way brings the token for every waiter.
        const Async::Completer<> running = m_refreshRun;
        // Waits on a local copy, because m_refreshRun may be replaced by a later run in the
        // meantime.
        co_await running;
        co_return;
    }
    // A request turned away with a token that a refresh has replaced since takes the new one.
    if (force && !refused.isEmpty() && !m_idToken.isEmpty() && m_idToken != refused
        && Clock::nowMs() <= m_expiresAtMs - 60 * 1000)
        co_return;
    const qint64 now = Clock::nowMs();
    // Fails without touching the network until the wait set by noteRefusal() is over.
    if (now < m_refreshNotBeforeMs)
        throw AppError(QStringLiteral("The sign-in service did not give a token: it asked to wait; the next try is in ")
                       + QString::number((m_refreshNotBeforeMs - now + 999) / 1000) + QStringLiteral(" s"));
    // There is no suspension between the test of this flag and this line, so a second caller
    // cannot slip in and start its own refresh.
    m_refreshing = true;
    const Async::Completer<> run;
    m_refreshRun = run;
    const quint64 generation = m_sessionGeneration;
    // C++ does not allow co_await inside a catch block, so the failure is carried out of it for
    // endSession() to be awaited below.
    std::exception_ptr failure;
    QString failureText;
    try {
        co_await refreshWith(m_refreshToken);
    } catch (...) {
        failure = std::current_exception();
        failureText = Log::currentExceptionText();
    }
    // With another generation, dropSession() has already cleared the flag and a new session may
    // have set it for its own refresh, which must not be reset here.
    if (generation == m_sessionGeneration)
        m_refreshing = false;
    if (!failure) {
        run.complete();
        co_return;
    }
    const QString reason = sessionEndReason(failureText);
    // The generation test keeps a rejection meant for an earlier session from signing out the
    // account that has signed in since.
    if (!reason.isEmpty() && generation == m_sessionGeneration) {
        Log::error(QStringLiteral("Renewing the sign-in failed"), failureText);
        co_await endSession(reason);
    } else {
        // Every request needing a token fails alike while the session stays.
        failure = std::make_exception_ptr(
            AppError(QStringLiteral("The sign-in service did not give a token: ") + failureText));
    }
    // Waiters are released after any sign-out is done, and get the same failure as the caller that
    // started the refresh.
    run.completeError(failure);
    std::rethrow_exception(failure);
}

// The order matters: tokens go first, then the user, then the stored entries, and the signal comes
// last, when the session is gone from memory and its removal from the store has been tried.
QCoro::Task<> FirebaseAuth::endSession(QString reason)
{
    // With nobody signed in there is nothing to end, so a second call does not emit the signal
    // again.
    if (!m_user)
        co_return;
    Log::line(QStringLiteral("Cloud: the session is over; signing out: ") + reason);
    dropSession();
    setUser(std::nullopt); // the guest is current from here on; running passes stop
    co_await forgetKeptSession();
    emit sessionEnded(reason);
}

// Logs a store failure and does not pass it on, so endSession() still reaches its signal.
QCoro::Task<> FirebaseAuth::forgetKeptSession()
{
    try {
        co_await SecretStore::instance().remove(refreshTokenKey());
        co_await SecretStore::instance().remove(userKey());
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Forgetting the sign-in failed"), e);
    }
}

// The user is signed out in memory before the store is touched. A store failure goes to the caller
// here, unlike in endSession(), and sessionEnded() is not emitted.
QCoro::Task<> FirebaseAuth::signOut()
{
    dropSession();
    setUser(std::nullopt); // the guest is current from here on
    co_await SecretStore::instance().remove(refreshTokenKey());
    co_await SecretStore::instance().remove(userKey());
}

void FirebaseAuth::setUser(std::optional<CloudUser> user)
{
    const QString before = uid();
    m_user = std::move(user);
    // A renewed profile of the same account emits userChanged() but leaves the account scope
    // alone; only another uid moves it.
    if (uid() != before)
        AccountScope::notifyChanged();
    emit userChanged();
}

QCoro::Task<CloudResponse> FirebaseAuth::sendAuthorised(CloudRequest request, TokenScheme scheme)
{
    // Makes a fresh copy for each attempt, so the second one carries just the new Authorization
    // header and not the refused one beside it. The captured request lives in this coroutine's
    // frame through both sends.
    auto withToken = [&request, scheme](const QString &token) {
        CloudRequest r = request;
        if (scheme == TokenScheme::Bearer)
            r.bearerToken = token;
        else
            r.headers.append({QByteArrayLiteral("Authorization"), "Firebase " + token.toUtf8()});
        return r;
    };
    const QString token = co_await idToken();
    CloudResponse response = co_await CloudHttp::send(withToken(token));
    // Only a 401 leads to a new token; a 403 or any other status goes straight back.
    if (response.status != 401)
        co_return response;
    Log::line(QStringLiteral("Cloud: the session token was refused; renewing it and trying once more"));
    const QString fresh = co_await tokenReplacing(token);
    response = co_await CloudHttp::send(withToken(fresh));
    // The second answer is final, even if it is a 401 again.
    co_return response;
}

QCoro::Task<bool> FirebaseAuth::cloudAnswers()
{
    try {
        if (m_user) {
            // While the token service has asked for a wait, the answer is false without any
            // request.
            if (Clock::nowMs() < m_refreshNotBeforeMs)
                co_return false;
            // Renews the token only when it is due; a refusal makes the next check wait (above).
            co_await idToken();
        }
        // A small public document: what it answers does not matter, only that it answers.
        QUrl url = CloudConfig::current().firestoreBase;
        url.setPath(url.path() + QStringLiteral("/app_config/version"));
        CloudRequest request;
        request.url = url;
        request.timeoutMs = 5000;
        // A longer answer makes send() throw, which counts as no answer below.
        request.maxResponseBytes = 64 * 1024;
        const CloudResponse response = co_await CloudHttp::send(std::move(request));
        // A 403 or 404 still shows that the cloud is there; a 500 or above counts as not
        // answering.
        co_return response.status > 0 && response.status < 500;
    } catch (...) {
        // No answer, a time-out, or a refresh the token service refused.
        co_return false;
    }
}
