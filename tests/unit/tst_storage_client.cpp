/*
 * Checks uploading, downloading and deleting files in cloud storage against a local devcloud,
 * first through StorageClient and then through ImageStorageService on top of it. StorageClient
 * reports most failures by throwing AppError, whereas the image service logs them and answers with
 * an empty optional or false. Each test gets its own signed-in cloud from init(), and its request
 * list serves to prove that a refused call sent nothing. Expected log lines are announced with
 * ignoreMessage before the call that writes them, and a line that does not come fails the test.
 */
#include "await_task.h"
#include "cloud/cloud_config.h"
#include "cloud/cloud_http.h"
#include "cloud/storage_client.h"
#include "cloud_fixture.h"
#include "services/sync/image_storage_service.h"
#include "platform/app_error.h"
#include "test_main.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QtTest>

namespace tst_storage_client {

namespace {
QByteArray imageBytes(int size)
{
    // Bytes a multipart body must carry untouched: zeros, CRLF and a boundary-like run.
    QByteArray b("\xff\xd8\xff\x00\r\n--\r\n", 9);
    // From here on each byte is its own position modulo 251: byte 250 is 250, byte 251 is 0 and
    // byte 300 is 49. Since 251 does not divide the usual power-of-two block sizes, a lost or
    // swapped block changes the content.
    while (b.size() < size)
        b.append(char(b.size() % 251));
    // Cuts the fixed opening bytes down when a smaller size is asked for.
    return b.left(size);
}

// The stored object's metadata, as the owner sees it.
QJsonObject metadataOf(DevCloud &cloud, const QString &objectPath)
{
    // The request is handed straight to the cloud's handler, without a network call. It has no
    // alt=media, so the answer is JSON about the object and not its bytes. For a missing object
    // that JSON holds an error with code 404, which the delete test relies on.
    DevRequest r;
    r.method = "GET";
    r.path = QStringLiteral("/v0/b/") + CloudConfig::current().storageBucket + QStringLiteral("/o/") + objectPath;
    r.bearerToken = QStringLiteral("owner");
    return QJsonDocument::fromJson(cloud.handle(r).body).object();
}
} // namespace

class TstStorageClient : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void uploadDownloadAndDelete();
    void downloadTokenWorksWithoutSignIn();
    void downloadStopsAtTheSizeLimit();
    void foreignUrlsAreRefusedUnsent_data();
    void foreignUrlsAreRefusedUnsent();
    void imageServiceUploadsUnderTheUsersFolder();
    void imageServiceNeedsASignedInUser();
    void imageServiceDeletes();
    void imageServiceDownloads();

private:
    // Exists only between init() and cleanup(), so the _data functions, which run before init(),
    // cannot use it.
    std::unique_ptr<SignedInCloud> m_cloud;
    // Puts a relative path under the signed-in user's folder, the one place whose URLs the client
    // accepts.
    QString own(const QString &rest) const { return m_cloud->userPath(rest); }
};

void TstStorageClient::init()
{
    m_cloud = std::make_unique<SignedInCloud>(QStringLiteral("kiran@example.com"));
}

void TstStorageClient::cleanup()
{
    // The old cloud goes before the next init() builds another; assigning over it would create the
    // new one while the old one was still alive.
    m_cloud.reset();
}

void TstStorageClient::uploadDownloadAndDelete()
{
    // The space in the name is there on purpose: the URL has to carry it as %20 and the slashes as
    // %2F, and objectPathFromUrl has to turn both back.
    const QString path = own(QStringLiteral("items/item 1_1700000000000.jpg"));
    const QByteArray bytes = imageBytes(50000);
    const QString url = awaitTask(StorageClient::upload(path, bytes, QByteArrayLiteral("image/jpeg")));

    const QUrl u(url);
    QCOMPARE(u.host(), CloudConfig::current().storageBase.host());
    QVERIFY(url.contains(QLatin1String("/o/users%2F") + m_cloud->uid + QLatin1String("%2Fitems%2Fitem%201_1700000000000.jpg?alt=media&token=")));
    QCOMPARE(StorageClient::objectPathFromUrl(u), path);
    const QJsonObject meta = metadataOf(m_cloud->fixture.cloud(), path);
    QCOMPARE(meta.value(QLatin1String("contentType")).toString(), QStringLiteral("image/jpeg"));
    // The metadata gives the size as a string, not as a JSON number.
    QCOMPARE(meta.value(QLatin1String("size")).toString(), QStringLiteral("50000"));

    QCOMPARE(awaitTask(StorageClient::download(u)), bytes);

    QCOMPARE(awaitTask(StorageClient::deleteByUrl(u)), StorageClient::DeleteResult::Deleted);
    // Deleting a second time is an ordinary result and not an exception, so callers can tell a
    // missing file from a failed request.
    QCOMPARE(awaitTask(StorageClient::deleteByUrl(u)), StorageClient::DeleteResult::NotFound);
    try {
        awaitTask(StorageClient::download(u));
        QFAIL("downloaded a deleted file");
    } catch (const AppError &e) {
        QVERIFY2(e.message().startsWith(QLatin1String("HTTP 404")), qPrintable(e.message()));
    }
}

