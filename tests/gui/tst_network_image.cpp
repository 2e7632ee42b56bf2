// The picture loader behind the lazy image, avatars and the profile screen fetches addresses
// that come from cloud documents: only the allowed hosts, only whole answers of 200, never
// more than the size cap.
#include "waits.h"
#include "picture_files.h"

#include "cloud/cloud_config.h"
#include "test_env.h"
#include "widgets/network_image.h"
#include "test_main.h"

#include <QBuffer>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QSignalSpy>
#include <QtTest>

namespace tst_network_image {

namespace {
// The default 8 x 6 is the size that the plain storage host row expects after decoding, so the two
// must change together.
QByteArray pngBytes(QSize size = QSize(8, 6))
{
    QImage image(size, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so they are set before encoding.
    image.fill(Qt::red);
    return PictureFiles::encode(image, "PNG");
}

using PictureFiles::claimedCanvas;
} // namespace

// Runs two local HTTP servers, one set as the storage host and one not. Each row loads one address
// and must end in exactly one signal, loaded or failed. The servers and their routes last for the
// whole class, while the environment, the picture cache and the hit counter are renewed for each
// row.
class TstNetworkImage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void onlyAllowedPicturesLoad_data();
    void onlyAllowedPicturesLoad();

private:
    std::unique_ptr<TestEnv> m_env;
    QHttpServer m_storage; // the configured storage host
    QHttpServer m_other;   // a host nobody configured
    quint16 m_storagePort = 0;
    quint16 m_otherPort = 0;
    int m_otherHits = 0;
};

void TstNetworkImage::initTestCase()
{
    m_storage.route(QStringLiteral("/p.png"), [] { return QHttpServerResponse("image/png", pngBytes()); });
    m_storage.route(QStringLiteral("/gone.png"), [] {
        // The body is a valid picture, here and in the partial answer, so only the status can be
        // the reason for refusing it.
        return QHttpServerResponse("image/png", pngBytes(), QHttpServerResponder::StatusCode::NotFound);
    });
    m_storage.route(QStringLiteral("/partial.png"), [] {
        return QHttpServerResponse("image/png", pngBytes(), QHttpServerResponder::StatusCode::PartialContent);
    });
    m_storage.route(QStringLiteral("/huge.png"), [] {
        // One byte past the cap, the smallest size that has to be refused.
        return QHttpServerResponse("image/png", QByteArray(CloudConfig::kMaxImageBytes + 1, 'x'));
    });
    // No port is given, so the system picks a free one, and 0 would mean that listening failed.
    // Routes may still be added afterwards, because requests are handled only once the event loop
    // runs.
    m_storagePort = m_storage.listen(QHostAddress::LocalHost);
    m_storage.route(QStringLiteral("/bomb.png"), [] { return QHttpServerResponse("image/png", claimedCanvas(6000, 5000)); });
    m_storage.route(QStringLiteral("/wide.png"), [] { return QHttpServerResponse("image/png", pngBytes(QSize(3000, 2000))); });
    // Serves a valid picture and counts each request, so a fetch from this host shows up even if
    // the loader then reports a failure.
    m_other.route(QStringLiteral("/p.png"), [this] {
        ++m_otherHits;
        return QHttpServerResponse("image/png", pngBytes());
    });
    m_otherPort = m_other.listen(QHostAddress::LocalHost);
    // The port is read through this when the request arrives, not when the route is added. The
    // first address is on the allowed host, so the redirect target has to be checked separately.
    m_storage.route(QStringLiteral("/away.png"), [this] {
        QHttpServerResponse moved(QHttpServerResponder::StatusCode::Found);
        moved.setHeader("Location", QStringLiteral("http://127.0.0.1:%1/p.png").arg(m_otherPort).toLatin1());
        return moved;
    });
    QVERIFY(m_storagePort != 0 && m_otherPort != 0);
}

void TstNetworkImage::init()
{
    m_env = std::make_unique<TestEnv>();
    // Needs the port found in initTestCase(), which Qt Test runs before this.
    CloudConfig::setCurrent(CloudConfig::forDevCloud(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_storagePort))));
    // Makes each row do its own load instead of getting a picture kept from an earlier one.
    NetworkImageRequest::clearCache();
    m_otherHits = 0;
}

void TstNetworkImage::onlyAllowedPicturesLoad_data()
{
    QTest::addColumn<QString>("url"); // {s}: the storage host's port, {o}: the other host's
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QSize>("size"); // of the decoded picture
    QTest::newRow("storage host") << QStringLiteral("http://127.0.0.1:{s}/p.png") << true << QSize(8, 6);
    QTest::newRow("huge canvas in a small file") << QStringLiteral("http://127.0.0.1:{s}/bomb.png") << false << QSize();
    // The width is brought to 1024 and the height follows: 2000 * 1024 / 3000 = 682.67, cut to
    // 682.
    QTest::newRow("large picture decoded to the shown size") << QStringLiteral("http://127.0.0.1:{s}/wide.png") << true
                                                             << QSize(1024, 682);
    QTest::newRow("not found") << QStringLiteral("http://127.0.0.1:{s}/gone.png") << false << QSize();
    QTest::newRow("partial answer") << QStringLiteral("http://127.0.0.1:{s}/partial.png") << false << QSize();
    QTest::newRow("over the size cap") << QStringLiteral("http://127.0.0.1:{s}/huge.png") << false << QSize();
    QTest::newRow("unconfigured host") << QStringLiteral("http://127.0.0.1:{o}/p.png") << false << QSize();
    QTest::newRow("redirect to an unconfigured host") << QStringLiteral("http://127.0.0.1:{s}/away.png") << false << QSize();
    QTest::newRow("local file") << QStringLiteral("file:///etc/hostname") << false << QSize();
    // Holds a picture that would decode, so the refusal comes from the kind of address and not
    // from its content.
    QTest::newRow("data address")
        << QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngBytes().toBase64()) << false << QSize();
    QTest::newRow("plain text") << QStringLiteral("not an address") << false << QSize();
}

void TstNetworkImage::onlyAllowedPicturesLoad()
{
    QFETCH(QString, url);
    QFETCH(bool, loads);
    QFETCH(QSize, size);
    // Works on the copy that QFETCH made, so the row itself keeps its placeholders.
    url.replace(QLatin1String("{s}"), QString::number(m_storagePort)).replace(QLatin1String("{o}"), QString::number(m_otherPort));
    QObject receiver;
    // The spies are attached only after start() returns, so even an address refused at once has to
    // report its failure later, from the event loop; otherwise the wait below would run out.
    NetworkImageRequest *request = NetworkImageRequest::start(url, &receiver);
    QSignalSpy loaded(request, &NetworkImageRequest::loaded);
    QSignalSpy failed(request, &NetworkImageRequest::failed);
    QTRY_VERIFY_WITH_TIMEOUT(loaded.count() + failed.count() == 1, Waits::kLimitMs);
    QCOMPARE(loaded.count(), loads ? 1 : 0);
    if (loads)
        QCOMPARE(loaded.first().first().value<QImage>().size(), size);
    // 30 megapixels claimed by a few hundred bytes: refused before any pixel is allocated.
    if (url.endsWith(QLatin1String("/bomb.png")))
        QCOMPARE(failed.first().first().toString(), QStringLiteral("Image too large (6000 x 5000 pixels)"));
    // Matters most for the redirect row: a failed load alone would not show whether the other host
    // had been contacted.
    QCOMPARE(m_otherHits, 0); // nothing was asked of a host nobody configured
}

TAMRIVO_TEST_MAIN(TstNetworkImage)
} // namespace tst_network_image
#include "tst_network_image.moc"
