#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <optional>

class Spinner;

// A picture that may exist as a local file, as a cloud copy, or not at all:
// the local file first, else the network picture, else the placeholder. An
// empty local path means the picture was removed: no network picture then.
class LazyImage : public QWidget {
    Q_OBJECT
public:
    enum class Shown { Placeholder, LocalFile, Network, NetworkLoading };

    // Takes ownership of the placeholder.
    explicit LazyImage(QWidget *placeholder, QWidget *parent = nullptr);

    // The local path, known later; while it is pending or when it fails the
    // path counts as absent.
    void setLocalPathFuture(QCoro::Task<std::optional<QString>> future);
    void setLocalPath(std::optional<QString> path);
    void setNetworkUrl(const QString &url);
    void setCircular(bool circular, double radius);

    Shown shown() const { return m_shown; }
    QWidget *placeholder() const { return m_placeholder; }
    std::optional<double> loadingFraction() const;
    // Which source the rules pick for a local path and a URL (file existence tested now).
    static Shown choose(const std::optional<QString> &localPath, const QString &url);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    QCoro::Task<void> resolve(QCoro::Task<std::optional<QString>> future, int generation);
    void rebuild();
    QImage localPicture() const;
    void showNetworkOrPlaceholder();
    void setShown(Shown s);

    QPointer<QWidget> m_placeholder;
    Spinner *m_spinner;
    std::optional<QString> m_localPath;
    QString m_url;
    QString m_loadingUrl;
    QImage m_image;
    bool m_circular = false;
    double m_radius = 0;
    int m_generation = 0;
    Shown m_shown = Shown::Placeholder;
};