void TstStorageClient::downloadTokenWorksWithoutSignIn()
{
    const QString url = awaitTask(StorageClient::upload(own(QStringLiteral("customers/c.jpg")), "abc", "image/jpeg"));
    // Sent through CloudHttp directly and without credentials, so the token in the URL's query is
    // the only thing that grants access.
    CloudRequest plain;
    plain.url = QUrl(url);
    const CloudResponse byToken = awaitTask(CloudHttp::send(plain));
    QCOMPARE(byToken.status, 200);
    QCOMPARE(byToken.body, QByteArray("abc"));
    QCOMPARE(byToken.header("Content-Type"), QByteArray("image/jpeg"));

    QUrl wrong(url);
    // setQuery replaces the whole query, so alt=media has to be given again; only the token
    // differs from the URL that worked.
    wrong.setQuery(QStringLiteral("alt=media&token=not-the-token"));
    plain.url = wrong;
    QCOMPARE(awaitTask(CloudHttp::send(plain)).status, 403);
}

void TstStorageClient::downloadStopsAtTheSizeLimit()
{
    const QByteArray bytes = imageBytes(300 * 1024);
    const QUrl url(awaitTask(StorageClient::upload(own(QStringLiteral("items/big.jpg")), bytes, "image/jpeg")));
    try {
        // The file has 307200 bytes and the limit is 102400, so the download has to end with an
        // error and not with the first part of the file.
        awaitTask(StorageClient::download(url, 100 * 1024));
        QFAIL("no limit");
    } catch (const AppError &e) {
        QCOMPARE(e.message(), QStringLiteral("The cloud's answer is larger than the limit of 102400 bytes"));
    }
    // The limit is inclusive: a file of exactly that size still comes through.
    QCOMPARE(awaitTask(StorageClient::download(url, bytes.size())), bytes);
}

void TstStorageClient::foreignUrlsAreRefusedUnsent_data()
{
    // The rows are built before init() has started a cloud, so port and uid are not known yet; the
    // test function fills in the placeholders.
    QTest::addColumn<QString>("url"); // {port} of the devcloud, {uid} signed in, {other} port of a bystander
    // Only the bucket name is read from this configuration; nothing is sent to its address.
    const QString bucket = CloudConfig::forDevCloud(QUrl(QStringLiteral("http://127.0.0.1:1"))).storageBucket;
    const QString object = QStringLiteral("/v0/b/") + bucket + QStringLiteral("/o/users%2F{uid}%2Fitems%2Fx.jpg?alt=media&token=t");
    QTest::newRow("other host name") << QStringLiteral("http://localhost:{port}") + object;
    QTest::newRow("other port") << QStringLiteral("http://127.0.0.1:{other}") + object;
    QTest::newRow("other scheme") << QStringLiteral("https://127.0.0.1:{port}") + object;
    QTest::newRow("other bucket") << QStringLiteral("http://127.0.0.1:{port}/v0/b/evil.appspot.com/o/users%2F{uid}%2Fx.jpg?alt=media");
    QTest::newRow("other user") << QStringLiteral("http://127.0.0.1:{port}/v0/b/") + bucket + QStringLiteral("/o/users%2Fsomeone%2Fx.jpg?alt=media");
    // The path starts with users/ and the uid but goes on with an x, so a prefix check without the
    // closing slash would let another user's folder pass.
    QTest::newRow("uid as a prefix") << QStringLiteral("http://127.0.0.1:{port}/v0/b/") + bucket + QStringLiteral("/o/users%2F{uid}x%2Fx.jpg?alt=media");
    QTest::newRow("outside users") << QStringLiteral("http://127.0.0.1:{port}/v0/b/") + bucket + QStringLiteral("/o/public%2Fx.jpg?alt=media");
    QTest::newRow("user folder itself") << QStringLiteral("http://127.0.0.1:{port}/v0/b/") + bucket + QStringLiteral("/o/users%2F{uid}?alt=media");
    QTest::newRow("no object") << QStringLiteral("http://127.0.0.1:{port}/v0/b/") + bucket + QStringLiteral("/o/");
    QTest::newRow("other path") << QStringLiteral("http://127.0.0.1:{port}/users/{uid}/x.jpg");
    QTest::newRow("not a URL") << QStringLiteral("just some text {port} {uid}");
    QTest::newRow("empty") << QString();
}

