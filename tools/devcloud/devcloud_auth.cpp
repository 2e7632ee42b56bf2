/*
 * Acts out the sign-in side of Google and Firebase Authentication for the local cloud, with handle
 * choosing the route by path and method. A sign-in moves in steps: the consent form is approved
 * and leaves a one-time code in m_codes, the token endpoint trades that code for a signed Google
 * ID token, and signInWithIdp turns that token into an account and a pair of Firebase tokens.
 * Lookup and refresh then work from those Firebase tokens. The pending codes and the signing key
 * live in memory, while accounts and Firebase tokens live in the auth_users and auth_tokens
 * tables, which createTables has to make before any sign-in.
 */
#include "devcloud_auth.h"

#include "cloud/local_cloud_key.h"
#include "devcloud_access.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSqlQuery>

namespace {
// The URL alphabet without "=" padding lets tokens stand in query strings, and gives the form that
// JWT parts and PKCE challenges need for an exact text comparison.
const auto kB64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// The length has to be a multiple of four: the buffer starts uninitialised and is filled in whole
// 32-bit words. The default 24 bytes take 6 words and become 32 characters of text.
QString randomToken(int bytes = 24)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), bytes / 4);
    return QString::fromLatin1(raw.toBase64(kB64));
}

QString randomUid()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // bounded(62) yields 0 to 61, so the index stays on the letters and digits and off the
    // terminating zero of the array.
    QString uid;
    for (int i = 0; i < 28; ++i)
        uid.append(QLatin1Char(alphabet[QRandomGenerator::system()->bounded(62)]));
    return uid;
}

QString escapeHtml(const QString &s)
{
    return s.toHtmlEscaped();
}

// The value comes from the request, so it is escaped to keep a quote or angle bracket in it from
// ending the attribute. The name is written as it is and must be a plain constant.
QString hidden(const char *name, const QString &value)
{
    return QStringLiteral("<input type=\"hidden\" name=\"") + QLatin1String(name) + QStringLiteral("\" value=\"")
        + escapeHtml(value) + QStringLiteral("\">\n");
}

// Installed-app redirects are loopback addresses with no path.
bool isLoopbackRedirect(const QUrl &u)
{
    return u.isValid() && u.scheme() == QLatin1String("http")
        && (u.host() == QLatin1String("127.0.0.1") || u.host() == QLatin1String("localhost")) && u.port() > 0
        && (u.path().isEmpty() || u.path() == QLatin1String("/")) && !u.hasQuery() && !u.hasFragment();
}

QUrlQuery formOf(const DevRequest &r)
{
    // The plus signs have to be turned into spaces while the text is still percent-encoded:
    // "a+b%2Bc" becomes "a b%2Bc" here and "a b+c" once field decodes it. Decoding first would
    // turn the typed plus into a space too.
    QString body = QString::fromUtf8(r.body);
    body.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QUrlQuery(body);
}

// A submitted HTML form (application/x-www-form-urlencoded), where "+" stands for a space
// and a typed "+" arrives as "%2B".
QUrlQuery consentFormOf(const DevRequest &r)
{
    if (r.method == "POST")
        return formOf(r);
    // The fully encoded form keeps a typed plus as "%2B", apart from the "+" that means a space,
    // so the replacement touches just the latter.
    QString query = r.query.query(QUrl::FullyEncoded);
    query.replace(QLatin1Char('+'), QLatin1String("%20"));
    return QUrlQuery(query);
}

// A missing item and an empty one both come back as an empty string, so callers test with isEmpty.
// When a name is repeated, the first value counts.
QString field(const QUrlQuery &q, const char *name)
{
    return q.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
}

