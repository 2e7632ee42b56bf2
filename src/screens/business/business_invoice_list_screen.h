#pragma once

#include "models/invoice_template.h"
#include "widgets/page_scaffold.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QList>
#include <QPointer>

class BusinessInvoiceProvider;
class CustomerProvider;
class QLabel;
class QPushButton;
class QToolButton;
class SearchField;

// One saved business invoice on the list: number, grand total, customer, date and chips.
class BusinessInvoiceCard : public QFrame {
    Q_OBJECT
public:
    BusinessInvoiceCard(const InvoiceTemplate &invoice, bool selectionMode, bool selected, QWidget *parent = nullptr);
    qint64 invoiceId() const { return m_id; }
    QToolButton *menuButton() const { return m_menu; }
    QStringList chipTexts() const { return m_chips; }

signals:
    void tapped();
    void longPressed();
    void menuChosen(const QString &entry); // "Preview", "Edit", "Delete"

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    qint64 m_id = -1;
    QToolButton *m_menu = nullptr;
    QStringList m_chips;
    qint64 m_pressedAt = -1;
};

// The account's saved GST business invoices as cards, with search, payment-mode and type
// filters, six sort orders, preview, edit and single or bulk deletion.
class BusinessInvoiceListScreen : public PageScaffold {
    Q_OBJECT
public:
    // Filter values of the sheet; the payment modes are those the form offers.
    static QStringList paymentModeFilters();
    static QStringList invoiceTypeFilters();
    static QStringList sortLabels();

    explicit BusinessInvoiceListScreen(QWidget *parent = nullptr);

    const QList<qint64> &selectedIds() const { return m_selected; }
    QList<BusinessInvoiceCard *> cards() const { return m_cards; }
    BusinessInvoiceCard *card(qint64 id) const;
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
    // Selects every invoice shown, or clears the selection when all of them are selected.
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
    void rebuild();
    QWidget *_buildSearchAndFilter();

    QPointer<BusinessInvoiceProvider> m_provider;
    QPointer<CustomerProvider> m_customers;
    QList<qint64> m_selected;
    bool m_opened = false;

    SearchField *m_search = nullptr;
    QPushButton *m_sortChip = nullptr;
    QPushButton *m_filterChip = nullptr;
    QToolButton *m_reset = nullptr;
    QToolButton *m_selectAll = nullptr;
    QToolButton *m_deleteSelected = nullptr;
    QWidget *m_listHost = nullptr;
    QLabel *m_empty = nullptr;
    QList<BusinessInvoiceCard *> m_cards;
};
