#pragma once

#include "widgets/record_list_model.h"

#include <QMenu>
#include <QPointer>
#include "models/customer.h"
#include "models/shop_profile.h"
#include "models/transaction_entry.h"
#include "screens/khata/ledger_rows.h"
#include "services/billing/khata_figures.h"
#include "services/storage/database_helper.h"
#include "widgets/page_scaffold.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QHash>
#include <QPointer>
#include <optional>

class AppAvatar;
class AppProviders;
class CustomerProvider;
class ProfileProvider;
class QAbstractButton;
class QComboBox;
class QLabel;
class CardListView;
class QToolButton;
class TransactionProvider;

// The khata ledger of one customer: the entries of a period, narrowed by type and sorted, the
// balance with its two totals, quick actions (statement, reminder image, SMS, options) and the
// entry sheet. It reads from the database what its rows need to be laid out, the entries of the
// rows near the screen and the period's sums, and reloads after its own writes and a sync.
class CustomerKhataDetailScreen : public PageScaffold {
    Q_OBJECT
public:
    using Model = LedgerRows;
    // The sort drop-down's items, in order: the orders storage reads the ledger in.
    using DetailSort = DatabaseHelper::LedgerOrder;

    explicit CustomerKhataDetailScreen(const Customer &customer, QWidget *parent = nullptr);
    ~CustomerKhataDetailScreen() override;

    // ---- State ----
    const Customer &customer() const { return _customer; }
    Khata::Period period() const { return _period; }
    const std::optional<Khata::Range> &customRange() const { return _customRange; }
    const QString &typeFilter() const { return _typeFilter; }
    DetailSort sort() const { return _sort; }
    bool gridLayout() const { return m_grid; }

    // The sums over every stored entry of the customer as last loaded, whatever period and type
    // are shown: what the balance card and receipts state.
    const Khata::Totals &wholeTotals() const { return m_whole; }
    std::optional<QDateTime> _from() const;
    std::optional<QDateTime> _to() const;

    // ---- Views, for tests ----
    // The shown entries as painted rows.
    Model *model() const { return m_model; }
    CardListView *listView() const { return m_view; }
    // What a row shows: title, date and time, note (empty without one), amount.
    static QStringList rowTexts(const TransactionEntry &entry);
    // The menu of a row while it is open ("receipt", "edit", "delete").
    QMenu *rowMenu() const { return m_menu; }
    // Buttons by their text or tooltip: "Call Customer", "Edit Customer", "New Entry",
    // "Add First Entry", "Download Statement", "Share Reminder Image", "Send SMS Reminder",
    // "Filter & Sort Options", "List", "Grid".
    QAbstractButton *button(const QString &name) const;
    // "balance", "balanceText", "given", "got", "periodFigures", "count", "name", "phone"
    QLabel *label(const QString &name) const;

    // ---- Operations ----
    void _load();
    void _scrollToBottom();
    void setPeriod(Khata::Period period);
    void setTypeFilter(const QString &type);
    void setSort(DetailSort sort);
    QCoro::Task<void> _pickRange();
    QCoro::Task<void> _openOptions();
    QCoro::Task<void> _addEdit(std::optional<TransactionEntry> editing);
    QCoro::Task<void> _confirmDelete(TransactionEntry entry);
    void _delete(qint64 id);
    void _callCustomer();
    void _smsCustomer(double balance);
    QCoro::Task<void> _shareKhataReminderImageWhatsApp(double balance);
    QCoro::Task<void> _shareKhataStatementWhatsApp(QList<TransactionEntry> entries);
    QCoro::Task<void> _editCustomer();
    QCoro::Task<void> _showTransactionReceipt(TransactionEntry entry);
    QString _normalizedPhone() const { return Khata::normalizedPhone(_customer.phone); }

    // The period drop-down's items, in order, and the custom item's text.
    static QStringList periodLabels(const std::optional<Khata::Range> &range);
    static QStringList sortLabels();

signals:
    // After every load of the period (tests wait on it); a type or an order chosen reads the
    // rows again without one.
    void loaded();

private:
    void buildPage();
    QWidget *buildLeftPane();
    QWidget *buildRightPane();
    void refreshHeader();
    void redraw();
    // A period or a type narrows the list to less than every entry.
    bool narrowed() const { return _period != Khata::Period::all || _typeFilter != QLatin1String("all"); }
    // Reads the number and the sums of the entries of the period, type and order in force and
    // shows their rows; false (the rows shown staying) when they cannot be read.
    bool readRows();
    // Reads every entry of the period as the statement lists them, then shares it.
    void downloadStatement();
    void openRowMenu(int row, const QRect &at);
    // Launches a tel: or sms: link; without a handler the text goes to the clipboard instead.
    void launchOrCopy(const QUrl &url, const QString &copyText, const QString &what);
    // Asks for a complete shop profile; false (after the dialog) when it is not.
    QCoro::Task<bool> ensureProfileComplete();
    QCoro::Task<void> pickRangeFrom(QPointer<QComboBox> box);
    // All the customer owes over every stored entry (what reminders ask for); none, after
    // saying "<failure>: <error>", when it cannot be read.
    std::optional<double> wholeBalance(const QString &failure);
    // Stores the entry, then the popup and a reload; a failure is said with "Retry".
    QCoro::Task<void> saveEntry(TransactionEntry entry, bool update);

    Customer _customer;
    Khata::Totals m_whole;
    Khata::Period _period = Khata::Period::all;
    std::optional<Khata::Range> _customRange;
    QString _typeFilter = QStringLiteral("all");
    DetailSort _sort = DetailSort::dateAsc;
    bool m_grid = true;
    quint64 m_loadSerial = 0;

    QPointer<TransactionProvider> m_transactions;
    QPointer<ProfileProvider> m_profile;
    QPointer<AppProviders> m_tree;

    AppAvatar *m_avatar = nullptr;
    QHash<QString, QAbstractButton *> m_buttons;
    QHash<QString, QLabel *> m_labels;
    QFrame *m_summary = nullptr;
    QLabel *m_wallet = nullptr;
    CardListView *m_view = nullptr;
    // The entries of the rows near the screen are read a page at a time.
    Model *m_model = nullptr;
    // The number and sums of the shown entries.
    DatabaseHelper::LedgerFigures m_figures;
    QPointer<QMenu> m_menu;
    QWidget *m_empty = nullptr;
};