// Wall-clock time for tokens and account times. Consent codes are checked against m_cloud.nowMs()
// instead, so the two clocks should not be mixed.
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// What Google's APIs answer a request whose API key is missing or not the project's.
std::optional<DevResponse> badApiKey(const DevRequest &r, const QString &expected, const QString &service)
{
    // An empty result means the key is right and the route may run. A missing key is answered
    // before the comparison, so an empty expected key would let no request through.
    const QString key = field(r.query, "key");
    if (key.isEmpty())
        return DevResponse::error(403,
                                  QStringLiteral("Method doesn't allow unregistered callers (callers without established "
                                                 "identity). Please use API Key or other form of API consumer identity "
                                                 "to call this API."),
                                  QStringLiteral("PERMISSION_DENIED"));
    if (key == expected)
        return std::nullopt;
    const QJsonObject info{{QStringLiteral("@type"), QStringLiteral("type.googleapis.com/google.rpc.ErrorInfo")},
                           {QStringLiteral("reason"), QStringLiteral("API_KEY_INVALID")},
                           {QStringLiteral("domain"), QStringLiteral("googleapis.com")},
                           {QStringLiteral("metadata"), QJsonObject{{QStringLiteral("service"), service}}}};
    return DevResponse::json(400, QJsonObject{{QStringLiteral("error"),
                                               QJsonObject{{QStringLiteral("code"), 400},
                                                           {QStringLiteral("message"),
                                                            QStringLiteral("API key not valid. Please pass a valid API key.")},
                                                           {QStringLiteral("status"), QStringLiteral("INVALID_ARGUMENT")},
                                                           {QStringLiteral("details"), QJsonArray{info}}}}});
}

// The token endpoint answers in OAuth's flat form, with the error as a plain text, unlike the
// nested error object of the API key answer above. The status is 400 for each of its errors.
DevResponse oauthError(const char *error, const char *description)
{
    return DevResponse::json(400, QJsonObject{{QStringLiteral("error"), QLatin1String(error)},
                                              {QStringLiteral("error_description"), QLatin1String(description)}});
}
} // namespace

// The key is new for each instance, so a Google ID token made by an earlier one fails its
// signature check. Firebase ID tokens are looked up in auth_tokens instead, so they do not depend
// on this key to be recognised.
DevCloudAuth::DevCloudAuth(DevCloud &cloud) : DevCloudService(cloud), m_signingKey(randomToken(32).toLatin1()) {}

// Can run again on an existing store: the tables are made only if absent, and the results of the
// statements are not looked at. The UNIQUE e-mail is what holds an address to one account.
void DevCloudAuth::createTables(QSqlDatabase &db)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS auth_users (uid TEXT PRIMARY KEY, email TEXT UNIQUE, "
                          "displayName TEXT, photoUrl TEXT)"));
    // Stores of older devcloud runs gain the account times (fails harmlessly when present).
    q.exec(QStringLiteral("ALTER TABLE auth_users ADD COLUMN createdAt INTEGER"));
    // Rows from before these columns existed hold NULL in them, which userFor fills at the next
    // sign-in and lookupJson covers until then.
    q.exec(QStringLiteral("ALTER TABLE auth_users ADD COLUMN lastLoginAt INTEGER"));
    // kind is "id" or "refresh". An id token carries its expiry in milliseconds, a refresh token
    // NULL.
    q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS auth_tokens (token TEXT PRIMARY KEY, uid TEXT, kind TEXT, "
                          "expiresMs INTEGER)"));
}

// Returns false with the response untouched when the path is not one of these or comes with
// another method, so the caller can tell "not mine" from an error answer.
bool DevCloudAuth::handle(const DevRequest &r, DevResponse &response)
{
    if (r.path == QLatin1String("/o/oauth2/v2/auth") && r.method == "GET")
        response = consentPage(r);
    else if (r.path == QLatin1String("/o/oauth2/v2/auth/approve") && (r.method == "GET" || r.method == "POST"))
        response = approve(r);
    else if (r.path == QLatin1String("/token") && r.method == "POST")
        response = googleToken(r);
    else if (r.path == QLatin1String("/identitytoolkit.googleapis.com/v1/accounts:signInWithIdp") && r.method == "POST")
        response = withApiKey(r, QStringLiteral("identitytoolkit.googleapis.com"), &DevCloudAuth::signInWithIdp);
    else if (r.path == QLatin1String("/identitytoolkit.googleapis.com/v1/accounts:lookup") && r.method == "POST")
        response = withApiKey(r, QStringLiteral("identitytoolkit.googleapis.com"), &DevCloudAuth::lookup);
    else if (r.path == QLatin1String("/securetoken.googleapis.com/v1/token") && r.method == "POST")
        response = withApiKey(r, QStringLiteral("securetoken.googleapis.com"), &DevCloudAuth::refresh);
    else
        return false;
    return true;
}

// Checks the key before the route sees the request, so a call with a bad key neither reads nor
// changes accounts or tokens. The service name appears in the error details.
DevResponse DevCloudAuth::withApiKey(const DevRequest &r, const QString &service, DevResponse (DevCloudAuth::*route)(const DevRequest &))
{
    if (auto bad = badApiKey(r, m_cloud.apiKey(), service))
        return *bad;
    return (this->*route)(r);
}

