// devcloud's Authentication and Storage answer in the shapes of the real services.
#include "await_task.h"
#include "cloud/cloud_config.h"
#include "cloud_fixture.h"
#include "test_main.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

namespace tst_devcloud_services {

namespace {
// Text that is not JSON, or whose top level is not an object, gives an empty object. A later
// value() lookup is then undefined, so a check for a set value fails there instead of crashing.
QJsonObject obj(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// The claims of a JWT, empty when the text is not one.
QJsonObject claimsOf(const QString &token)
{
    // A JWT is header.payload.signature, so the claims sit in the middle part, index 1. The
    // signature is not checked here; the tests look at the claims alone.
    const QStringList parts = token.split(QLatin1Char('.'));
    // "a.b" splits into two parts and gives an empty object, so a malformed token shows up as a
    // failed comparison of its first claim.
    if (parts.size() != 3)
        return {};
    // JWT parts use the URL alphabet ('-' and '_' for '+' and '/') without padding. The default
    // alphabet would decode such payloads wrongly.
    return obj(QByteArray::fromBase64(parts.at(1).toLatin1(), QByteArray::Base64UrlEncoding));
}
} // namespace

// Drives the fixture's cloud by passing requests straight to handle() and reading the returned
// DevResponse, so the checks need no client socket. Most tests begin with signInWithIdp() and take
// localId and idToken from its answer, as object names and document paths are built from the
// user's id.
class TstDevCloudServices : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void signInAnswersLikeFirebase();
    void idTokensAreJwtsWithTheUsualClaims();
    void resumableUploadStoresTheBytes();
    void customMetadataIsKept();
    void tokenEndpointKnowsOneClient_data();
    void tokenEndpointKnowsOneClient();
    void storageRefusesWhatItLacks();
    void authAnswersLikeTheService_data();
    void authAnswersLikeTheService();

private:
    // The key goes into the query as it is, without percent-encoding, so it must hold no character
    // that has a meaning in a query.
    QString keyQuery() const { return QStringLiteral("key=") + m_fixture->cloud().apiKey(); }
    // The defaults describe a JSON request without query, headers or bearer token. A call that
    // needs the token must therefore spell out every argument before it, which is why {} is passed
    // so often.
    DevResponse send(const QByteArray &method, const QString &path, const QByteArray &body, const QString &query = {},
                     const QByteArray &contentType = "application/json",
                     const QList<QPair<QByteArray, QByteArray>> &headers = {}, const QString &token = {});
    DevResponse signInWithIdp(const QString &email);

