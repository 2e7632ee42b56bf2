#pragma once

#include "widgets/lazy_image.h"

#include <QColor>

// The circular picture of a customer, item, shop or user, with the name's
// initial (or a child view) when there is no picture.
class AppAvatar : public QWidget {
    Q_OBJECT
public:
    AppAvatar(const QString &name, double radius, double fontSize, QWidget *parent = nullptr);

    void setName(const QString &name);
    void setLocalPhotoPath(std::optional<QString> path);
    // Takes precedence over the local photo path: the avatar becomes a circular LazyImage.
    void setLocalPathFuture(QCoro::Task<std::optional<QString>> future);
    // A different URL clears the remembered network failure.
    void setPhotoUrl(std::optional<QString> url);
    void setBackgroundColor(const QColor &color);
    // Shown instead of the initial (not on the LazyImage path). Takes ownership.
    void setChild(QWidget *child);

    QString initial() const;
    static QString initialOf(const QString &name);
    bool networkImageFailed() const { return m_networkFailed; }
    // What the plain avatar paints now.
    enum class Picture { None, LocalFile, Network };
    Picture picture() const { return m_picture; }
    bool showsInitialOrChild() const;
    LazyImage *lazyImage() const { return m_lazy; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void rebuild();

    QString m_name;
    double m_radius;
    double m_fontSize;
    std::optional<QString> m_localPath;
    std::optional<QString> m_url;
    QColor m_background;
    QPointer<QWidget> m_child;
    QPointer<LazyImage> m_lazy;
    QImage m_image;
    QString m_loadingUrl;
    bool m_networkFailed = false;
    Picture m_picture = Picture::None;
};