// Shows the form and changes no sign-in state: the consent code is checked but not taken, so the
// page can be reloaded until approve takes the code.
DevResponse DevCloudAuth::consentPage(const DevRequest &r)
{
    const QString consentCode = field(r.query, LocalCloudKey::kConsentCodeItem);
    if (m_cloud.access().keyed() && !m_cloud.access().consentCodeValid(consentCode, m_cloud.nowMs()))
        return consentCodeRefused();
    const QUrl redirect(field(r.query, "redirect_uri"));
    if (field(r.query, "client_id").isEmpty() || field(r.query, "response_type") != QLatin1String("code"))
        return DevResponse::html(400, QStringLiteral("<h1>Error 400: invalid_request</h1>"));
    if (field(r.query, "client_id") != m_cloud.oauthClientId())
        return DevResponse::html(401, QStringLiteral("<h1>Error 401: invalid_client</h1>"));
    if (!isLoopbackRedirect(redirect))
        return DevResponse::html(400, QStringLiteral("<h1>Error 400: redirect_uri_mismatch</h1>"));
    QString page = QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Sign in - devcloud</title></head>"
        "<body style=\"font-family:sans-serif;max-width:420px;margin:40px auto\">"
        "<h2>Sign in with Google (devcloud stand-in)</h2>"
        "<p>This local stand-in asks no password. The account is made on first use.</p>"
        "<form method=\"get\" action=\"/o/oauth2/v2/auth/approve\">\n");
    // A form sent with GET replaces the query of its action address, so what approve needs has to
    // travel as hidden fields. They come back from the browser, which is why approve checks the
    // client and the redirect again instead of relying on this page.
    page += hidden("client_id", field(r.query, "client_id"));
    page += hidden("redirect_uri", redirect.toString());
    page += hidden("state", field(r.query, "state"));
    page += hidden("code_challenge", field(r.query, "code_challenge"));
    page += hidden("code_challenge_method", field(r.query, "code_challenge_method"));
    if (m_cloud.access().keyed())
        page += hidden(LocalCloudKey::kConsentCodeItem, consentCode);
    page += QStringLiteral(
        "<p><label>Name<br><input name=\"name\" value=\"Test User\"></label></p>\n"
        "<p><label>E-mail<br><input name=\"email\" type=\"email\" value=\"test.user@example.com\"></label></p>\n"
        "<p><button type=\"submit\" name=\"decision\" value=\"continue\">Continue</button> "
        "<button type=\"submit\" name=\"decision\" value=\"cancel\">Cancel</button></p>"
        "</form></body></html>");
    return DevResponse::html(200, page);
}

DevResponse DevCloudAuth::consentCodeRefused()
{
    return DevResponse::html(401, QStringLiteral("<h1>This sign-in page has expired or was used already.</h1>"
                                                 "<p>Return to Tamrivo and press \"Sign in with Google\" again.</p>"));
}