    // Members are destroyed in reverse order of declaration, which would end m_env before
    // m_fixture. cleanup() resets them explicitly so that the fixture goes first.
    std::unique_ptr<CloudFixture> m_fixture;
    std::unique_ptr<TestEnv> m_env;
};

// Qt Test runs this before each test function and again before each data row, so they all get
// their own environment and fixture. Several tests sign in the same address, and a fresh fixture
// lets signInAnswersLikeFirebase() expect a new user. The _data functions run before it, so they
// cannot use m_fixture.
void TstDevCloudServices::init()
{
    m_env = std::make_unique<TestEnv>();
    m_fixture = std::make_unique<CloudFixture>();
}

// Undoes init() in reverse: the fixture was made while the environment existed and is destroyed
// while it still does. Qt Test also calls this after a failed test, so a QCOMPARE that returns
// early leaves nothing for the next row.
void TstDevCloudServices::cleanup()
{
    m_fixture.reset();
    m_env.reset();
}

DevResponse TstDevCloudServices::send(const QByteArray &method, const QString &path, const QByteArray &body,
                                      const QString &query, const QByteArray &contentType,
                                      const QList<QPair<QByteArray, QByteArray>> &headers, const QString &token)
{
    // The argument order differs from that of send(): here the query comes before the body.
    DevRequest r = DevRequest::of(method, path, query, body, contentType);
    // This replaces the whole header list, so the request carries exactly the headers the test
    // named. The content type goes through of() instead.
    r.headers = headers;
    // The token has its own field and is given without an Authorization header. An empty one
    // stands for a caller who has not signed in.
    r.bearerToken = token;
    return m_fixture->cloud().handle(r);
}

// Signs in with two steps: the fixture supplies Google tokens for the address, then the ID token
// among them is exchanged at accounts:signInWithIdp. The raw response is returned so that the
// caller can check the status as well as the body.
DevResponse TstDevCloudServices::signInWithIdp(const QString &email)
{
    // The display name is fixed; signInAnswersLikeFirebase() expects it back as fullName and
    // idTokensAreJwtsWithTheUsualClaims() as the name claim.
    const QJsonObject google = m_fixture->googleTokens(email, QStringLiteral("Asha Rao"));
    // postBody is a form-encoded string carried inside the JSON. The token is inserted unescaped,
    // which works as long as it has only characters that are plain in a form, as base64url text
    // and dots are.
    const QString postBody = QStringLiteral("id_token=") + google.value(QLatin1String("id_token")).toString()
        + QStringLiteral("&providerId=google.com");
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("postBody"), postBody},
                                                      {QStringLiteral("requestUri"), QStringLiteral("http://localhost")},
                                                      {QStringLiteral("returnSecureToken"), true}})
                                .toJson(QJsonDocument::Compact);
    return send("POST", QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:signInWithIdp"), body,
                keyQuery());
}

void TstDevCloudServices::signInAnswersLikeFirebase()
{
    // The fixture is new, so this is the first sign-in of the address, and isNewUser must be true.
    const DevResponse first = signInWithIdp(QStringLiteral("asha@example.com"));
    QCOMPARE(first.status, 200);
    const QJsonObject answer = obj(first.body);
    QCOMPARE(answer.value(QLatin1String("isNewUser")).toBool(), true);
    QCOMPARE(answer.value(QLatin1String("emailVerified")).toBool(), true);
    QCOMPARE(answer.value(QLatin1String("providerId")).toString(), QStringLiteral("google.com"));
    QCOMPARE(answer.value(QLatin1String("fullName")).toString(), QStringLiteral("Asha Rao"));
    // The lifetime is a string of seconds, not a number: toString() on a JSON number would give an
    // empty string and fail here.
    QCOMPARE(answer.value(QLatin1String("expiresIn")).toString(), QStringLiteral("3600"));
    QVERIFY(!answer.value(QLatin1String("oauthIdToken")).toString().isEmpty());
    // The same person again is no longer new.
    const QJsonObject again = obj(signInWithIdp(QStringLiteral("asha@example.com")).body);
    // The key must be missing altogether. Testing toBool() for false would also pass if the answer
    // held "isNewUser": false.
    QVERIFY(!again.contains(QLatin1String("isNewUser")));
    QCOMPARE(again.value(QLatin1String("localId")), answer.value(QLatin1String("localId")));

    // The lookup uses the token of the second sign-in, while its result is compared with the
    // localId of the first, so both tokens must lead to one account.
    const QByteArray lookupBody =
        QJsonDocument(QJsonObject{{QStringLiteral("idToken"), again.value(QLatin1String("idToken"))}}).toJson(QJsonDocument::Compact);
    const DevResponse looked = send("POST", QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:lookup"), lookupBody,
                                    keyQuery());
    QCOMPARE(looked.status, 200);
    const QJsonObject user = obj(looked.body).value(QLatin1String("users")).toArray().at(0).toObject();
    QCOMPARE(user.value(QLatin1String("localId")), answer.value(QLatin1String("localId")));
    QCOMPARE(user.value(QLatin1String("emailVerified")).toBool(), true);
    const QJsonObject provider = user.value(QLatin1String("providerUserInfo")).toArray().at(0).toObject();
    QCOMPARE(provider.value(QLatin1String("providerId")).toString(), QStringLiteral("google.com"));
    QCOMPARE(provider.value(QLatin1String("email")).toString(), QStringLiteral("asha@example.com"));
    // Times are strings of milliseconds since 1970, which have 13 digits from 2001 until 2286. A
    // time in seconds would have 10 digits and fail the match.
    const QRegularExpression millis(QStringLiteral("^\\d{13}$"));
    QVERIFY(millis.match(user.value(QLatin1String("createdAt")).toString()).hasMatch());
    QVERIFY(millis.match(user.value(QLatin1String("lastLoginAt")).toString()).hasMatch());
    // This compares text, not numbers. It gives the right order because both strings were just
    // shown to have 13 digits; with different lengths "999" would sort after "1000".
    QVERIFY(user.value(QLatin1String("lastLoginAt")).toString() >= user.value(QLatin1String("createdAt")).toString());
}