void TstStorageClient::foreignUrlsAreRefusedUnsent()
{
    QFETCH(QString, url);
    // A real listener on another port, so that a request sent there by mistake would show up as a
    // pending connection.
    QTcpServer bystander;
    QVERIFY(bystander.listen(QHostAddress::LocalHost));
    url.replace(QStringLiteral("{port}"), QString::number(m_cloud->fixture.cloud().port()))
        .replace(QStringLiteral("{uid}"), m_cloud->uid)
        .replace(QStringLiteral("{other}"), QString::number(bystander.serverPort()));
    const QUrl u(url);
    // Counted after signing in, so the requests made by the setup do not disturb the comparison.
    const qsizetype before = m_cloud->fixture.cloud().requests().size();

    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Storage URL refused")));
    QVERIFY_THROWS_EXCEPTION(AppError, awaitTask(StorageClient::download(u)));
    // One ignoreMessage covers one message, so the delete needs its own beside the download's.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Storage URL refused")));
    QVERIFY_THROWS_EXCEPTION(AppError, awaitTask(StorageClient::deleteByUrl(u)));

    // Gives a connection or request that was started by mistake a chance to arrive before the two
    // checks.
    QCoreApplication::processEvents();
    QCOMPARE(m_cloud->fixture.cloud().requests().size(), before);
    QVERIFY(!bystander.hasPendingConnections());
}

void TstStorageClient::imageServiceUploadsUnderTheUsersFolder()
{
    auto &images = ImageStorageService::instance();
    const QByteArray bytes = imageBytes(2000);
    // The service puts the path together from the user's folder, the given folder and the given
    // name, and adds .jpg to it.
    const QString path = own(QStringLiteral("business_invoices/logos/logo_7_1700000000000.jpg"));
    // The log names the path and the URL without its query (where the download token is).
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Successfully uploaded image to ")
                                                        + QRegularExpression::escape(path)
                                                        + QStringLiteral(": http://127\\.0\\.0\\.1:\\d+/v0/b/[^?]+$")));
    const auto url = awaitTask(images.uploadImage(QStringLiteral("logo_7_1700000000000"),
                                                  QStringLiteral("business_invoices/logos"), bytes));
    QVERIFY(url.has_value());
    QCOMPARE(StorageClient::objectPathFromUrl(QUrl(*url)), path);
    QCOMPARE(metadataOf(m_cloud->fixture.cloud(), path).value(QLatin1String("contentType")).toString(), QStringLiteral("image/jpeg"));
    QCOMPARE(awaitTask(StorageClient::download(QUrl(*url))), bytes);

    // A failed upload (here: no bucket configured) gives nothing.
    CloudConfig config = CloudConfig::current();
    config.storageBucket.clear();
    CloudConfig::setCurrent(config);
    QTest::ignoreMessage(QtDebugMsg, "Error uploading image to storage: Cloud storage is not configured (no storage bucket)");
    // The upload error ends inside the service: the caller gets an empty optional and has no
    // exception to catch.
    QVERIFY(!awaitTask(images.uploadImage(QStringLiteral("a"), QStringLiteral("items"), bytes)).has_value());
}

