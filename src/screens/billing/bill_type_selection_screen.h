#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QWidget>

class QScrollArea;
class QVariantAnimation;
class BillTypeGrid;

// One tile of the bill-type picker: icon badge, name, description and a favourite heart.
// Tapping the heart flips the favourite; tapping anywhere else chooses the type.
class BillTypeTile : public QWidget {
    Q_OBJECT
public:
    struct Entry {
        QString name;
        QString desc;
        QString icon;
        QColor color;
        QString type; // the type key; empty for entries without one
    };

    explicit BillTypeTile(const Entry &entry, QWidget *parent = nullptr);

    const Entry &entry() const { return m_entry; }
    void setFavorite(bool favorite);
    bool isFavorite() const { return m_favorite; }
    void setWide(bool wide);
    bool isWide() const { return m_wide; }
    bool isHovered() const { return _isHovered; }
    // Where the heart is drawn, in the tile's coordinates.
    QRectF heartRect() const;
    QColor borderColor() const;

signals:
    void tapped();
    void favoriteToggled();

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setHovered(bool hovered);

    Entry m_entry;
    bool m_favorite = false;
    bool m_wide = false;
    bool _isHovered = false;
    bool m_pressOnHeart = false;
    bool m_pressed = false;
    double m_scale = 1.0;
    double m_heartScale = 1.0;
    QVariantAnimation *m_hoverAnim;
    QVariantAnimation *m_heartAnim;
};

// The first step of every new bill: the twelve bill types as tiles, favourites first.
// Popped with the chosen entry's type key when it has one, else its name; popped
// without a value when the user goes back. Favourites are kept in the account folder
// and travel with the cloud profile.
class BillTypeSelectionScreen : public QWidget {
    Q_OBJECT
public:
    // Wider than this offered width, the picker uses its wide layout.
    static constexpr int kWideAbove = 700;

    explicit BillTypeSelectionScreen(QWidget *parent = nullptr);

    // The fixed table of the twelve entries, in table order.
    static QList<BillTypeTile::Entry> billTypes();
    // The table order with favourites first, each group in table order.
    static QList<BillTypeTile::Entry> ordered(const QList<BillTypeTile::Entry> &types,
                                              const QStringList &favorites);
    // The grid's column count for a width inside the margins, a greatest tile width and spacing.
    static int columnsFor(int innerWidth, int maxTileWidth, int spacing);

    // Favourite names in the order they were marked.
    const QStringList &favorites() const { return _favorites; }
    bool isWide() const { return m_wide; }
    // The tiles in the order shown.
    QList<BillTypeTile *> tiles() const;
    BillTypeTile *tile(const QString &name) const;

    void _toggleFavorite(const QString &name);
    // Closes the screen with the entry's answer.
    void choose(const BillTypeTile::Entry &entry);

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    void _loadFavorites();
    void applyOrder();
    void applyWidth();
    void goBack();

    QList<BillTypeTile::Entry> m_billTypes;
    QStringList _favorites;
    QList<BillTypeTile *> m_tiles; // table order
    BillTypeGrid *m_grid;
    QScrollArea *m_scroll;
    bool m_wide = false;
};