// Checks the claims of two tokens for one user, the one from sign-in and the one got with the
// refresh token, against the same list, so renewal must not lose or change any of the claims
// compared.
void TstDevCloudServices::idTokensAreJwtsWithTheUsualClaims()
{
    const QJsonObject answer = obj(signInWithIdp(QStringLiteral("asha@example.com")).body);
    const QString uid = answer.value(QLatin1String("localId")).toString();
    const QJsonObject signedIn = claimsOf(answer.value(QLatin1String("idToken")).toString());

    // A refreshed token is a new JWT for the same user.
    const QByteArray form = "grant_type=refresh_token&refresh_token="
        + QUrl::toPercentEncoding(answer.value(QLatin1String("refreshToken")).toString());
    // The key stays in the query and the form is the body. The refresh token in it is
    // percent-encoded because a '+', '&' or '=' would otherwise change how the form is read.
    const DevResponse refreshed = send("POST", QStringLiteral("/securetoken.googleapis.com/v1/token"), form,
                                       keyQuery(), "application/x-www-form-urlencoded");
    QCOMPARE(refreshed.status, 200);
    // The token endpoint names its field id_token, while the sign-in answer calls it idToken.
    const QString renewed = obj(refreshed.body).value(QLatin1String("id_token")).toString();
    // Both tokens may be issued within the same second, with equal iat and exp, and must still
    // differ as text.
    QVERIFY(renewed != answer.value(QLatin1String("idToken")).toString());

    // A token that is not a JWT gives empty claims here and fails at iss, the first comparison.
    for (const QJsonObject &claims : {signedIn, claimsOf(renewed)}) {
        QCOMPARE(claims.value(QLatin1String("iss")).toString(), QStringLiteral("https://securetoken.google.com/devcloud"));
        QCOMPARE(claims.value(QLatin1String("aud")).toString(), QStringLiteral("devcloud"));
        QCOMPARE(claims.value(QLatin1String("sub")).toString(), uid);
        QCOMPARE(claims.value(QLatin1String("user_id")).toString(), uid);
        QCOMPARE(claims.value(QLatin1String("email")).toString(), QStringLiteral("asha@example.com"));
        QCOMPARE(claims.value(QLatin1String("email_verified")).toBool(), true);
        // If both claims were missing, the difference would be 0, so this also proves that they
        // are there. 3600 seconds agrees with the expiresIn of the sign-in answer.
        QCOMPARE(claims.value(QLatin1String("exp")).toInteger() - claims.value(QLatin1String("iat")).toInteger(), 3600);
        QCOMPARE(claims.value(QLatin1String("firebase")).toObject().value(QLatin1String("sign_in_provider")).toString(),
                 QStringLiteral("google.com"));
        QCOMPARE(claims.value(QLatin1String("name")).toString(), QStringLiteral("Asha Rao"));
    }
    // Both tokens open the user's own documents.
    for (const QString &token : {answer.value(QLatin1String("idToken")).toString(), renewed})
        QCOMPARE(send("GET", QStringLiteral("/v1/projects/devcloud/databases/(default)/documents/users/") + uid
                                 + QStringLiteral("/items/none"),
                      {}, {}, {}, {}, token)
                     .status,
                 404);
}

