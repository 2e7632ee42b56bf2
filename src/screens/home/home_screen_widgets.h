#pragma once

#include "models/invoice.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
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

    QString m_icon;
    QString m_label;
    QColor m_accent;
    bool _isHovered = false;
    double m_hover = 0; // 0 plain .. 1 hovered, animated
    QVariantAnimation *m_anim;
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

// The card of one invoice on the home screen, with its actions and gestures: tap, long press
// (or right click) and a right-to-left drag that asks to delete the bill.
class InvoiceCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 500;
    // A drag past this share of the width asks to delete.
    static constexpr double kSwipeThreshold = 0.4;

    InvoiceCard(const Invoice &invoice, bool selected, bool selectionMode, QWidget *parent = nullptr);

    const Invoice &invoice() const { return m_invoice; }
    bool isSelected() const { return m_selected; }
    bool isSelectionMode() const { return m_selectionMode; }
    // Tint, border and elevation of a selected card; the checkbox and the hidden
    // "Save PDF" of selection mode.
    void applySelection(bool selected, bool selectionMode);
    // The action buttons by their texts or tooltips: "Save PDF", "Bluetooth Print", "Print",
    // "Edit", "Share", "WhatsApp", "Reminder IMG".
    QAbstractButton *action(const QString &name) const { return m_actions.value(name); }
    QCheckBox *checkBox() const { return m_check; }
    QLabel *label(const QString &name) const { return m_labels.value(name); }
    QFrame *face() const { return m_face; }
    double swipeOffset() const { return m_offset; }

    // The card's shift during a swipe, as the mouse moves it (only leftwards; tests drive it too).
    void dragTo(double offset);
    // The end of a drag: past the threshold the home screen decides, otherwise the card springs back.
    void releaseDrag();
    void springBack();

signals:
    void tapped();
    void longPressed();
    void swipeRequested();
    // An action button was pressed ("Save PDF", "Print", "Edit", ...).
    void actionTriggered(const QString &name);

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QAbstractButton *addAction(const QString &icon, const QString &name, const QColor &color, bool textButton);
    void placeFace();
    void setOffset(double offset);

    Invoice m_invoice;
    bool m_selected = false;
    bool m_selectionMode = false;
    QFrame *m_face;
    QCheckBox *m_check;
    QHash<QString, QAbstractButton *> m_actions;
    QHash<QString, QLabel *> m_labels;
    QTimer *m_longPress;
    QPoint m_pressAt;
    bool m_pressed = false;
    bool m_dragging = false;
    bool m_longPressed = false;
    double m_offset = 0;
    QPointer<QVariantAnimation> m_spring;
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