DevResponse DevCloudAuth::approve(const DevRequest &request)
{
    // The consent form as a browser submits it, in the query (GET) or the body (POST).
    DevRequest r = request;
    // Working on a copy whose query holds the submitted form lets the rest of the method read
    // fields in one way for both GET and POST.
    r.query = consentFormOf(request);
    const QUrl redirect(field(r.query, "redirect_uri"));
    // The address has to pass before anything is sent to it. Failures are shown as a page here,
    // and just the final answer is a redirect.
    if (!isLoopbackRedirect(redirect))
        return DevResponse::html(400, QStringLiteral("<h1>Error 400: redirect_uri_mismatch</h1>"));
    // This check and the one above come before the consent code is taken, so failing them leaves
    // the code usable. A bad e-mail or missing PKCE field is found after that, and then the
    // sign-in has to start again with a new code.
    if (field(r.query, "client_id") != m_cloud.oauthClientId())
        return DevResponse::html(401, QStringLiteral("<h1>Error 401: invalid_client</h1>"));
    // One sign-in per code, whatever its answer.
    if (m_cloud.access().keyed() && !m_cloud.access().takeConsentCode(field(r.query, LocalCloudKey::kConsentCodeItem), m_cloud.nowMs()))
        return consentCodeRefused();
    QUrl to = redirect;
    QUrlQuery back;
    // A refusal still goes back to the app, as error=access_denied with its state, so the waiting
    // app gets an answer. No authorisation code is made.
    if (field(r.query, "decision") == QLatin1String("cancel")) {
        back.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
    } else {
        const QString email = field(r.query, "email").trimmed().toLower();
        if (email.isEmpty() || !email.contains(QLatin1Char('@')))
            return DevResponse::html(400, QStringLiteral("<h1>An e-mail address is needed.</h1>"));
        // googleToken compares against a SHA-256 hash, so a challenge of another method could not
        // be met there. It is refused now, before a code is made.
        if (field(r.query, "code_challenge_method") != QLatin1String("S256")
            || field(r.query, "code_challenge").isEmpty())
            return DevResponse::html(400, QStringLiteral("<h1>Error 400: PKCE S256 is required</h1>"));
        const QString code = randomToken();
        // The entry holds what googleToken will compare the exchange with, plus the e-mail and
        // name for the ID token. The redirect is stored as QUrl writes it, and the later
        // comparison is by exact text.
        m_codes.insert(code, PendingCode{field(r.query, "client_id"), redirect.toString(),
                                         field(r.query, "code_challenge"), email,
                                         field(r.query, "name").trimmed()});
        back.addQueryItem(QStringLiteral("code"), code);
        back.addQueryItem(QStringLiteral("scope"), QStringLiteral("email profile openid"));
    }
    // The state is returned for both consent and refusal, so the app can match the answer to its
    // own request.
    back.addQueryItem(QStringLiteral("state"), field(r.query, "state"));
    to.setQuery(back);
    return DevResponse::redirect(to);
}

// Builds a JWT: base64url header and claims joined by a dot, then an HMAC-SHA256 over exactly that
// text. verifiedGoogleClaims recomputes the same signature, so the key, the encoding and the
// joining must stay alike in both. The sub claim has to stay the same formula as googleSubject.
QString DevCloudAuth::googleIdToken(const PendingCode &code) const
{
    // JWT times are in seconds, so 1700000000123 ms gives iat 1700000000 and exp 1700003600.
    const qint64 now = nowMs() / 1000;
    QJsonObject claims{{QStringLiteral("iss"), QStringLiteral("https://accounts.google.com")},
                       {QStringLiteral("aud"), code.clientId},
                       {QStringLiteral("sub"), QString::fromLatin1(QCryptographicHash::hash(code.email.toUtf8(),
                                                    QCryptographicHash::Sha1).toHex().left(21))},
                       {QStringLiteral("email"), code.email},
                       {QStringLiteral("email_verified"), true},
                       {QStringLiteral("iat"), now},
                       {QStringLiteral("exp"), now + 3600}};
    if (!code.name.isEmpty())
        claims.insert(QStringLiteral("name"), code.name);
    const QByteArray head = QByteArray(R"({"alg":"HS256","typ":"JWT"})").toBase64(kB64);
    const QByteArray body = QJsonDocument(claims).toJson(QJsonDocument::Compact).toBase64(kB64);
    const QByteArray signature =
        QMessageAuthenticationCode::hash(head + '.' + body, m_signingKey, QCryptographicHash::Sha256).toBase64(kB64);
    return QString::fromLatin1(head + '.' + body + '.' + signature);
}

// Gives the claims of a token that is well formed, signed with this instance's key and not yet
// expired, and an empty object otherwise. The caller needs to test just for emptiness.
QJsonObject DevCloudAuth::verifiedGoogleClaims(const QString &token) const
{
    const QList<QByteArray> parts = token.toLatin1().split('.');
    if (parts.size() != 3)
        return {};
    // The signature is computed over the parts as received, not over re-encoded JSON, since
    // another key order or spacing would change the bytes. The claims are parsed after it matches.
    const QByteArray expected = QMessageAuthenticationCode::hash(parts[0] + '.' + parts[1], m_signingKey,
                                                                 QCryptographicHash::Sha256).toBase64(kB64);
    if (expected != parts[2])
        return {};
    const QJsonObject claims =
        QJsonDocument::fromJson(QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding)).object();
    // A missing exp reads as 0 and so counts as expired. A token is still taken in the very second
    // named by exp.
    if (claims.value(QLatin1String("exp")).toInteger() < nowMs() / 1000)
        return {};
    return claims;
}

