#pragma once

#include <QPointer>
#include <QString>

class QWidget;
class Overlay;

// A dimmed layer with a spinner and an optional text that blocks the window
// while long work runs. Lives until hidden or destroyed (RAII).
class LoadingVeil {
public:
    LoadingVeil(QWidget *context, const QString &text = {});
    ~LoadingVeil();
    LoadingVeil(const LoadingVeil &) = delete;
    LoadingVeil &operator=(const LoadingVeil &) = delete;
    void hide();
    bool isShown() const;

private:
    QPointer<Overlay> m_overlay;
};
