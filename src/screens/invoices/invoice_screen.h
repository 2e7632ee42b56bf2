#pragma once

#include "models/invoice.h"
#include "platform/queued_call.h"
#include "widgets/page_scaffold.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <optional>

class ChipGroup;
class InvoiceListCard;
class InvoiceProvider;
class PagedList;
class QMenu;
class QToolButton;
class SearchField;
class QStackedLayout;

// Every ordinary bill, twenty at a time, as cards: search, the paid filter, sort orders, a
// grid on wide windows and a list on narrow ones, and selection with a batch delete. The
// criteria live in the invoice holder and are shared with the home and history screens.
class InvoiceScreen : public PageScaffold {
    Q_OBJECT
public:
    explicit InvoiceScreen(QWidget *parent = nullptr);

    // The holder's bills without the GST business ones, in its order.
    QList<Invoice> visibleInvoices() const;
    const QSet<qint64> &selectedIds() const { return _selectedIds; }
    bool isSelectionMode() const { return !_selectedIds.isEmpty(); }
    const QString &selectedStatus() const { return _selectedStatus; }
    // 0 for the list, else the grid's columns.
    int columns() const { return m_columns; }
    QList<InvoiceListCard *> cards() const;
    InvoiceListCard *card(const QString &invoiceNumber) const;
    SearchField *searchField() const { return m_search; }
    ChipGroup *statusChips() const { return m_chips; }
    QToolButton *sortButton() const { return m_sortButton; }
    QMenu *sortMenu() const { return m_sortMenu; }
    QWidget *header() const { return m_header; }
    PagedList *list() const { return m_list; }
    QToolButton *selectAllButton() const { return m_selectAll; }
    QToolButton *deleteButton() const { return m_delete; }
    // "loading", "empty" or "items".
    QString bodyState() const;

    void _toggleSelect(qint64 id);
    void _selectAll(const QList<Invoice> &visible);
    void _clearSelection();
    QCoro::Task<void> _deleteSelected();
    void chooseStatus(const QString &status);
    void chooseSort(const QString &sortBy);
    void search(const QString &text);

    static constexpr int kWideBreakpoint = 800;
    static constexpr int kThreeColumns = 1200;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildPage();
    void queueRebuild();
    void rebuild();
    void rebuildCards(bool full);
    void ensureListFor(int width);
    void applyPending();
    InvoiceProvider *holder() const;

    QString _selectedStatus = QStringLiteral("all");
    QSet<qint64> _selectedIds;
    int m_columns = -1;
    QueuedCall m_rebuildCall{this, [this] { rebuild(); }};
    bool m_refreshed = false; // the first page was asked for
    bool m_builtOnce = false; // and its cards were laid out
    QList<qint64> m_shownIds;
    QList<QVariantMap> m_shownMaps;
    bool m_shownSelection = false;
    QSet<qint64> m_shownSelected;
    // Changes asked while a page was loading; applied when it ends.
    std::optional<QString> m_pendingSearch;
    std::optional<QString> m_pendingStatus;
    std::optional<QString> m_pendingSort;

    QWidget *m_header = nullptr;
    SearchField *m_search = nullptr;
    ChipGroup *m_chips = nullptr;
    QToolButton *m_sortButton = nullptr;
    QMenu *m_sortMenu = nullptr;
    QWidget *m_listHost = nullptr;
    PagedList *m_list = nullptr;
    QWidget *m_empty = nullptr;
    QStackedLayout *m_emptyStack = nullptr;
    QToolButton *m_selectAll = nullptr;
    QToolButton *m_delete = nullptr;
};