DevResponse DevCloudAuth::googleToken(const DevRequest &r)
{
    // Fields travel in the form body; anything in the URL is ignored.
    const QUrlQuery form = formOf(r);
    // A prefix test, so a content type with a suffix such as "; charset=UTF-8" is accepted too.
    if (!r.contentType.startsWith("application/x-www-form-urlencoded"))
        return oauthError("invalid_request", "form body expected");
    if (field(form, "grant_type") != QLatin1String("authorization_code"))
        return oauthError("unsupported_grant_type", "authorization_code expected");
    const QString code = field(form, "code");
    if (!m_codes.contains(code))
        return oauthError("invalid_grant", "Malformed auth code.");
    // Taking the code before the remaining checks means that a failed exchange uses it up as well,
    // and a retry needs a new consent.
    const PendingCode pending = m_codes.take(code); // one use only
    // The client must be the one the code was made for and also the one the cloud is set up with,
    // and it must know the secret.
    if (field(form, "client_id") != pending.clientId || field(form, "client_id") != m_cloud.oauthClientId()
        || field(form, "client_secret") != m_cloud.oauthClientSecret())
        return oauthError("invalid_client", "Unauthorized");
    if (field(form, "redirect_uri") != pending.redirectUri)
        return oauthError("redirect_uri_mismatch", "Bad Request");
    // PKCE: the hash of the verifier must equal the challenge given at consent, which ties the
    // exchange to the program that began the sign-in. The 32-byte hash becomes 43 characters
    // without padding; with the "=" kept it would not match a standard challenge.
    const QByteArray verifierHash =
        QCryptographicHash::hash(field(form, "code_verifier").toLatin1(), QCryptographicHash::Sha256).toBase64(kB64);
    if (QString::fromLatin1(verifierHash) != pending.challenge)
        return oauthError("invalid_grant", "Missing code verifier.");
    // The id_token is the one signInWithIdp can check later, by its signature. The access and
    // refresh tokens are fresh random texts that are not stored here.
    return DevResponse::json(200, QJsonObject{{QStringLiteral("access_token"), QStringLiteral("ya29.") + randomToken()},
                                              {QStringLiteral("expires_in"), 3599},
                                              {QStringLiteral("refresh_token"), QStringLiteral("1//") + randomToken()},
                                              {QStringLiteral("scope"), QStringLiteral("openid email profile")},
                                              {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                                              {QStringLiteral("id_token"), googleIdToken(pending)}});
}

// Finds the account by its exact e-mail, inserts one if there is none, then stamps the sign-in
// time in either case. The name is used just for a new account; a later sign-in with another name
// leaves the stored one as it was.
QString DevCloudAuth::userFor(const QString &email, const QString &name, bool *isNew)
{
    QSqlDatabase db = m_cloud.database();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT uid FROM auth_users WHERE email = ?"));
    q.addBindValue(email);
    QString uid;
    if (q.exec() && q.next())
        uid = q.value(0).toString();
    if (isNew)
        *isNew = uid.isEmpty();
    if (uid.isEmpty()) {
        uid = randomUid();
        q.prepare(QStringLiteral("INSERT INTO auth_users (uid, email, displayName, photoUrl, createdAt) "
                                 "VALUES (?, ?, ?, NULL, ?)"));
        q.addBindValue(uid);
        q.addBindValue(email);
        // An empty name is stored as NULL, so that userJson leaves displayName out instead of
        // sending an empty text.
        q.addBindValue(name.isEmpty() ? QVariant() : QVariant(name));
        q.addBindValue(nowMs());
        q.exec();
    }
    // COALESCE sets createdAt only where it is NULL, as in rows from older stores: NULL becomes
    // the present time, while 1700000000000 stays as it is.
    q.prepare(QStringLiteral("UPDATE auth_users SET lastLoginAt = ?, createdAt = COALESCE(createdAt, ?) WHERE uid = ?"));
    q.addBindValue(nowMs());
    q.addBindValue(nowMs());
    q.addBindValue(uid);
    q.exec();
    return uid;
}

// An unknown uid or a failed query gives an empty object, which lookupJson relies on to stop
// early. NULL columns are left out, so callers test with contains rather than for empty values.
QJsonObject DevCloudAuth::userJson(const QString &uid) const
{
    QSqlQuery q(m_cloud.database());
    q.prepare(QStringLiteral("SELECT email, displayName, photoUrl FROM auth_users WHERE uid = ?"));
    q.addBindValue(uid);
    QJsonObject o;
    if (!q.exec() || !q.next())
        return o;
    o.insert(QStringLiteral("localId"), uid);
    if (!q.value(0).isNull())
        o.insert(QStringLiteral("email"), q.value(0).toString());
    if (!q.value(1).isNull())
        o.insert(QStringLiteral("displayName"), q.value(1).toString());
    if (!q.value(2).isNull())
        o.insert(QStringLiteral("photoUrl"), q.value(2).toString());
    return o;
}

namespace {
// The Google account id devcloud gives an e-mail address.
QString googleSubject(const QString &email)
{
    // Keeps the first 21 of the 40 hex digits of the SHA-1, so an address has the same id in every
    // run without a stored column. googleIdToken computes its sub claim by the same formula, and
    // the two must change together or an account's ids would disagree.
    return QString::fromLatin1(QCryptographicHash::hash(email.toUtf8(), QCryptographicHash::Sha1).toHex().left(21));
}
} // namespace

QJsonObject DevCloudAuth::lookupJson(const QString &uid) const
{
    QJsonObject o = userJson(uid);
    if (o.isEmpty())
        return o;
    QSqlQuery q(m_cloud.database());
    q.prepare(QStringLiteral("SELECT createdAt, lastLoginAt FROM auth_users WHERE uid = ?"));
    q.addBindValue(uid);
    // The present time stands in when the row cannot be read or createdAt is NULL.
    qint64 created = nowMs(), lastLogin = nowMs();
    if (q.exec() && q.next()) {
        created = q.value(0).isNull() ? created : q.value(0).toLongLong();
        // A missing last sign-in falls back to the creation time settled just above, so the order
        // of these two lines matters.
        lastLogin = q.value(1).isNull() ? created : q.value(1).toLongLong();
    }
    const QString email = o.value(QLatin1String("email")).toString();
    QJsonObject provider{{QStringLiteral("providerId"), QStringLiteral("google.com")},
                         {QStringLiteral("federatedId"), googleSubject(email)},
                         {QStringLiteral("rawId"), googleSubject(email)},
                         {QStringLiteral("email"), email}};
    // The provider entry repeats the name and picture only where the account has them, so no empty
    // or null keys are sent.
    for (const char *name : {"displayName", "photoUrl"}) {
        if (o.contains(QLatin1String(name)))
            provider.insert(QLatin1String(name), o.value(QLatin1String(name)));
    }
    o.insert(QStringLiteral("emailVerified"), true);
    o.insert(QStringLiteral("providerUserInfo"), QJsonArray{provider});
    // The service sends these times as texts of milliseconds.
    o.insert(QStringLiteral("createdAt"), QString::number(created));
    o.insert(QStringLiteral("lastLoginAt"), QString::number(lastLogin));
    // Unlike the two times above this one is in seconds: created 1700000000123 gives "1700000000".
    o.insert(QStringLiteral("validSince"), QString::number(created / 1000));
    o.insert(QStringLiteral("lastRefreshAt"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    return o;
}

// Reads the account afresh, so a refreshed token carries its current name and e-mail. The token is
// built here but not recorded: the caller has to insert it into auth_tokens, or uidForIdToken will
// not know it.
QString DevCloudAuth::firebaseIdToken(const QString &uid) const
{
    const QJsonObject user = userJson(uid);
    const QString email = user.value(QLatin1String("email")).toString();
    const qint64 now = nowMs() / 1000;
    // Goes into both issuer and audience, and refresh sends the same text as project_id, so a
    // change has to be made in both places.
    const QString project = QStringLiteral("devcloud");
    QJsonObject claims{{QStringLiteral("iss"), QStringLiteral("https://securetoken.google.com/") + project},
                       {QStringLiteral("aud"), project},
                       {QStringLiteral("auth_time"), now},
                       {QStringLiteral("user_id"), uid},
                       {QStringLiteral("sub"), uid},
                       {QStringLiteral("iat"), now},
                       {QStringLiteral("exp"), now + 3600},
                       {QStringLiteral("email"), email},
                       {QStringLiteral("email_verified"), true},
                       {QStringLiteral("firebase"),
                        QJsonObject{{QStringLiteral("identities"),
                                     QJsonObject{{QStringLiteral("google.com"), QJsonArray{googleSubject(email)}},
                                                 {QStringLiteral("email"), QJsonArray{email}}}},
                                    {QStringLiteral("sign_in_provider"), QStringLiteral("google.com")}}}};
    if (user.contains(QLatin1String("displayName")))
        claims.insert(QStringLiteral("name"), user.value(QLatin1String("displayName")));
    if (user.contains(QLatin1String("photoUrl")))
        claims.insert(QStringLiteral("picture"), user.value(QLatin1String("photoUrl")));
    // A random key id keeps two tokens of the same second apart.
    const QByteArray head = QJsonDocument(QJsonObject{{QStringLiteral("alg"), QStringLiteral("HS256")},
                                                      {QStringLiteral("kid"), randomToken(12)},
                                                      {QStringLiteral("typ"), QStringLiteral("JWT")}})
                                .toJson(QJsonDocument::Compact)
                                .toBase64(kB64);
    // Apart from the kid, two tokens for one user in the same second would be identical, and the
    // second insert would break the primary key on auth_tokens.token.
    const QByteArray body = QJsonDocument(claims).toJson(QJsonDocument::Compact).toBase64(kB64);
    const QByteArray signature =
        QMessageAuthenticationCode::hash(head + '.' + body, m_signingKey, QCryptographicHash::Sha256).toBase64(kB64);
    return QString::fromLatin1(head + '.' + body + '.' + signature);
}

// Makes and records both tokens for a fresh sign-in. Refresh does not come through here, since it
// keeps its refresh token and needs a new id token alone.
QPair<QString, QString> DevCloudAuth::issueTokens(const QString &uid)
{
    const QString idToken = firebaseIdToken(uid);
    const QString refreshToken = QStringLiteral("AMf-") + randomToken(48);
    QSqlQuery q(m_cloud.database());
    q.prepare(QStringLiteral("INSERT INTO auth_tokens (token, uid, kind, expiresMs) VALUES (?, ?, ?, ?)"));
    q.addBindValue(idToken);
    q.addBindValue(uid);
    q.addBindValue(QStringLiteral("id"));
    // One hour in milliseconds, to agree with the exp claim, which is now + 3600 in seconds.
    // uidForIdToken goes by this column, not by the claim.
    q.addBindValue(nowMs() + 3600 * 1000);
    q.exec();
    // NULL marks a token without an end; refresh does not look at the expiry.
    q.prepare(QStringLiteral("INSERT INTO auth_tokens (token, uid, kind, expiresMs) VALUES (?, ?, ?, NULL)"));
    q.addBindValue(refreshToken);
    q.addBindValue(uid);
    q.addBindValue(QStringLiteral("refresh"));
    q.exec();
    return {idToken, refreshToken};
}

// Recognises a token by its row in auth_tokens, without parsing it or checking its signature. An
// unknown or expired token gives an empty string, and so does a refresh token, because of the kind
// test.
QString DevCloudAuth::uidForIdToken(const QString &token) const
{
    QSqlQuery q(m_cloud.database());
    q.prepare(QStringLiteral("SELECT uid FROM auth_tokens WHERE token = ? AND kind = 'id' AND expiresMs > ?"));
    q.addBindValue(token);
    q.addBindValue(nowMs());
    if (q.exec() && q.next())
        return q.value(0).toString();
    return {};
}

// Trades a Google ID token for a Firebase session: the claims are verified first, then the account
// is found or made, and then its tokens are issued. A request refused by the checks leaves the
// tables unchanged.
DevResponse DevCloudAuth::signInWithIdp(const DevRequest &r)
{
    const QJsonObject body = QJsonDocument::fromJson(r.body).object();
    // postBody is a form-encoded text inside the JSON, such as
    // "id_token=...&providerId=google.com", so it is parsed a second time. Malformed JSON yields
    // an empty text here and fails the provider check.
    const QUrlQuery post(body.value(QLatin1String("postBody")).toString());
    if (field(post, "providerId") != QLatin1String("google.com"))
        return DevResponse::error(400, QStringLiteral("INVALID_IDP_RESPONSE"), QStringLiteral("INVALID_ARGUMENT"));
    const QJsonObject claims = verifiedGoogleClaims(field(post, "id_token"));
    if (claims.isEmpty())
        return DevResponse::error(400, QStringLiteral("INVALID_IDP_RESPONSE : Invalid Idp Response: id_token"),
                                  QStringLiteral("INVALID_ARGUMENT"));
    bool isNew = false;
    const QString uid = userFor(claims.value(QLatin1String("email")).toString(),
                                claims.value(QLatin1String("name")).toString(), &isNew);
    const auto tokens = issueTokens(uid);
    QJsonObject out = userJson(uid);
    // The flag is present only for an account made by this call; its absence means an existing
    // one.
    if (isNew)
        out.insert(QStringLiteral("isNewUser"), true);
    out.insert(QStringLiteral("oauthIdToken"), field(post, "id_token"));
    // fullName comes from this token, while displayName comes from the stored account, so they can
    // differ when someone signs in again under another name.
    if (claims.contains(QLatin1String("name")))
        out.insert(QStringLiteral("fullName"), claims.value(QLatin1String("name")));
    // This field is JSON serialised into a string, so the client has to parse it separately.
    out.insert(QStringLiteral("rawUserInfo"),
               QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("email"), claims.value(QLatin1String("email"))},
                                                           {QStringLiteral("verified_email"), true},
                                                           {QStringLiteral("id"), claims.value(QLatin1String("sub"))}})
                                     .toJson(QJsonDocument::Compact)));
    out.insert(QStringLiteral("kind"), QStringLiteral("identitytoolkit#VerifyAssertionResponse"));
    out.insert(QStringLiteral("providerId"), QStringLiteral("google.com"));
    out.insert(QStringLiteral("federatedId"),
               QStringLiteral("https://accounts.google.com/") + claims.value(QLatin1String("sub")).toString());
    out.insert(QStringLiteral("emailVerified"), true);
    out.insert(QStringLiteral("idToken"), tokens.first);
    out.insert(QStringLiteral("refreshToken"), tokens.second);
    out.insert(QStringLiteral("expiresIn"), QStringLiteral("3600"));
    return DevResponse::json(200, out);
}

