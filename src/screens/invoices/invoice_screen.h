#pragma once

#include "models/invoice.h"
#include "platform/queued_call.h"
#include "widgets/page_scaffold.h"
#include "widgets/record_list_model.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <functional>

class CardListView;
class ChipGroup;
class InvoiceCardDelegate;
class QMenu;
class QToolButton;
class SearchField;
struct Customer;

// Every ordinary bill, twenty at a time, as painted cards: search, the paid filter, sort
// orders, a grid on wide windows and a list on narrow ones, and selection with a batch delete.
// Its search, filter and order are its own; it reads the bills from storage a page at a time
// and follows the invoice holder's changes in place.
class InvoiceScreen : public PageScaffold {
    Q_OBJECT
public:
    explicit InvoiceScreen(QWidget *parent = nullptr);

    RecordListModel<Invoice> *model() const { return m_model; }
    CardListView *view() const { return m_view; }
    InvoiceCardDelegate *delegate() const { return m_delegate; }
    // The bills loaded so far (GST business copies are never read).
    QList<Invoice> visibleInvoices() const { return m_model->records(); }
    // The row of the loaded bill with that number, -1 when none.
    int rowOf(const QString &invoiceNumber) const;
    const QSet<qint64> &selectedIds() const { return _selectedIds; }
    bool isSelectionMode() const { return !_selectedIds.isEmpty(); }
    const QString &selectedStatus() const { return _selectedStatus; }
    const QString &sortBy() const { return m_sortBy; }
    QString searchText() const;
    bool isProcessing(qint64 id) const { return m_processing.contains(id); }
    // 0 for the list, else the grid's columns.
    int columns() const { return m_columns; }
    bool isWide() const { return m_wide; }
    SearchField *searchField() const { return m_search; }
    ChipGroup *statusChips() const { return m_chips; }
    QToolButton *sortButton() const { return m_sortButton; }
    QMenu *sortMenu() const { return m_sortMenu; }
    QWidget *header() const { return m_header; }
    QToolButton *selectAllButton() const { return m_selectAll; }
    QToolButton *deleteButton() const { return m_delete; }
    QToolButton *reloadButton() const { return m_reload; }
    // "empty" or "items".
    QString bodyState() const;

    void _toggleSelect(qint64 id);
    void _selectAll(const QList<Invoice> &visible);
    void _clearSelection();
    QCoro::Task<void> _deleteSelected();
    void chooseStatus(const QString &status);
    void chooseSort(const QString &sortBy);
    void search(const QString &text);
    // Runs a card's action under its guard: one at a time per bill, the card veiled meanwhile.
    QCoro::Task<void> _handleAction(qint64 id, std::function<QCoro::Task<void>()> action);

    static constexpr int kWideBreakpoint = 800;
    static constexpr int kThreeColumns = 1200;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildPage();
    void applyWidth(int width);
    void refreshChrome();
    void tapped(int row);
    void zoneClicked(int row, const QString &zone);
    void startGuarded(const Invoice &invoice, QCoro::Task<void> (*action)(QPointer<QWidget>, Invoice));
    static QCoro::Task<void> runGuarded(QPointer<InvoiceScreen> self, qint64 id,
                                        std::function<QCoro::Task<void>()> action);
    // The numbers more than one bill carries, marked on their cards.
    void refreshPhotos();
    QImage photoOf(const Invoice &invoice, int edge);

    RecordListModel<Invoice> *m_model = nullptr;
    CardListView *m_view = nullptr;
    InvoiceCardDelegate *m_delegate = nullptr;
    QString _selectedStatus = QStringLiteral("all");
    QString m_sortBy = QStringLiteral("date_newest");
    QSet<qint64> _selectedIds;
    QSet<qint64> m_processing;
    int m_columns = -1;
    bool m_wide = false;
    // The loaded rows follow the holder's changes once per turn of the event loop.
    QueuedCall m_refreshCall{this, [this] { m_model->refresh(); }};
    // First customer by phone and by name, for the avatars.
    QHash<QString, int> m_photoByPhone;
    QHash<QString, int> m_photoByName;
    QList<QPair<std::optional<QString>, std::optional<QString>>> m_photos; // local path, URL
    bool m_photosStale = true;
    // The stored bills changed since the repeated numbers were read.

    QWidget *m_header = nullptr;
    SearchField *m_search = nullptr;
    ChipGroup *m_chips = nullptr;
    QToolButton *m_sortButton = nullptr;
    QMenu *m_sortMenu = nullptr;
    QToolButton *m_selectAll = nullptr;
    QToolButton *m_delete = nullptr;
    QToolButton *m_reload = nullptr;
};
