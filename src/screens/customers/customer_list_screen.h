#pragma once

#include "models/customer.h"
#include "platform/queued_call.h"
#include "widgets/card_list_view.h"
#include "widgets/list_scaffold.h"
#include "widgets/record_list_model.h"

#include <QCoro/QCoroTask>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <optional>

class CustomerListScreen;
class CustomerProvider;
class QToolButton;

enum class CustomerSort { nameAsc, nameDesc };

// The card of one customer: avatar (or a check box while selecting), name, kind, number,
// phone and address; in list mode a favourite heart ("favorite") and a menu button ("more").
class CustomerCardDelegate : public CardDelegate {
    Q_OBJECT
public:
    explicit CustomerCardDelegate(const CustomerListScreen *screen);

    // The phone line as shown: "+91 " once before a ten-digit number (Phone::printed).
    static QString phoneText(const QString &phone);
    // "#" and the registration number, or "" when there is none.
    static QString registrationText(const Customer &customer);

    int cardHeight(const QModelIndex &index, int width) const override;
    int cardForm() const override;
    void paintCard(QPainter *painter, const QRect &card, const QModelIndex &index, bool hovered) const override;
    QString zoneAt(const QRect &card, const QModelIndex &index, const QPoint &pos) const override;
    QRect zoneRect(const QRect &card, const QModelIndex &index, const QString &zone) const override;

private:
    struct Geometry {
        QRect lead;
        QRect texts;
        QRect heart;
        QRect more;
    };
    Geometry geometry(const QRect &card) const;
    int textsHeight(const Customer &customer, int width) const;

    const CustomerListScreen *m_screen;
    int m_nameHeight;
    int m_chipHeight;
    int m_phoneHeight;
};

// The shop's customers, page by page, with search, favourites, editing and deleting.
// Opened with selectMode it is the customer picker: a tap answers that customer.
//
// Other screens pick a customer with
//     std::optional<Customer> c = co_await CustomerListScreen::pickCustomer(this);
// which pushes the picker on the caller's navigator and completes with the tapped customer
// exactly as stored (phone without "+91", registrationNo, student fields, photo path), or
// none when the picker was left with the back button.
//
// The list reads its own pages with its own search and order; customers changed anywhere
// change in place, a customer added shows at the top until the next reload.
class CustomerListScreen : public ListScaffold {
    Q_OBJECT
public:
    static constexpr int kPageSize = 20;

    explicit CustomerListScreen(bool selectMode = false, QWidget *parent = nullptr);
    ~CustomerListScreen() override;

    static QCoro::Task<std::optional<Customer>> pickCustomer(QWidget *context);
    // The customer a picker's answer holds (none for an empty answer).
    static std::optional<Customer> customerFromAnswer(const QVariant &answer);

    static QString sortLabel(CustomerSort sort);

    // ---- State, for tests ----
    CustomerSort sort() const { return _sort; }
    bool isCompact() const { return _compact; }
    RecordListModel<Customer> *model() const { return m_model; }
    // The row of a loaded customer, -1 when not loaded.
    int rowOf(const QString &id) const { return m_model->rowOf(id); }
    QToolButton *layoutButton() const { return m_layoutButton; }
    QToolButton *deleteSelectedButton() const { return m_deleteSelected; }
    QToolButton *clearSelectionButton() const { return m_clearSelection; }
    // The Edit/Delete menu of the card whose menu button was clicked last (null when none).
    QMenu *cardMenu() const { return m_cardMenu; }

    // ---- Operations ----
    void setSort(CustomerSort sort);
    void setCompact(bool compact);
    void toggleSelection(const QString &id);
    QCoro::Task<void> deleteOne(Customer customer);
    QCoro::Task<void> deleteSelected();
    QCoro::Task<void> openCustomerDialog(std::optional<Customer> editing);

protected:
    void addTools(QHBoxLayout *row) override;
    QString idAt(const QModelIndex &index) const override;
    void onTapped(const QModelIndex &index) override;
    void refreshBar() override;

private:
    QList<Customer> fetchPage(bool first, int limit);
    void refreshList();
    void onZone(const QModelIndex &index, const QString &zone, const QRect &at);
    void onAdded(const Customer &customer);

    QPointer<CustomerProvider> m_provider;
    bool _compact = false;
    CustomerSort _sort = CustomerSort::nameAsc;
    // Where the next page starts: the order's key of the last row read.
    QVariantList m_cursor;
    // A refresh asked for: the held rows again in place, or (after a sync) the whole span.
    bool m_fullRefresh = false;
    QueuedCall m_refreshCall{this, [this] { refreshList(); }};

    RecordListModel<Customer> *m_model = nullptr;
    QToolButton *m_layoutButton = nullptr;
    QToolButton *m_deleteSelected = nullptr;
    QToolButton *m_clearSelection = nullptr;
    QPointer<QMenu> m_cardMenu;
};
