#pragma once

#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>

class PageScaffold;
class PagedListModel;
class QStackedLayout;
class QTimer;
class QToolButton;

// Paints the cards of a list: a subclass paints one record's card inside the cell and names
// the controls painted on it (a favourite heart, a menu button, a check box) so that clicks
// on them are told apart from a tap on the card.
class CardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CardDelegate(QObject *parent = nullptr);

    // The card's height at the cell width (grid cells take their height from the view).
    virtual int cardHeight(const QModelIndex &index, int width) const = 0;
    // Which form the cards take now (a compact or a wide one), when their height depends on it.
    virtual int cardForm() const { return 0; }
    virtual void paintCard(QPainter *painter, const QRect &card, const QModelIndex &index, bool hovered) const = 0;
    // The control under `pos` on the card at `card`, or an empty name for the card itself.
    virtual QString zoneAt(const QRect &card, const QModelIndex &index, const QPoint &pos) const;
    // Where a named control sits on the card (empty when the card has no such control).
    virtual QRect zoneRect(const QRect &card, const QModelIndex &index, const QString &zone) const;

    // Set by the view: the width every cell has (grid cells also their height).
    void setCellSize(const QSize &size) { m_cell = size; }
    QSize cellSize() const { return m_cell; }
    // The cards inside their cells leave this much space to every side.
    void setCardMargins(const QMargins &margins) { m_margins = margins; }
    QRect cardRect(const QRect &cell) const { return cell.marginsRemoved(m_margins); }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QSize m_cell{320, 72};
    QMargins m_margins;
};

// The list view of a list screen: a column (or a grid) of painted cards over a paged model,
// an empty state when the model has read its first page and holds nothing, and the next page
// read when the scroll position comes within 200 pixels of the end. A left press held for half
// a second, or a right press, is a long press; a press released sooner is a tap (on the card or
// on one of its controls).
class CardListView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNextPageDistance = 200;
    static constexpr int kLongPressMs = 500;

    explicit CardListView(QWidget *parent = nullptr);

    void setModel(PagedListModel *model);
    PagedListModel *model() const { return m_model; }
    // The view takes ownership.
    void setDelegate(CardDelegate *delegate);
    CardDelegate *delegate() const { return m_delegate; }
    // Shown instead of the list while the model holds nothing; the view takes ownership.
    void setEmptyState(QWidget *empty);
    bool showsEmptyState() const;
    // columns 0: a column of cards as wide as the content; otherwise a grid with that many
    // columns of cells `aspect` times as wide as high.
    void setGrid(int columns, double aspect);
    int columns() const { return m_columns; }
    // Space between cards and around the content; the content is at most `maxWidth` wide and
    // centred (0: as wide as the view).
    void setSpacing(int spacing);
    void setContentMargins(const QMargins &margins);
    void setMaxContentWidth(int maxWidth);
    // For a column whose cards all have the height of the first: rows are then laid out from
    // that one height instead of asking each card.
    void setUniformRows(bool uniform);

    QListView *listView() const { return m_list; }
    // Where a row's card, or a control on it, is in the viewport's coordinates (the row is
    // scrolled into view first); empty when there is no such row or control.
    QRect cardRect(int row);
    QRect zoneRect(int row, const QString &zone);
    // Repaints the cards (the screen's own state shown on them changed: selection, layout).
    void repaintCards();
    // For a list inside a page that scrolls as a whole: the view is as tall as its cards, does
    // not scroll itself and reads no page by itself (the page calls the model's fetchMore).
    void setFitContent(bool fit);
    bool fitsContent() const { return m_fit; }
    // Forgets the press in progress: no tap or long press comes of it (the screen took the
    // gesture, a swipe for instance).
    void cancelPress();

    // The desktop form of pull-to-refresh: a "Reload" button on the page's app bar and F5
    // anywhere on the page, both asking for reloadRequested.
    QToolButton *addReload(PageScaffold *page);

signals:
    void tapped(const QModelIndex &index);
    void longPressed(const QModelIndex &index);
    // A control painted on a card was clicked; `at` is its rectangle in the viewport.
    void zoneClicked(const QModelIndex &index, const QString &zone, const QRect &at);
    void reloadRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void relayout();
    void refreshEmpty();
    void checkMore();
    void fitHeight();
    QModelIndex rowIndex(int row) const;

    QStackedLayout *m_stack = nullptr;
    QListView *m_list = nullptr;
    QPointer<QWidget> m_empty;
    QPointer<PagedListModel> m_model;
    CardDelegate *m_delegate = nullptr;
    QTimer *m_hold = nullptr;
    QPersistentModelIndex m_pressed;
    bool m_heldFired = false;
    int m_columns = 0;
    double m_aspect = 1.0;
    int m_spacing = 10;
    QMargins m_margins{16, 16, 16, 16};
    int m_maxWidth = 0;
    bool m_checkQueued = false;
    bool m_fit = false;
    bool m_uniform = false;
};
