#pragma once

#include "models/invoice.h"
#include "widgets/card_list_view.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QWidget>

class HomeScreen;
class QCheckBox;
class QFrame;
class QLabel;
class QTimer;
class QVariantAnimation;
class QVBoxLayout;

// One of the six quick-access tiles: lifts and takes its accent colour while hovered.
class _ModernNavTile : public QAbstractButton {
    Q_OBJECT
public:
    _ModernNavTile(const QString &icon, const QString &label, const QColor &accent, QWidget *parent = nullptr);
    bool isHovered() const { return _isHovered; }
    QString label() const { return m_label; }
    QSize sizeHint() const override { return {280, 100}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    void setHovered(bool hovered);
    void paintTile(QPainter &p);

    QString m_icon;
    QString m_label;
    QColor m_accent;
    bool _isHovered = false;
    double m_hover = 0; // 0 plain .. 1 hovered, animated
    QVariantAnimation *m_anim;
    // The tile's last look and what it was drawn for.
    QPixmap m_picture;
    QString m_pictureKey;
};

// A switch drawn as a pill with a knob.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {44, 24}; }

protected:
    void paintEvent(QPaintEvent *) override;
    // The owner decides the position: a click only asks for the other one.
    void nextCheckState() override {}
};

// What the card of one bill on the home screen says.
struct HomeCardFace {
    QString number;  // "#" and the short number
    QString initial; // the client's first letter, "?" without a name
    QString client;
    QString date;    // "Bill Date: dd MMM yyyy"
    QString due;     // "Due: " and the amount when something is due, what goes back when overpaid, else empty
    QString total;

    static HomeCardFace of(const Invoice &invoice);
};

// Paints the home screen's invoice cards and names their controls: "check" in selection mode,
// the icon buttons "Save PDF" (not in selection mode), "Bluetooth Print" and "Print", and the
// text buttons "Edit", "Share", "WhatsApp" and "Reminder IMG". A card being swiped is drawn
// moved to the left over a red ground with a delete icon.
class HomeCardDelegate : public CardDelegate {
    Q_OBJECT
public:
    explicit HomeCardDelegate(QObject *parent = nullptr);

    // The screen's state the cards show.
    bool selectionMode = false;
    QSet<qint64> selected;
    QSet<QString> disabledActions;
    qint64 swipedId = -1;
    double swipeOffset = 0;

    int cardHeight(const QModelIndex &index, int width) const override;
    void paintCard(QPainter *p, const QRect &card, const QModelIndex &index, bool hovered) const override;
    QString zoneAt(const QRect &card, const QModelIndex &index, const QPoint &pos) const override;
    QRect zoneRect(const QRect &card, const QModelIndex &index, const QString &zone) const override;

private:
    QHash<QString, QRect> zones(const QRect &card) const;
};

// The side drawer of the home screen: account header, every entry, manual sync, app lock
// switch and logout. It covers the home screen with a barrier; a tap outside closes it.
class HomeDrawer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 304;

    explicit HomeDrawer(HomeScreen *home);

    void open();
    void close();
    bool isOpen() const { return m_open; }
    QWidget *panel() const { return m_panel; }
    QAbstractButton *entry(const QString &text) const { return m_entries.value(text); }
    QAbstractButton *appLockSwitch() const { return m_lockSwitch; }
    QLabel *lockSubtitle() const { return m_lockSubtitle; }
    QLabel *nameLabel() const { return m_name; }
    QLabel *emailLabel() const { return m_email; }
    QLabel *versionLabel() const { return m_version; }

    // Follows the account and the home screen's lock state.
    void refreshHeader();
    void refreshLock();

    QCoro::Task<void> syncNow();
    void shareApp();
    void openPage(const QString &address, bool closeFirst);
    void rateUs();
    void contactUs();
    QCoro::Task<void> setAppLock(bool enabled);
    QCoro::Task<void> logout();

    // The text "Share App" hands to the share facility.
    static QString shareText();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAbstractButton *addEntry(QVBoxLayout *list, const QString &icon, const QString &text, bool enabled,
                              std::function<void()> action);
    QAbstractButton *addPush(QVBoxLayout *list, const QString &icon, const QString &text,
                             const std::function<QWidget *()> &make);

    HomeScreen *m_home;
    QWidget *m_panel;
    QWidget *m_avatarHost;
    QLabel *m_name;
    QLabel *m_email;
    QLabel *m_version;
    QAbstractButton *m_lockSwitch;
    QLabel *m_lockSubtitle;
    QHash<QString, QAbstractButton *> m_entries;
    bool m_open = false;
};

// The short amber bar before a section's title.
QWidget *sectionAccentBar();
