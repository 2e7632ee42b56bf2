#include "picture_files.h"
#include "platform/app_paths.h"
#include "pdf/layout.h"
#include "test_env.h"
#include "utils/image_utils.h"
#include "widgets/card_painter.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QtTest>

namespace tst_image_utils {

class TstImageUtils : public QObject {
    Q_OBJECT
private slots:
    void savesUnderDocumentsAndReplaces();
    void keepsBytesUnchanged_data();
    void keepsBytesUnchanged();
    void refusesNamesThatLeaveTheFolder_data();
    void refusesNamesThatLeaveTheFolder();
    void storedPicturesDecodeAtTheirDrawnSize_data();
    void storedPicturesDecodeAtTheirDrawnSize();
    void pickedPicturesKeptAtTheirShownSize_data();
    void pickedPicturesKeptAtTheirShownSize();
    void storedLargePhotoWrittenSmallerOnFirstUse();
};

static QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

static QString write(const QString &dir, const QString &name, const QByteArray &bytes)
{
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

// The three pictures of a phone's gallery that cost the most to show.
static void addCostlyPictures()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("card");   // decoded for a card's 40 px avatar (cover, 2x)
    QTest::addColumn<QSize>("page");   // decoded for a printed page
    QTest::addColumn<QSize>("screen"); // decoded for the profile's 300 x 120 box
    // 30 megapixels claimed by 400 bytes, and a real one of 117 KB: PNG decodes whole before
    // it scales, so beyond 16.7 megapixels it is refused unread.
    const QSize refused(0, 0);
    QTest::newRow("400-byte PNG claiming 30 MP") << PictureFiles::claimedCanvas(6000, 5000) << refused << refused << refused;
    QTest::newRow("sparse PNG 6000 x 5000") << PictureFiles::sparsePng(6000, 5000) << refused << refused << refused;
    // JPEG decodes straight at a fraction of its size: 6000 x 5000 covers 80 x 80 at 96 x 80,
    // fits 1024 x 1024 at 1024 x 853 and 300 x 120 at 144 x 120 (a part pixel is dropped).
    QTest::newRow("JPEG 6000 x 5000") << PictureFiles::photoJpeg(6000, 5000) << QSize(96, 80) << QSize(1024, 853) << QSize(144, 120);
    QTest::newRow("PNG 1200 x 800") << PictureFiles::encode(QImage::fromData(PictureFiles::photoJpeg(1200, 800)), "PNG")
                                    << QSize(120, 80) << QSize(1024, 682) << QSize(180, 120);
}

void TstImageUtils::savesUnderDocumentsAndReplaces()
{
    TestEnv env;
    const QString folder = AppPaths::documents() + QStringLiteral("/items");
    QVERIFY(!QDir(folder).exists());

    const auto path = ImageUtils::saveLocally("first", QStringLiteral("items"),
                                              QStringLiteral("item_1700000000000"));
    QVERIFY(path.has_value());
    QCOMPARE(*path, folder + QStringLiteral("/item_1700000000000.jpg"));
    QCOMPARE(readAll(*path), QByteArray("first"));

    const auto again = ImageUtils::saveLocally("second", QStringLiteral("items"),
                                               QStringLiteral("item_1700000000000"));
    QCOMPARE(again, path);
    QCOMPARE(readAll(*path), QByteArray("second"));
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
}

void TstImageUtils::keepsBytesUnchanged_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("png header") << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10);
    QTest::newRow("binary") << QByteArray(4096, '\xff');
}

void TstImageUtils::keepsBytesUnchanged()
{
    TestEnv env;
    QFETCH(QByteArray, bytes);
    QCOMPARE(ImageUtils::compressBytes(bytes), bytes);
    // A PNG stays PNG under the .jpg name: no conversion on the way to disk.
    const auto path = ImageUtils::saveLocally(ImageUtils::compressBytes(bytes),
                                              QStringLiteral("profile"), QStringLiteral("signature"));
    QVERIFY(path.has_value());
    QCOMPARE(readAll(*path), bytes);
}