// A malformed body, a missing token and an expired one all end as an empty uid and get the same
// error. A found user is sent as an array of one.
DevResponse DevCloudAuth::lookup(const DevRequest &r)
{
    const QString token = QJsonDocument::fromJson(r.body).object().value(QLatin1String("idToken")).toString();
    const QString uid = uidForIdToken(token);
    if (uid.isEmpty())
        return DevResponse::error(400, QStringLiteral("INVALID_ID_TOKEN"), QStringLiteral("INVALID_ARGUMENT"));
    return DevResponse::json(200, QJsonObject{{QStringLiteral("kind"), QStringLiteral("identitytoolkit#GetAccountInfoResponse")},
                                              {QStringLiteral("users"), QJsonArray{lookupJson(uid)}}});
}

// Takes a form body, unlike the two JSON routes, and gives a new id token. The refresh token is
// neither replaced nor removed, and earlier id tokens stay good until their own expiry.
DevResponse DevCloudAuth::refresh(const DevRequest &r)
{
    const QUrlQuery form = formOf(r);
    if (field(form, "grant_type") != QLatin1String("refresh_token"))
        return DevResponse::error(400, QStringLiteral("INVALID_GRANT_TYPE"), QStringLiteral("INVALID_ARGUMENT"));
    if (field(form, "refresh_token").isEmpty())
        return DevResponse::error(400, QStringLiteral("MISSING_REFRESH_TOKEN"), QStringLiteral("INVALID_ARGUMENT"));
    QSqlQuery q(m_cloud.database());
    q.prepare(QStringLiteral("SELECT uid FROM auth_tokens WHERE token = ? AND kind = 'refresh'"));
    q.addBindValue(field(form, "refresh_token"));
    if (!q.exec() || !q.next())
        return DevResponse::error(400, QStringLiteral("INVALID_REFRESH_TOKEN"), QStringLiteral("INVALID_ARGUMENT"));
    // Has to be read before the query object is prepared again below, since that discards the
    // current row.
    const QString uid = q.value(0).toString();
    const QString idToken = firebaseIdToken(uid);
    q.prepare(QStringLiteral("INSERT INTO auth_tokens (token, uid, kind, expiresMs) VALUES (?, ?, 'id', ?)"));
    q.addBindValue(idToken);
    q.addBindValue(uid);
    q.addBindValue(nowMs() + 3600 * 1000);
    q.exec();
    // The same JWT goes out as both access_token and id_token, and the caller gets back the
    // refresh token it sent. expires_in is a text here, but a number in googleToken's answer.
    return DevResponse::json(200, QJsonObject{{QStringLiteral("access_token"), idToken},
                                              {QStringLiteral("expires_in"), QStringLiteral("3600")},
                                              {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                                              {QStringLiteral("refresh_token"), field(form, "refresh_token")},
                                              {QStringLiteral("id_token"), idToken},
                                              {QStringLiteral("user_id"), uid},
                                              {QStringLiteral("project_id"), QStringLiteral("devcloud")}});
}