// Follows one upload through its stages: a start request returns an address, two requests to that
// address bring the bytes, and the last one also finishes the object. The offsets must match what
// has arrived: "PNG" at 0 makes 3 bytes, a second write at 0 is refused, and "DATA" at 3 makes 7.
void TstDevCloudServices::resumableUploadStoresTheBytes()
{
    const QJsonObject answer = obj(signInWithIdp(QStringLiteral("asha@example.com")).body);
    const QString uid = answer.value(QLatin1String("localId")).toString();
    const QString token = answer.value(QLatin1String("idToken")).toString();
    const QString bucket = CloudConfig::current().storageBucket;
    const QString name = QStringLiteral("users/") + uid + QStringLiteral("/items/p.png");
    // The custom metadata is sent with the start request, before any bytes, and must come back in
    // the answer to the last one.
    const QByteArray metadata = QJsonDocument(QJsonObject{{QStringLiteral("name"), name},
                                                          {QStringLiteral("contentType"), QStringLiteral("image/png")},
                                                          {QStringLiteral("metadata"), QJsonObject{{QStringLiteral("shop"), QStringLiteral("Green Mart")}}}})
                                    .toJson(QJsonDocument::Compact);
    // The name is percent-encoded for the query, so its slashes travel as %2F.
    const DevResponse started =
        send("POST", QStringLiteral("/v0/b/") + bucket + QStringLiteral("/o"), metadata,
             QStringLiteral("name=") + QString::fromLatin1(QUrl::toPercentEncoding(name)), "application/json",
             {{"X-Goog-Upload-Protocol", "resumable"}, {"X-Goog-Upload-Command", "start"},
              {"X-Goog-Upload-Header-Content-Type", "image/png"}},
             token);
    QCOMPARE(started.status, 200);
    QByteArray uploadUrl, status;
    // The headers are a list of pairs, so they are searched by name, with exact case. If one is
    // missing its variable stays empty, and the check of the status fails.
    for (const auto &h : started.headers) {
        if (h.first == "X-Goog-Upload-URL")
            uploadUrl = h.second;
        if (h.first == "X-Goog-Upload-Status")
            status = h.second;
    }
    QCOMPARE(status, QByteArray("active"));
    // The address is absolute, but requests go straight to handle(), so just its path and query
    // are used below. They must be passed on unchanged, as they are what ties the later requests
    // to this upload.
    const QUrl url = QUrl::fromEncoded(uploadUrl);
    QVERIFY(url.isValid());
    // Nothing is stored before the bytes come.
    QCOMPARE(send("GET", QStringLiteral("/v0/b/") + bucket + QStringLiteral("/o/") + name, {}, {}, {}, {}, token).status, 404);

    // A plain "upload" adds bytes and leaves the upload open for more.
    const DevResponse part = send("POST", url.path(), "PNG", url.query(), "image/png",
                                  {{"X-Goog-Upload-Command", "upload"}, {"X-Goog-Upload-Offset", "0"}}, token);
    QCOMPARE(part.status, 200);
    // The upload already holds 3 bytes, so offset 0 no longer fits. The refusal must leave the
    // upload usable, as the next request continues it.
    const DevResponse wrongOffset = send("POST", url.path(), "X", url.query(), "image/png",
                                         {{"X-Goog-Upload-Command", "upload"}, {"X-Goog-Upload-Offset", "0"}}, token);
    QCOMPARE(wrongOffset.status, 400);
    // One header carries both commands: these bytes are added, and then the object is completed.
    // Offset 3 is the length of "PNG".
    const DevResponse done = send("POST", url.path(), "DATA", url.query(), "image/png",
                                  {{"X-Goog-Upload-Command", "upload, finalize"}, {"X-Goog-Upload-Offset", "3"}}, token);
    QCOMPARE(done.status, 200);
    const QJsonObject stored = obj(done.body);
    QCOMPARE(stored.value(QLatin1String("name")).toString(), name);
    // 3 bytes of "PNG" and 4 of "DATA". The size is a string in the answer, like the times in
    // Authentication.
    QCOMPARE(stored.value(QLatin1String("size")).toString(), QStringLiteral("7"));
    QCOMPARE(stored.value(QLatin1String("contentType")).toString(), QStringLiteral("image/png"));
    QCOMPARE(stored.value(QLatin1String("metadata")).toObject().value(QLatin1String("shop")).toString(), QStringLiteral("Green Mart"));

    // alt=media asks for the object's content; the same address without it answers with the
    // metadata, as customMetadataIsKept() reads it.
    const DevResponse bytes = send("GET", QStringLiteral("/v0/b/") + bucket + QStringLiteral("/o/") + name, {},
                                   QStringLiteral("alt=media"), {}, {}, token);
    QCOMPARE(bytes.status, 200);
    // The parts are joined in order, and the "X" of the refused request is not among them.
    QCOMPARE(bytes.body, QByteArray("PNGDATA"));
}

