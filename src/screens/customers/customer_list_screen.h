#pragma once

#include "models/customer.h"
#include "platform/queued_call.h"
#include "widgets/page_scaffold.h"
#include "widgets/press_card.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <optional>

class AppAvatar;
class CustomerProvider;
class ListEmptyState;
class QCheckBox;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;
class SearchField;

enum class CustomerSort { nameAsc, nameDesc };

// One customer on the list: avatar (or a checkbox while selecting), name, kind, number,
// phone and address; in list mode a favourite heart and an Edit/Delete menu.
class CustomerCard : public PressCard {
    Q_OBJECT
public:
    CustomerCard(const Customer &customer, bool listMode, QWidget *parent = nullptr);
    const Customer &customer() const { return m_customer; }
    QLabel *phoneLabel() const { return m_phone; }
    QLabel *registrationLabel() const { return m_registration; }
    QToolButton *heartButton() const { return m_heart; }
    QToolButton *moreButton() const { return m_more; }
    QMenu *moreMenu() const { return m_menu; }
    QCheckBox *checkBox() const { return m_check; }
    AppAvatar *avatar() const { return m_avatar; }
    // The phone line as shown: "+91 " before a number that does not already carry it.
    static QString phoneText(const QString &phone);

    void setSelection(bool selectionMode, bool selected);
    void setCompact(bool compact);

signals:
    void favoriteToggled();
    void editRequested();
    void deleteRequested();
    void checkToggled(bool checked);

private:
    Customer m_customer;
    bool m_listMode;
    AppAvatar *m_avatar = nullptr;
    QCheckBox *m_check = nullptr;
    QLabel *m_phone = nullptr;
    QLabel *m_registration = nullptr;
    QToolButton *m_heart = nullptr;
    QToolButton *m_more = nullptr;
    QMenu *m_menu = nullptr;
};

// The shop's customers, page by page, with search, favourites, editing and deleting.
// Opened with selectMode it is the customer picker: a tap answers that customer.
//
// Other screens pick a customer with
//     std::optional<Customer> c = co_await CustomerListScreen::pickCustomer(this);
// which pushes the picker on the caller's navigator and completes with the tapped customer
// exactly as stored (phone without "+91", registrationNo, student fields, photo path), or
// none when the picker was left with the back button.
class CustomerListScreen : public PageScaffold {
    Q_OBJECT
public:
    explicit CustomerListScreen(bool selectMode = false, QWidget *parent = nullptr);
    ~CustomerListScreen() override;

    static QCoro::Task<std::optional<Customer>> pickCustomer(QWidget *context);
    // The customer a picker's answer holds (none for an empty answer).
    static std::optional<Customer> customerFromAnswer(const QVariant &answer);

    static QString sortLabel(CustomerSort sort);

    // ---- State, for tests ----
    bool selectMode() const { return m_selectMode; }
    bool isSelectionMode() const { return !m_selectMode && !_selectedIds.isEmpty(); }
    const QStringList &selectedIds() const { return _selectedIds; }
    CustomerSort sort() const { return _sort; }
    bool isCompact() const { return _compact; }
    const QString &searchText() const { return _searchText; }
    QList<CustomerCard *> cards() const;
    CustomerCard *card(const QString &id) const;
    SearchField *searchField() const { return m_search; }
    QToolButton *sortButton() const { return m_sortButton; }
    QToolButton *layoutButton() const { return m_layoutButton; }
    QToolButton *deleteSelectedButton() const { return m_deleteSelected; }
    QToolButton *clearSelectionButton() const { return m_clearSelection; }
    // The progress indicator under the cards while more pages exist.
    QWidget *moreIndicator() const { return m_more; }
    // The empty state's texts (empty while cards are shown).
    QStringList emptyTexts() const;

    // ---- Operations ----
    void setSort(CustomerSort sort);
    void setCompact(bool compact);
    void toggleSelection(const QString &id);
    void clearSelection();
    QCoro::Task<void> deleteOne(Customer customer);
    QCoro::Task<void> deleteSelected();
    QCoro::Task<void> openCustomerDialog(std::optional<Customer> editing);
    // The paging rule, asked on every scroll change.
    void _onScroll();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void applyCriteria();
    void buildToolRow();
    void scheduleRebuild();
    void rebuild();
    void refreshBar();
    void onCardTapped(const Customer &customer);

    bool m_selectMode;
    QPointer<CustomerProvider> m_provider;
    QStringList _selectedIds; // insertion order
    QString _searchText;
    bool _compact = false;
    CustomerSort _sort = CustomerSort::nameAsc;
    bool m_firstShown = false;
    QueuedCall m_rebuildCall{this, [this] { rebuild(); }};

    SearchField *m_search = nullptr;
    QToolButton *m_sortButton = nullptr;
    QToolButton *m_layoutButton = nullptr;
    QToolButton *m_deleteSelected = nullptr;
    QToolButton *m_clearSelection = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_cardsHost = nullptr;
    QWidget *m_more = nullptr;
    ListEmptyState *m_empty = nullptr;
    QList<QPointer<CustomerCard>> m_cards;
};