void TstImageUtils::refusesNamesThatLeaveTheFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::newRow("parent in name") << QStringLiteral("items") << QStringLiteral("../../evil");
    QTest::newRow("dot dot name") << QStringLiteral("items") << QStringLiteral("..");
    QTest::newRow("backslash") << QStringLiteral("items") << QStringLiteral("a\\b");
    QTest::newRow("empty name") << QStringLiteral("items") << QString();
    QTest::newRow("parent folder") << QStringLiteral("../outside") << QStringLiteral("x");
    QTest::newRow("absolute folder") << QStringLiteral("/tmp") << QStringLiteral("x");
}

void TstImageUtils::refusesNamesThatLeaveTheFolder()
{
    TestEnv env;
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error saving image locally: ")));
    QCOMPARE(ImageUtils::saveLocally("x", folder, name), std::optional<QString>());
}

void TstImageUtils::storedPicturesDecodeAtTheirDrawnSize_data()
{
    addCostlyPictures();
}

// Each way a stored picture is drawn decodes it at the size drawn (the size of the decoded
// image is the memory it takes), refuses what claims too many pixels, and keeps what it decoded
// for the next paint.
void TstImageUtils::storedPicturesDecodeAtTheirDrawnSize()
{
    TestEnv env;
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, card);
    QFETCH(QSize, page);
    QFETCH(QSize, screen);
    const QString path = write(env.root() + QStringLiteral("/gallery"), QStringLiteral("picked.jpg"), bytes);

    const QImage onCard = CardPainter::localPicture(path, 40);
    QCOMPARE(onCard.size(), card);
    QCOMPARE(pdf::Image::decode(bytes).size(), page);
    QCOMPARE(pdf::Image(bytes).missing(), page.isEmpty());
    QCOMPARE(ImageUtils::storedPicture(path, QSize(300, 120)).size(), screen);
    // A repaint is served what was decoded.
    if (!card.isEmpty())
        QCOMPARE(CardPainter::localPicture(path, 40).cacheKey(), onCard.cacheKey());
    QString why;
    if (card.isEmpty()) {
        QVERIFY(ImageUtils::decode(bytes, QSize(80, 80), Qt::KeepAspectRatio, &why).isNull());
        QCOMPARE(why, QStringLiteral("This picture is too large (6000 x 5000 pixels)"));
    }
}

void TstImageUtils::pickedPicturesKeptAtTheirShownSize_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("edge");
    QTest::addColumn<QByteArray>("format"); // empty: refused
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("unchanged");
    QImage clear(2000, 1000, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    QPainter(&clear).fillRect(QRect(500, 250, 1000, 500), Qt::darkGreen);
    QImage opaque(2000, 1000, QImage::Format_ARGB32);
    opaque.fill(Qt::darkGreen);
    const QByteArray small = PictureFiles::photoJpeg(800, 600);
    QTest::newRow("phone photo 6000 x 4000") << PictureFiles::photoJpeg(6000, 4000) << ImageUtils::kPhotoEdge << QByteArray("jpeg") << QSize(1024, 682) << false;
    QTest::newRow("logo 6000 x 4000") << PictureFiles::photoJpeg(6000, 4000) << ImageUtils::kMarkEdge << QByteArray("jpeg") << QSize(512, 341) << false;
    QTest::newRow("transparent logo") << PictureFiles::encode(clear, "PNG") << ImageUtils::kMarkEdge << QByteArray("png") << QSize(512, 256) << false;
    QTest::newRow("opaque PNG") << PictureFiles::encode(opaque, "PNG") << ImageUtils::kPhotoEdge << QByteArray("jpeg") << QSize(1024, 512) << false;
    QTest::newRow("small photo kept as it is") << small << ImageUtils::kPhotoEdge << QByteArray("jpeg") << QSize(800, 600) << true;
    QTest::newRow("claims 30 MP") << PictureFiles::claimedCanvas(6000, 5000) << ImageUtils::kPhotoEdge << QByteArray() << QSize() << false;
    QTest::newRow("text") << QByteArray("BEGIN:VCARD") << ImageUtils::kPhotoEdge << QByteArray() << QSize() << false;
    // Cut pictures decode with their lower part grey or missing: refused like unreadable ones.
    QTest::newRow("small photo cut to a third") << small.left(small.size() / 3) << ImageUtils::kPhotoEdge << QByteArray() << QSize() << false;
    const QByteArray large = PictureFiles::photoJpeg(3000, 2000);
    QTest::newRow("large photo cut to a third") << large.left(large.size() / 3) << ImageUtils::kPhotoEdge << QByteArray() << QSize() << false;
    const QByteArray png = PictureFiles::encode(clear, "PNG");
    QTest::newRow("PNG cut short") << png.left(png.size() - 20) << ImageUtils::kMarkEdge << QByteArray() << QSize() << false;
    // What follows the end of a photo (a motion photo's video) does not matter.
    QTest::newRow("photo with data after its end") << small + QByteArray(4096, 'v') << ImageUtils::kPhotoEdge << QByteArray("jpeg") << QSize(800, 600) << true;
}

