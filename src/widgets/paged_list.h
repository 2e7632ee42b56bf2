#pragma once

#include <QList>
#include <QPointer>
#include <QScrollArea>

class QVBoxLayout;
class QStackedLayout;

// Lays its children in a grid of equal cells, `columns` per row, cells
// `aspect` times as wide as high; as tall as its rows (it does not scroll).
class GridBox : public QWidget {
    Q_OBJECT
public:
    explicit GridBox(int columns = 3, double aspect = 1.3, int spacing = 16, QWidget *parent = nullptr);
    void setColumns(int columns);
    int columns() const { return m_columns; }
    void setAspect(double aspect);
    void addItem(QWidget *w);
    // The items become exactly these, in this order, placed once; items left out are neither
    // hidden nor deleted (the caller owns them again, as with takeItems).
    void setItems(const QList<QWidget *> &items);
    void clear();
    // Hands the items over without deleting them (for callers inside an item's own handler).
    QList<QWidget *> takeItems();
    QList<QWidget *> items() const { return m_items; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    void place();
    int m_columns;
    double m_aspect;
    int m_spacing;
    QList<QWidget *> m_items;
};

// A scrolling list (or grid) that asks for its next page when the scroll
// position comes within 200 pixels of the end, and shows an empty state when
// it holds nothing.
class PagedList : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kNextPageDistance = 200;
    // The paging rule: the position is within the distance of the end.
    static bool shouldLoadMore(int position, int maximum, int distance = kNextPageDistance);

    // columns 0: a column of rows; otherwise a grid with that many columns.
    explicit PagedList(int columns = 0, QWidget *parent = nullptr);

    void addItem(QWidget *w);
    void clearItems();
    int itemCount() const;
    QList<QWidget *> items() const;
    void setEmptyState(QWidget *w);
    // The list asks for more only while more pages exist and no load runs.
    void setHasMore(bool more);
    void setLoading(bool loading);
    bool hasMore() const { return m_hasMore; }
    bool isLoading() const { return m_loading; }
    GridBox *grid() const { return m_grid; }

signals:
    void loadMoreRequested();

private:
    void check();
    void refreshEmpty();

    QWidget *m_page;
    QStackedLayout *m_stack;
    QWidget *m_itemsHost;
    QVBoxLayout *m_column = nullptr;
    GridBox *m_grid = nullptr;
    QPointer<QWidget> m_empty;
    bool m_hasMore = true;
    bool m_loading = false;
    bool m_checkQueued = false;
};