// Sends metadata and bytes together in one multipart request, then checks the custom metadata
// twice: in the answer to the upload and in a separate read, which shows that it was stored and
// not merely echoed.
void TstDevCloudServices::customMetadataIsKept()
{
    const QJsonObject answer = obj(signInWithIdp(QStringLiteral("asha@example.com")).body);
    const QString uid = answer.value(QLatin1String("localId")).toString();
    const QString token = answer.value(QLatin1String("idToken")).toString();
    const QString bucket = CloudConfig::current().storageBucket;
    const QString name = QStringLiteral("users/") + uid + QStringLiteral("/logo.jpg");
    // Two parts are separated by "--b" and closed by "--b--". In each part a blank line ends the
    // headers, so the \r\n pairs matter: without the empty line the content would be read as
    // headers.
    const QByteArray body = "--b\r\nContent-Type: application/json; charset=utf-8\r\n\r\n"
                            R"({"name":")" + name.toUtf8() + R"(","contentType":"image/jpeg","metadata":{"kind":"logo"}})"
                            "\r\n--b\r\nContent-Type: image/jpeg\r\n\r\nJPEG\r\n--b--\r\n";
    // The query is empty, so the object's name comes from the JSON part alone. The boundary given
    // here must match the one in the body.
    const DevResponse up = send("POST", QStringLiteral("/v0/b/") + bucket + QStringLiteral("/o"), body, {},
                                "multipart/related; boundary=b", {{"X-Goog-Upload-Protocol", "multipart"}}, token);
    QCOMPARE(up.status, 200);
    // Comparing the whole object also catches extra keys. The parentheses are needed because the
    // preprocessor would split the macro's arguments at the comma inside the braces.
    QCOMPARE(obj(up.body).value(QLatin1String("metadata")).toObject(), (QJsonObject{{QStringLiteral("kind"), QStringLiteral("logo")}}));
    const DevResponse meta = send("GET", QStringLiteral("/v0/b/") + bucket + QStringLiteral("/o/") + name, {}, {}, {}, {}, token);
    QCOMPARE(obj(meta.body).value(QLatin1String("metadata")).toObject(), (QJsonObject{{QStringLiteral("kind"), QStringLiteral("logo")}}));
}