void TstStorageClient::imageServiceNeedsASignedInUser()
{
    // Signs the user out while the cloud keeps running, so an upload attempt would still be seen
    // in its request list.
    FirebaseAuth::instance().resetForTests();
    const qsizetype before = m_cloud->fixture.cloud().requests().size();
    QTest::ignoreMessage(QtDebugMsg, "Cannot upload image: User not logged in");
    QVERIFY(!awaitTask(ImageStorageService::instance().uploadImage(QStringLiteral("item_1"), QStringLiteral("items"), "x"))
                 .has_value());
    QCOMPARE(m_cloud->fixture.cloud().requests().size(), before);
}

void TstStorageClient::imageServiceDeletes()
{
    auto &images = ImageStorageService::instance();
    const QString url = awaitTask(StorageClient::upload(own(QStringLiteral("items/d.jpg")), "x", "image/jpeg"));
    const QString other = awaitTask(StorageClient::upload(own(QStringLiteral("items/e.jpg")), "x", "image/jpeg"));

    // A failure that may pass (no rights now) keeps the URL for another try.
    m_cloud->fixture.cloud().setStorageDeletesDenied(true);
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error deleting image from Firebase Storage: HTTP 403")));
    // False tells the caller to keep the URL, true that it may be forgotten.
    QVERIFY(!awaitTask(images.deleteImageReportingResult(url)));
    m_cloud->fixture.cloud().setStorageDeletesDenied(false);

    QVERIFY(awaitTask(images.deleteImageReportingResult(url)));
    QTest::ignoreMessage(QtDebugMsg, "Error deleting image from Firebase Storage: the file does not exist");
    // A file that is already gone counts as deleted, otherwise its URL would be tried again and
    // again.
    QVERIFY(awaitTask(images.deleteImageReportingResult(url))); // gone already

    // deleteImage completes normally whatever happens.
    awaitTask(images.deleteImage(other));
    // deleteImage gives no result, so the deletion is confirmed by asking the cloud for the
    // object's metadata.
    QCOMPARE(metadataOf(m_cloud->fixture.cloud(), own(QStringLiteral("items/e.jpg"))).value(QLatin1String("error")).toObject()
                 .value(QLatin1String("code")).toInt(), 404);
    QTest::ignoreMessage(QtDebugMsg, "Error deleting image from Firebase Storage: "
                                     "not a file of this app's cloud storage");
    awaitTask(images.deleteImage(QStringLiteral("not a storage url")));

    // Texts that name no file of this storage are dropped rather than retried at every sync;
    // another user's file of the same storage is refused unsent and kept.
    QTest::ignoreMessage(QtDebugMsg, "Error deleting image from Firebase Storage: "
                                     "not a file of this app's cloud storage");
    QVERIFY(awaitTask(images.deleteImageReportingResult(QStringLiteral("https://elsewhere.example/x.jpg"))));
    // The URL has the right host and bucket, so only the user's folder in its path can be the
    // reason for the refusal.
    const QString foreign = StorageClient::downloadUrl(QStringLiteral("users/someone-else/items/f.jpg"),
                                                       QStringLiteral("t")).toString();
    const qsizetype before = m_cloud->fixture.cloud().requests().size();
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Storage URL refused")));
    QTest::ignoreMessage(QtDebugMsg, "Error deleting image from Firebase Storage: "
                                     "The URL is not one of the signed-in user's files in cloud storage");
    QVERIFY(!awaitTask(images.deleteImageReportingResult(foreign)));
    QCOMPARE(m_cloud->fixture.cloud().requests().size(), before);
}

void TstStorageClient::imageServiceDownloads()
{
    auto &images = ImageStorageService::instance();
    const QString url = awaitTask(StorageClient::upload(own(QStringLiteral("profile/logo.jpg")), "logo", "image/jpeg"));
    QCOMPARE(awaitTask(images.downloadImage(url)), std::optional<QByteArray>("logo"));

    awaitTask(StorageClient::deleteByUrl(QUrl(url)));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error downloading image from Firebase Storage: HTTP 404")));
    // The 404 reaches the caller as an empty optional, unlike StorageClient::download, which
    // throws for the same answer.
    QVERIFY(!awaitTask(images.downloadImage(url)).has_value());
}

TAMRIVO_TEST_GUILESS_MAIN(TstStorageClient)
} // namespace tst_storage_client
#include "tst_storage_client.moc"
