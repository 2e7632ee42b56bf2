#pragma once

#include "models/customer.h"
#include "services/billing/khata_figures.h"
#include "services/storage/database_helper.h"
#include "widgets/page_scaffold.h"
#include "widgets/record_list_model.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QHash>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <optional>

class CustomerProvider;
class ProfileProvider;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class CardListView;
class QPushButton;
class QTimer;
class QToolButton;
class SearchField;
class TransactionProvider;

// The selection sheet of "Add to Khata": customers not in the khata, searchable, checked one
// by one, added with "Add Selected (<n>)".
class KhataSelectSheet : public QFrame {
    Q_OBJECT
public:
    explicit KhataSelectSheet(QList<Customer> candidates, QWidget *parent = nullptr);
    SearchField *search() const { return m_search; }
    QPushButton *addButton() const { return m_add; }
    QAbstractButton *closeButton() const { return m_close; }
    // The rows shown now, by customer id.
    QStringList shownIds() const;
    QCheckBox *rowCheck(const QString &id) const;
    const QStringList &chosen() const { return m_chosen; }
    void setChosen(const QString &id, bool on);
    // The sheet's height over the window (the overlay sizes it by its hint).
    void setSheetHeight(int height) { m_height = height; }
    QSize sizeHint() const override { return m_height > 0 ? QSize(640, m_height) : QFrame::sizeHint(); }

signals:
    void addRequested(const QStringList &ids);
    void closeRequested();

private:
    void rebuild();

    QList<Customer> m_candidates;
    QStringList m_chosen;
    SearchField *m_search;
    QWidget *m_list;
    QPushButton *m_add;
    QAbstractButton *m_close;
    QHash<QString, QCheckBox *> m_checks;
    int m_height = 0;
};

// The khata: every customer in it with the balance of a chosen period, three summary cards,
// search, six orders, list or grid, selection with deletion, and the ways to add customers.
class KhataScreen : public PageScaffold {
    Q_OBJECT
public:
    using Model = RecordListModel<Customer>;
    enum class KhataSort { dateDesc, dateAsc, nameAsc, nameDesc, balanceDesc, balanceAsc };

    explicit KhataScreen(QWidget *parent = nullptr);
    ~KhataScreen() override;

    // ---- State ----
    Khata::Period period() const { return _period; }
    const std::optional<Khata::Range> &customRange() const { return _customRange; }
    KhataSort sort() const { return _sort; }
    bool compactView() const { return _compactView; }
    const QStringList &selectedIds() const { return _selectedIds; }
    bool isSelectionMode() const { return !_selectedIds.isEmpty(); }
    std::optional<QDateTime> _from() const;
    std::optional<QDateTime> _to() const;

    // ---- What the last redraw derived ----
    // The visible customers in their order, by id and by name.
    QStringList visibleIds() const;
    QStringList visibleNames() const;
    // What the customer owes over every entry, whatever the period.
    double balanceOf(const QString &customerId) const { return m_whole.value(customerId).balance(); }
    std::optional<QDateTime> lastActivityOf(const QString &customerId) const;
    // The period's own sums, over every entry dated within it.
    const Khata::Totals &totals() const { return m_totals; }

    // ---- Views, for tests ----
    // The painted cards: the visible customers a page at a time.
    Model *model() const { return m_model; }
    CardListView *listView() const { return m_list; }
    int rowOf(const QString &name) const;
    // What a card shows: name, phone (or type), "Last activity: ..." (grid only, else empty),
    // the balance amount and its label.
    QStringList cardTexts(int row) const;
    // The menu of a card while it is open, and whose it is.
    QMenu *cardMenu() const { return m_menu; }
    QString menuOpenFor() const { return m_menuFor; }
    SearchField *searchField() const { return m_search; }
    QComboBox *periodCombo() const { return m_periodCombo; }
    QMenu *sortMenu() const { return m_sortMenu; }
    QMenu *layoutMenu() const { return m_layoutMenu; }
    // "Add to Khata", "Delete Selected", "Clear Selection", "Select All".
    QAbstractButton *button(const QString &name) const { return m_buttons.value(name); }
    // "Total Given", "Total Received", "Net Balance" amounts, "Net caption".
    QLabel *label(const QString &name) const { return m_labels.value(name); }
    static QStringList sortLabels();
    static QStringList periodLabels(const std::optional<Khata::Range> &range);