// Each row names the client at the consent page and the client at the token exchange separately,
// so a code can be issued to one and presented by another.
void TstDevCloudServices::tokenEndpointKnowsOneClient_data()
{
    QTest::addColumn<QString>("consentClient");
    QTest::addColumn<QString>("tokenClient");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<int>("status"); // of the token exchange; 401 when the consent page already refuses
    // The client's id and secret come from CloudConfig because the fixture does not exist yet when
    // the rows are built.
    const QString id = CloudConfig::forDevCloud(QUrl()).oauthClientId;
    const QString secret = CloudConfig::forDevCloud(QUrl()).oauthClientSecret;
    QTest::newRow("the app's client") << id << id << secret << 200;
    QTest::newRow("wrong secret") << id << id << QStringLiteral("guess") << 400;
    // A null string means that the client_secret field is left out of the form, which differs from
    // sending it empty.
    QTest::newRow("no secret") << id << id << QString() << 400;
    // The secret is right and the code is genuine, but the code was issued to a different
    // client_id.
    QTest::newRow("code used by another client") << id << QStringLiteral("other") << secret << 400;
    // The test ends at the consent page for this row, so its token client and secret are not used.
    QTest::newRow("unknown client at the consent page") << QStringLiteral("other") << QStringLiteral("other") << secret << 401;
}

// Runs the authorization code flow with PKCE: the approval carries a hash of the verifier, the
// redirect brings back a code, and the token request presents the code together with the verifier
// itself.
void TstDevCloudServices::tokenEndpointKnowsOneClient()
{
    QFETCH(QString, consentClient);
    QFETCH(QString, tokenClient);
    QFETCH(QString, secret);
    QFETCH(int, status);
    // PKCE allows verifiers of 43 to 128 characters, so 50 is within the range.
    const QString verifier = QStringLiteral("v").repeated(50);
    // The S256 challenge is the SHA-256 of the verifier in base64url without padding. The 32 bytes
    // make 44 characters with the '=' and 43 without it.
    const QString challenge = QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                                      .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    QUrlQuery approve;
    approve.addQueryItem(QStringLiteral("client_id"), consentClient);
    // The token request below repeats this value, as OAuth expects the two to be the same. The
    // test reads the redirect without following it, so nothing has to listen on that port.
    approve.addQueryItem(QStringLiteral("redirect_uri"), QStringLiteral("http://127.0.0.1:1"));
    approve.addQueryItem(QStringLiteral("state"), QStringLiteral("s"));
    approve.addQueryItem(QStringLiteral("code_challenge"), challenge);
    approve.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    approve.addQueryItem(QStringLiteral("email"), QStringLiteral("asha@example.com"));
    const DevResponse consent = send("GET", QStringLiteral("/o/oauth2/v2/auth/approve"), {}, approve.toString(QUrl::FullyEncoded));
    // No code was issued, so there is nothing to exchange.
    if (status == 401) {
        QCOMPARE(consent.status, 401);
        return;
    }
    QCOMPARE(consent.status, 302);
    // The first header of the answer is taken to be the redirect address. If there were no
    // headers, value(0) would give an empty pair, and the code would be empty.
    const QString code = QUrlQuery(QUrl::fromEncoded(consent.headers.value(0).second)).queryItemValue(QStringLiteral("code"));
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("client_id"), tokenClient);
    // isNull() and not isEmpty(), so that an empty secret in a new row would still be sent as a
    // field.
    if (!secret.isNull())
        form.addQueryItem(QStringLiteral("client_secret"), secret);
    form.addQueryItem(QStringLiteral("code"), code);
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    form.addQueryItem(QStringLiteral("redirect_uri"), QStringLiteral("http://127.0.0.1:1"));
    form.addQueryItem(QStringLiteral("code_verifier"), verifier);
    const DevResponse tokens = send("POST", QStringLiteral("/token"), form.toString(QUrl::FullyEncoded).toLatin1(), {},
                                    "application/x-www-form-urlencoded");
    QCOMPARE(tokens.status, status);
    // All refused rows that get this far expect the same error, whether the secret or the client
    // is the wrong one.
    if (status != 200)
        QCOMPARE(obj(tokens.body).value(QLatin1String("error")).toString(), QStringLiteral("invalid_client"));
}

