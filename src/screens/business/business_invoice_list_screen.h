#pragma once

#include "models/invoice_template.h"
#include "platform/queued_call.h"
#include "services/storage/database_helper.h"
#include "widgets/page_scaffold.h"
#include "widgets/record_list_model.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QMenu>
#include <QPointer>

class BusinessInvoiceProvider;
class CardListView;
class CustomerProvider;
class QLabel;
class QPushButton;
class QToolButton;
class SearchField;

// The account's saved GST business invoices as cards, with search, payment-mode and type
// filters, six sort orders, preview, edit and single or bulk deletion. The cards are painted
// over a model that reads the stored invoices a page at a time under the holder's criteria and
// keeps the records of the rows near the screen.
class BusinessInvoiceListScreen : public PageScaffold {
    Q_OBJECT
public:
    using Card = DatabaseHelper::BusinessInvoiceCard;
    using Model = RecordListModel<Card>;

    // Filter values of the sheet; the payment modes are those the form offers.
    static QStringList paymentModeFilters();
    static QStringList invoiceTypeFilters();
    static QStringList sortLabels();

    explicit BusinessInvoiceListScreen(QWidget *parent = nullptr);

    // The chips of a card: payment mode (or "N/A"), "<n> Items" and the invoice type.
    static QStringList chipTexts(const Card &card);
    // The number on a card: "#001", marked when another invoice carries it too.
    QString cardNumber(const InvoiceTemplate &invoice) const;
    bool isDuplicateNumber(const QString &number) const;

    const QList<qint64> &selectedIds() const { return m_selected; }
    bool isSelected(qint64 id) const { return m_selected.contains(id); }
    Model *model() const { return m_model; }
    CardListView *listView() const { return m_list; }
    // The menu of a card while it is open ("Preview", "Edit", "Delete").
    QMenu *cardMenu() const { return m_menu; }
    QLabel *emptyLabel() const { return m_empty; }
    SearchField *searchField() const { return m_search; }
    QPushButton *sortChip() const { return m_sortChip; }
    QPushButton *filterChip() const { return m_filterChip; }
    QToolButton *resetButton() const { return m_reset; }
    QToolButton *selectAllButton() const { return m_selectAll; }
    QToolButton *deleteSelectedButton() const { return m_deleteSelected; }

    void toggleSelect(qint64 id);
    void addToSelection(qint64 id);
    void clearSelection();
    // Selects every invoice the search and filters show (loaded or not), or clears the
    // selection when all of them are selected.
    void selectAllShown();
    QCoro::Task<void> _createNew();
    QCoro::Task<void> _edit(InvoiceTemplate invoice);
    void _showPreview(const InvoiceTemplate &invoice);
    QCoro::Task<void> _confirmDelete(InvoiceTemplate invoice);
    QCoro::Task<void> _confirmDeleteSelected();
    QCoro::Task<void> _showFilterDialog();
    QCoro::Task<void> _showSortDialog();
    void resetFilters();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refreshChrome();
    // The invoice as stored, for the preview and the form; said to the user when it is gone.
    std::optional<InvoiceTemplate> storedInvoice(qint64 id);
    DatabaseHelper::BusinessInvoiceQuery currentQuery() const;
    QList<qint64> shownIds() const;
    bool allSelected(const QList<qint64> &ids) const;
    void onCriteriaOrRecordsChanged();
    void onTapped(int row);
    void openCardMenu(int row, const QRect &at);
    QWidget *_buildSearchAndFilter();

    QPointer<BusinessInvoiceProvider> m_provider;
    QPointer<CustomerProvider> m_customers;
    QList<qint64> m_selected;
    // Numbers more than one invoice carries (numbered on two devices while apart).
    bool m_opened = false;

    SearchField *m_search = nullptr;
    QPushButton *m_sortChip = nullptr;
    QPushButton *m_filterChip = nullptr;
    QToolButton *m_reset = nullptr;
    QToolButton *m_selectAll = nullptr;
    QToolButton *m_deleteSelected = nullptr;
    CardListView *m_list = nullptr;
    QLabel *m_empty = nullptr;
    Model *m_model = nullptr;
    // The criteria of the rows loaded.
    DatabaseHelper::BusinessInvoiceQuery m_readQuery;
    QPointer<QMenu> m_menu;
    // Several changes in one turn of the event loop read the list once.
    QueuedCall m_refreshCall{this, [this] { onCriteriaOrRecordsChanged(); }};
};