// A picked picture is stored at the largest size it is shown: as JPEG, or PNG when it has
// transparency; what cannot be read is refused with its reason.
void TstImageUtils::pickedPicturesKeptAtTheirShownSize()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, edge);
    QFETCH(QByteArray, format);
    QFETCH(QSize, size);
    QFETCH(bool, unchanged);
    QString why;
    const std::optional<QByteArray> kept = ImageUtils::preparePicked(bytes, edge, &why);
    QCOMPARE(kept.has_value(), !format.isEmpty());
    if (!kept) {
        QVERIFY(why.startsWith(QStringLiteral("This picture is too large")) || why == QStringLiteral("This file is not a picture that can be read"));
        return;
    }
    QBuffer buffer;
    buffer.setData(*kept);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QCOMPARE(reader.format(), format);
    QCOMPARE(reader.size(), size);
    QCOMPARE(*kept == bytes, unchanged);
    if (format == "png")
        QCOMPARE(qAlpha(QImage::fromData(*kept).pixel(0, 0)), 0);
    // On its way to the cloud a kept picture goes as it is: no second loss, one upload.
    QCOMPARE(ImageUtils::compressBytes(*kept), *kept);
}

// A photo stored at full size by an earlier version is written again at the photo size the
// first time it is drawn, so it costs its full size once.
void TstImageUtils::storedLargePhotoWrittenSmallerOnFirstUse()
{
    TestEnv env;
    const QString ours = write(AppPaths::documents() + QStringLiteral("/items"), QStringLiteral("item_1.jpg"),
                               PictureFiles::photoJpeg(4000, 3000));
    const QString theirs = write(env.root() + QStringLiteral("/elsewhere"), QStringLiteral("big.jpg"),
                                 PictureFiles::photoJpeg(4000, 3000));
    QCOMPARE(CardPainter::localPicture(ours, 40).size(), QSize(106, 80));
    QCOMPARE(QImageReader(ours).size(), QSize(1024, 768));
    QCOMPARE(QImageReader(ours).format(), QByteArray("jpeg"));
    // Drawn again, it is the same picture; a file outside the app's pictures is never rewritten.
    QCOMPARE(CardPainter::localPicture(ours, 40).size(), QSize(106, 80));
    QCOMPARE(CardPainter::localPicture(theirs, 40).size(), QSize(106, 80));
    QCOMPARE(QImageReader(theirs).size(), QSize(4000, 3000));
}

TAMRIVO_TEST_GUILESS_MAIN(TstImageUtils)
} // namespace tst_image_utils
#include "tst_image_utils.moc"