// What devcloud's Storage lacks it refuses with 400; a deleted file's download link answers
// "not found"; "." and ".." never name a part of an object.
void TstDevCloudServices::storageRefusesWhatItLacks()
{
    // The refusals below are asked for with a valid token of the object's owner, so a 400 cannot
    // be put down to a missing sign-in.
    const QJsonObject answer = obj(signInWithIdp(QStringLiteral("asha@example.com")).body);
    const QString uid = answer.value(QLatin1String("localId")).toString();
    const QString token = answer.value(QLatin1String("idToken")).toString();
    const QString objects = QStringLiteral("/v0/b/") + CloudConfig::current().storageBucket + QStringLiteral("/o");
    const QString name = QStringLiteral("users/") + uid + QStringLiteral("/items/p.png");
    // This is the simple form of upload: no upload headers, the body is the file itself, and the
    // name is in the query.
    const DevResponse stored = send("POST", objects, "PNG", QStringLiteral("name=") + QString::fromLatin1(QUrl::toPercentEncoding(name)),
                                    "image/png", {}, token);
    QCOMPARE(stored.status, 200);
    const QString download = obj(stored.body).value(QLatin1String("downloadTokens")).toString();
    // The link has its own token in the query. It is used below without a bearer token, so the
    // link alone must be enough to read the file.
    const QString byLink = QStringLiteral("alt=media&token=") + download;
    QCOMPARE(send("GET", objects + QLatin1Char('/') + name, {}, byLink, {}, {}, {}).status, 200);

    QCOMPARE(send("GET", objects, {}, {}, {}, {}, token).status, 400);                             // listing
    QCOMPARE(send("PATCH", objects + QLatin1Char('/') + name, "{}", {}, "application/json", {}, token).status, 400); // metadata
    // Resolved as a file path this would be users/other/p.png: the two ".." drop "items" and the
    // user's id, and it would end in another user's folder. It must be refused as it stands and
    // not resolved.
    const QString dotted = QStringLiteral("users/") + uid + QStringLiteral("/items/../../other/p.png");
    QCOMPARE(send("GET", objects + QLatin1Char('/') + dotted, {}, {}, {}, {}, token).status, 400);
    // The same name is tried for writing, where it arrives in the query and not in the path.
    QCOMPARE(send("POST", objects, "PNG", QStringLiteral("name=") + QString::fromLatin1(QUrl::toPercentEncoding(dotted)),
                  "image/png", {}, token).status,
             400);

    QCOMPARE(send("DELETE", objects + QLatin1Char('/') + name, {}, {}, {}, {}, token).status, 204);
    // This is the very link that answered 200 above, so the 404 comes from the deletion and not
    // from a bad token.
    const DevResponse gone = send("GET", objects + QLatin1Char('/') + name, {}, byLink, {}, {}, {});
    QCOMPARE(gone.status, 404);
}

