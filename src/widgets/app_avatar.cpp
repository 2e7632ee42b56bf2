/*
 * Chooses one picture source for a round avatar and paints it clipped to the circle, with the
 * initial or a child widget as the fallback. The setters for name, path, URL and child store their
 * value and end in rebuild(), which ranks the sources and leaves its choice in m_picture and
 * m_image for paintEvent(). Network images arrive later by signal and count if their URL still
 * equals m_loadingUrl. Once a path future is given, a LazyImage child does the drawing instead.
 */
#include "widgets/app_avatar.h"

#include "platform/log.h"
#include "utils/image_utils.h"
#include "widgets/network_image.h"

#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
// The plain circle with the initial: the placeholder of the LazyImage path.
class InitialCircle : public QWidget {
public:
    InitialCircle(QString initial, double radius, double fontSize, QColor bg)
        : m_initial(std::move(initial)), m_fontSize(fontSize), m_bg(std::move(bg))
    {
        setFixedSize(int(radius * 2), int(radius * 2));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_bg);
        p.drawEllipse(rect());
        QFont f = font();
        f.setBold(true);
        // setPixelSize() needs a value above zero, so a size such as 0.4, cut to 0, becomes 1.
        f.setPixelSize(std::max(1, int(m_fontSize)));
        p.setFont(f);
        p.setPen(QColor(0x25, 0x63, 0xEB));
        p.drawText(rect(), Qt::AlignCenter, m_initial);
    }

private:
    QString m_initial;
    double m_fontSize;
    QColor m_bg;
};
} // namespace

AppAvatar::AppAvatar(const QString &name, double radius, double fontSize, QWidget *parent)
    : QWidget(parent), m_name(name), m_radius(radius), m_fontSize(fontSize), m_background(0x25, 0x63, 0xEB, 26)
{
    setFixedSize(int(radius * 2), int(radius * 2));
    rebuild();
}

QString AppAvatar::initialOf(const QString &name)
{
    return name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper();
}

QString AppAvatar::initial() const { return initialOf(m_name); }

void AppAvatar::setName(const QString &name)
{
    m_name = name;
    rebuild();
}

void AppAvatar::setLocalPhotoPath(std::optional<QString> path)
{
    m_localPath = std::move(path);
    rebuild();
}

void AppAvatar::setLocalPathFuture(QCoro::Task<std::optional<QString>> future)
{
    // The LazyImage is made once and reused by later futures. It is shown explicitly because a
    // child added to a visible parent stays hidden.
    if (!m_lazy) {
        auto *placeholder = new InitialCircle(initial(), m_radius, m_fontSize, m_background);
        m_lazy = new LazyImage(placeholder, this);
        m_lazy->setCircular(true, m_radius);
        m_lazy->move(0, 0);
        m_lazy->show();
        if (m_child)
            m_child->hide();
    }
    m_lazy->setNetworkUrl(m_url.value_or(QString()));
    m_lazy->setLocalPathFuture(std::move(future));
    update();
}

void AppAvatar::setPhotoUrl(std::optional<QString> url)
{
    // Compared before m_url is replaced, since the test needs the old value.
    if (url != m_url)
        m_networkFailed = false;
    m_url = std::move(url);
    if (m_lazy)
        m_lazy->setNetworkUrl(m_url.value_or(QString()));
    rebuild();
}

void AppAvatar::setBackgroundColor(const QColor &color)
{
    m_background = color;
    update();
}

void AppAvatar::setChild(QWidget *child)
{
    delete m_child;
    m_child = child;
    if (child) {
        child->setParent(this);
        // A widget holds one layout, so a later child goes into the one made for the first.
        auto *l = layout() ? layout() : new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(child);
        l->setAlignment(child, Qt::AlignCenter);
    }
    rebuild();
}

// False while a network picture is loading, so just the tinted circle shows until the image
// arrives or fails.
bool AppAvatar::showsInitialOrChild() const
{
    return !m_lazy && (m_picture == Picture::None || m_networkFailed);
}

void AppAvatar::rebuild()
{
    if (m_lazy) {
        update();
        return;
    }
    m_picture = Picture::None;
    // A path to a missing file falls through to the URL, as does an absent path. A path that is
    // present but empty rules the URL out too and leaves the initial.
    if (m_localPath && !m_localPath->isEmpty() && QFileInfo(*m_localPath).isFile()) {
        m_picture = Picture::LocalFile;
        // Decoded to cover the circle, kept by path and size.
        m_image = ImageUtils::storedPicture(*m_localPath, QSize(int(m_radius * 2), int(m_radius * 2)) * devicePixelRatioF(),
                                            Qt::KeepAspectRatioByExpanding);
        // Emptied so that a network answer still on its way no longer matches and cannot replace
        // the local picture.
        m_loadingUrl.clear();
    } else if (m_url && !m_url->isEmpty() && !(m_localPath && m_localPath->isEmpty()) && !m_networkFailed) {
        m_picture = Picture::Network;
        // The URL stays here after loading, so a further rebuild, such as after a new name, keeps
        // the image and starts no second request.
        if (m_loadingUrl != *m_url) {
            m_loadingUrl = *m_url;
            m_image = QImage();
            const QString url = *m_url;
            auto *req = NetworkImageRequest::start(url, this);
            connect(req, &NetworkImageRequest::loaded, this, [this, url](const QImage &image) {
                if (url == m_loadingUrl) {
                    m_image = image;
                    update();
                }
            });
            connect(req, &NetworkImageRequest::failed, this, [this, url](const QString &error) {
                Log::line(QStringLiteral("AppAvatar: Error loading network image: ") + Log::url(error));
                if (url != m_loadingUrl)
                    return;
                // Set before rebuild(), which then skips the network branch; otherwise the cleared
                // m_loadingUrl would start the same request again.
                m_networkFailed = true;
                m_loadingUrl.clear();
                rebuild();
            });
        }
    } else {
        m_image = QImage();
        m_loadingUrl.clear();
    }
    if (m_child)
        m_child->setVisible(showsInitialOrChild());
    update();
}

QSize AppAvatar::sizeHint() const { return {int(m_radius * 2), int(m_radius * 2)}; }

void AppAvatar::paintEvent(QPaintEvent *)
{
    if (m_lazy)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    p.setClipPath(circle);
    p.fillRect(rect(), m_background);
    if (!m_image.isNull() && !m_networkFailed) {
        // A 200 by 100 image in a 40 by 40 avatar scales to 80 by 40 and is drawn at x = -20, so
        // the circle shows its middle.
        const QSize target = m_image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRect(QPoint((width() - target.width()) / 2, (height() - target.height()) / 2), target),
                    m_image);
    }
    if (showsInitialOrChild() && !m_child) {
        QFont f = font();
        f.setBold(true);
        f.setPixelSize(std::max(1, int(m_fontSize)));
        p.setFont(f);
        p.setPen(QColor(0x25, 0x63, 0xEB));
        p.drawText(rect(), Qt::AlignCenter, initial());
    }
}
