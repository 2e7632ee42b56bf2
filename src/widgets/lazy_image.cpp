/*
 * Shows one picture from a local file, else from a URL, else a placeholder widget. The source
 * setters store their value and call rebuild(), which asks choose() for the source and ends in
 * setShown(), where placeholder, spinner and painting switch together. Late answers are dropped in
 * two ways: m_generation numbers the local path lookups, and m_loadingUrl names the URL whose
 * request still counts. A local path that is present but empty means the picture was removed, and
 * it blocks the URL as well.
 */
#include "widgets/lazy_image.h"

#include "utils/image_utils.h"
#include "widgets/network_image.h"
#include "widgets/spinner.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

LazyImage::LazyImage(QWidget *placeholder, QWidget *parent)
    : QWidget(parent), m_placeholder(placeholder), m_spinner(new Spinner(28, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes this widget the placeholder's parent. The spinner stays outside the layout
    // and is centred by hand in setShown() and resizeEvent().
    layout->addWidget(placeholder);
    m_spinner->hide();
    rebuild();
}

LazyImage::Shown LazyImage::choose(const std::optional<QString> &localPath, const QString &url)
{
    // With a URL set, a path to a missing file gives Network, while an empty path gives
    // Placeholder.
    if (localPath && !localPath->isEmpty() && QFileInfo(*localPath).isFile())
        return Shown::LocalFile;
    if (!url.isEmpty() && !(localPath && localPath->isEmpty()))
        return Shown::Network;
    return Shown::Placeholder;
}

void LazyImage::setLocalPathFuture(QCoro::Task<std::optional<QString>> future)
{
    // The number is raised before the wait starts: if lookup 1 finishes after lookup 2 was set, 1
    // no longer matches and its path is ignored.
    resolve(std::move(future), ++m_generation);
}

QCoro::Task<void> LazyImage::resolve(QCoro::Task<std::optional<QString>> future, int generation)
{
    // The widget may be destroyed during the wait, so `self` is tested before members are touched.
    QPointer<LazyImage> self(this);
    std::optional<QString> path;
    bool failed = false;
    try {
        path = co_await future;
    } catch (...) {
        // A failed lookup counts as no local path, so the URL still gets its turn.
        failed = true;
    }
    if (!self || generation != self->m_generation)
        co_return;
    self->m_localPath = failed ? std::nullopt : path;
    self->rebuild();
}

void LazyImage::setLocalPath(std::optional<QString> path)
{
    // Makes a lookup still under way stale, so it cannot overwrite this path later.
    ++m_generation;
    m_localPath = std::move(path);
    rebuild();
}

void LazyImage::setNetworkUrl(const QString &url)
{
    m_url = url;
    rebuild();
}

void LazyImage::setCircular(bool circular, double radius)
{
    m_circular = circular;
    m_radius = radius;
    if (circular)
        setFixedSize(int(radius * 2), int(radius * 2));
    updateGeometry();
    update();
}

std::optional<double> LazyImage::loadingFraction() const
{
    // Also empty during loading, as long as the total size is unknown.
    return m_shown == Shown::NetworkLoading ? m_spinner->progress() : std::nullopt;
}

void LazyImage::setShown(Shown s)
{
    m_shown = s;
    if (m_placeholder)
        m_placeholder->setVisible(s == Shown::Placeholder);
    m_spinner->setVisible(s == Shown::NetworkLoading);
    if (s == Shown::NetworkLoading)
        m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
    update();
}

void LazyImage::rebuild()
{
    const Shown source = choose(m_localPath, m_url);
    if (source == Shown::LocalFile) {
        const QImage image = localPicture();
        if (!image.isNull()) {
            m_image = image;
            // Answers from a request still running no longer match, so they cannot replace the
            // file's picture.
            m_loadingUrl.clear();
            setShown(Shown::LocalFile);
            return;
        }
        // A file that cannot be decoded falls back like a missing one.
    }
    showNetworkOrPlaceholder();
}

void LazyImage::showNetworkOrPlaceholder()
{
    const bool removed = m_localPath && m_localPath->isEmpty();
    if (m_url.isEmpty() || removed) {
        m_image = QImage();
        m_loadingUrl.clear();
        setShown(Shown::Placeholder);
        return;
    }
    // The same URL is already loading or shown, and starting again would blank it. After a failure
    // the state is Placeholder, so the next rebuild() does try again.
    if (m_loadingUrl == m_url && (m_shown == Shown::Network || m_shown == Shown::NetworkLoading))
        return;
    m_loadingUrl = m_url;
    m_image = QImage();
    m_spinner->setProgress(std::nullopt);
    setShown(Shown::NetworkLoading);
    const QString url = m_url;
    // An earlier request is not stopped here; each handler compares the URL it captured with
    // m_loadingUrl and ignores answers for another one.
    auto *req = NetworkImageRequest::start(url, this);
    connect(req, &NetworkImageRequest::progress, this, [this, url](qint64 got, qint64 total) {
        if (url != m_loadingUrl)
            return;
        // 50 of 200 bytes gives 0.25; a total of zero or less gives no fraction.
        m_spinner->setProgress(total > 0 ? std::optional<double>(double(got) / double(total)) : std::nullopt);
    });
    connect(req, &NetworkImageRequest::loaded, this, [this, url](const QImage &image) {
        if (url != m_loadingUrl)
            return;
        m_image = image;
        setShown(Shown::Network);
    });
    connect(req, &NetworkImageRequest::failed, this, [this, url](const QString &) {
        if (url != m_loadingUrl)
            return;
        m_image = QImage();
        setShown(Shown::Placeholder);
    });
}

QSize LazyImage::sizeHint() const
{
    if (m_circular)
        return {int(m_radius * 2), int(m_radius * 2)};
    return m_placeholder ? m_placeholder->sizeHint() : QSize(64, 64);
}

void LazyImage::resizeEvent(QResizeEvent *)
{
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
    // The local picture is decoded for the widget's size, so a new size needs a new one. A network
    // image is kept and only scaled in paintEvent().
    if (m_shown == Shown::LocalFile)
        m_image = localPicture();
}

QImage LazyImage::localPicture() const
{
    // Decoded to cover the area drawn, kept by path and size.
    const QSize area = (size().isEmpty() ? sizeHint() : size()).expandedTo(QSize(1, 1)) * devicePixelRatioF();
    // A 100 x 50 widget at pixel ratio 2 asks for 200 x 100. Before the widget has a size its
    // sizeHint() is used, with each side at least 1.
    return ImageUtils::storedPicture(m_localPath.value_or(QString()), area, Qt::KeepAspectRatioByExpanding);
}

void LazyImage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_circular) {
        QPainterPath clip;
        clip.addEllipse(QRectF(0, 0, m_radius * 2, m_radius * 2));
        p.setClipPath(clip);
        p.fillRect(rect(), QColor(0xEE, 0xEE, 0xEE));
    }
    // While loading or without a picture, a circular widget paints only its grey disc.
    if (m_image.isNull() || (m_shown != Shown::LocalFile && m_shown != Shown::Network))
        return;
    // Scaled to cover the area, centred.
    const QSize target = m_image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
    // A 200 x 100 image in a 100 x 100 widget keeps its size and starts at x = -50, so 50 px are
    // cut off on either side.
    const QRect dest(QPoint((width() - target.width()) / 2, (height() - target.height()) / 2), target);
    p.drawImage(dest, m_image);
}