void TstDevCloudServices::authAnswersLikeTheService_data()
{
    QTest::addColumn<QString>("path");
    // The placeholder is needed because the rows are built before init() makes the fixture; the
    // test puts in the real key. A null key means that no key is sent.
    QTest::addColumn<QString>("key");     // "<project>": the project's key
    QTest::addColumn<QByteArray>("form"); // the token request's body ("" for the others)
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("status_text");
    QTest::addColumn<QString>("message");
    const QString token = QStringLiteral("/securetoken.googleapis.com/v1/token");
    const QString lookup = QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:lookup");
    const QString badKey = QStringLiteral("API key not valid. Please pass a valid API key.");
    const QString noKey = QStringLiteral("Method doesn't allow unregistered callers (callers without established "
                                         "identity). Please use API Key or other form of API consumer identity to call "
                                         "this API.");
    // A missing refresh token and an empty one, in the next row, must give the same answer.
    QTest::newRow("refresh without a refresh token") << token << QStringLiteral("<project>") << QByteArray("grant_type=refresh_token")
                                                     << 400 << QStringLiteral("INVALID_ARGUMENT") << QStringLiteral("MISSING_REFRESH_TOKEN");
    QTest::newRow("refresh with an empty refresh token")
        << token << QStringLiteral("<project>") << QByteArray("grant_type=refresh_token&refresh_token=") << 400
        << QStringLiteral("INVALID_ARGUMENT") << QStringLiteral("MISSING_REFRESH_TOKEN");
    QTest::newRow("refresh with an unknown refresh token")
        << token << QStringLiteral("<project>") << QByteArray("grant_type=refresh_token&refresh_token=AMf-nobody") << 400
        << QStringLiteral("INVALID_ARGUMENT") << QStringLiteral("INVALID_REFRESH_TOKEN");
    // Both the key and the refresh token are wrong here. The expected message is about the key, so
    // the key must be judged before the token.
    QTest::newRow("refresh with a wrong key") << token << QStringLiteral("AIzaWrong")
                                              << QByteArray("grant_type=refresh_token&refresh_token=AMf-nobody") << 400
                                              << QStringLiteral("INVALID_ARGUMENT") << badKey;
    // A missing key is a different refusal from a wrong one: 403 with PERMISSION_DENIED, not 400
    // with INVALID_ARGUMENT.
    QTest::newRow("refresh without a key") << token << QString() << QByteArray("grant_type=refresh_token&refresh_token=x")
                                           << 403 << QStringLiteral("PERMISSION_DENIED") << noKey;
    // The body sent for this row is "{}", which names no token to look up, yet the answer must be
    // about the key.
    QTest::newRow("lookup with a wrong key") << lookup << QStringLiteral("AIzaWrong") << QByteArray() << 400
                                             << QStringLiteral("INVALID_ARGUMENT") << badKey;
    QTest::newRow("sign-in with a wrong key") << QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:signInWithIdp")
                                              << QStringLiteral("AIzaWrong") << QByteArray() << 400
                                              << QStringLiteral("INVALID_ARGUMENT") << badKey;
}

// Authentication refuses what the real service refuses, in its words and shape.
void TstDevCloudServices::authAnswersLikeTheService()
{
    QFETCH(QString, path);
    QFETCH(QString, key);
    QFETCH(QByteArray, form);
    QFETCH(int, status);
    QFETCH(QString, status_text);
    QFETCH(QString, message);
    // QFETCH makes a local copy, so changing it affects this row alone.
    if (key == QLatin1String("<project>"))
        key = m_fixture->cloud().apiKey();
    // The token endpoint takes a form, the accounts endpoints take JSON. The row's form is used
    // just for the former; the others are sent "{}".
    const bool isToken = path.startsWith(QLatin1String("/securetoken"));
    const DevResponse answer = send("POST", path, isToken ? form : QByteArray("{}"),
                                    key.isNull() ? QString() : QStringLiteral("key=") + key,
                                    isToken ? "application/x-www-form-urlencoded" : "application/json");
    QCOMPARE(answer.status, status);
    const QJsonObject error = obj(answer.body).value(QLatin1String("error")).toObject();
    // The error body repeats the HTTP status as a number, and the two must agree.
    QCOMPARE(error.value(QLatin1String("code")).toInt(), status);
    QCOMPARE(error.value(QLatin1String("status")).toString(), status_text);
    QCOMPARE(error.value(QLatin1String("message")).toString(), message);
    // Just the rows with a wrong key expect this extra detail; the row without a key has another
    // message and skips the check.
    if (message.startsWith(QLatin1String("API key not valid")))
        QCOMPARE(error.value(QLatin1String("details")).toArray().at(0).toObject().value(QLatin1String("reason")).toString(),
                 QStringLiteral("API_KEY_INVALID"));
    // The app's own refresh with the key of its settings is answered.
    if (key == m_fixture->cloud().apiKey())
        QCOMPARE(CloudConfig::current().apiKey, key);
}

TAMRIVO_TEST_GUILESS_MAIN(TstDevCloudServices)
} // namespace tst_devcloud_services
#include "tst_devcloud_services.moc"