    // ---- Operations ----
    void redraw();
    void setPeriod(Khata::Period period);
    QCoro::Task<void> _pickRange();
    void setSort(KhataSort sort);
    void setCompactView(bool compact);
    void toggleSelected(const QString &id);
    void setSelected(const QString &id, bool on);
    void selectAll();
    void clearSelection();
    void openLedger(const Customer &customer);
    // The reminder image of all the customer owes, whatever period is shown.
    QCoro::Task<void> _reminder(Customer customer);
    QCoro::Task<void> _deleteOne(Customer customer);
    QCoro::Task<void> _deleteSelected();
    QCoro::Task<void> _openAddCustomerAction();
    QCoro::Task<void> _selectCustomerDialog();
    QCoro::Task<void> _openCustomerDialog(std::optional<Customer> editing);

signals:
    void redrawn();

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    void buildPage();
    QWidget *buildFilterPanel();
    QWidget *buildSummary();
    void refreshAppBar();
    // The period's figures, read again when the entries or the period changed.
    void derivePeriod();
    // Each khata customer's date key (last activity in the period, else added, else created).
    void deriveDateKeys();
    void placeCards();
    void onTapped(int row);
    void openCardMenu(int row, const QRect &at);
    // Every customer of the account as stored, favourites first, then by name.
    QList<Customer> storedCustomers() const;
    // The visible customers from `offset`, read whole.
    QList<Customer> visiblePage(int offset, int limit) const;
    // Changes when anything was written to the database (empty when it cannot be read).
    QString writtenSignature() const;

    Khata::Period _period = Khata::Period::all;
    std::optional<Khata::Range> _customRange;
    KhataSort _sort = KhataSort::dateDesc;
    bool _compactView = false;
    QStringList _selectedIds;

    QPointer<TransactionProvider> m_transactions;
    QPointer<CustomerProvider> m_customers;
    QPointer<ProfileProvider> m_profile;

    // The khata's customers as the list searches and orders them; whole records are read a
    // page at a time.
    std::optional<QList<DatabaseHelper::KhataCustomerKey>> m_khataCustomers;
    // Their names in lower case, for the search, and their date keys, for the date orders.
    QStringList m_khataNames;
    QList<qint64> m_dateKeys;
    // Positions in m_khataCustomers, in the order shown.
    QList<qsizetype> m_visible;
    bool m_figuresStale = true;
    bool m_customersChecked = true;
    QString m_customersRead;
    // What the summary and the layout button were last drawn with.
    QColor m_netColour;
    int m_layoutIconCompact = -1;
    QHash<QString, DatabaseHelper::KhataFigures> m_figures;
    Khata::Totals m_totals;
    // The same over every entry: the balances cards and the net state.
    QHash<QString, DatabaseHelper::KhataFigures> m_whole;
    Khata::Totals m_wholeTotals;

    SearchField *m_search = nullptr;
    QComboBox *m_periodCombo = nullptr;
    QToolButton *m_sortButton = nullptr;
    QToolButton *m_layoutButton = nullptr;
    QMenu *m_sortMenu = nullptr;
    QMenu *m_layoutMenu = nullptr;
    QHash<QString, QAbstractButton *> m_buttons;
    QHash<QString, QLabel *> m_labels;
    QLabel *m_netIcon = nullptr;
    QFrame *m_selectionDivider = nullptr;
    QWidget *m_empty = nullptr;
    CardListView *m_list = nullptr;
    Model *m_model = nullptr;
    QPointer<QMenu> m_menu;
    QString m_menuFor;
};
