/*
 * Declares the estimate form and the card for one of its lines. A card owns the input widgets of
 * its line and reports edits and removal by signal; the form keeps the items, works out the totals
 * and writes them back into the card. Callers build the form with an estimate to edit, or with
 * none to start a new one. The accessors expose state and widgets for reading, while changes go
 * through the same methods the buttons use, so lists, labels and figures stay in step.
 */
#pragma once

#include "models/customer.h"
#include "models/estimate.h"
#include "models/item.h"
#include "services/billing/estimate_totals.h"
#include "widgets/page_scaffold.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <functional>
#include <optional>

class EstimateProvider;
class ProfileProvider;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class SectionCard;
class TextField;
class UnitCombo;

// One line of the estimate form: description, quantity, unit, price and the live line total.
// GST rate and HSN/SAC are carried from the record but never shown.
class EstimateLineCard : public QFrame {
    Q_OBJECT
public:
    explicit EstimateLineCard(const EstimateItem &line, QWidget *parent = nullptr);
    void setNumber(int number);
    // The current field contents with quantity and price normalised; the input from which the form
    // rebuilds its item.
    EstimateTotals::LineTexts texts() const;
    void showTotal(double total);

    // The widgets are public because the form adds quantity and price to its validation directly.
    // They belong to the card and are deleted with it.
    TextField *description;
    TextField *quantity;
    TextField *price;
    UnitCombo *unit;
    QLabel *total;
    QToolButton *removeButton;
    // The values the card was built from. Typing does not update them; the live line is the entry
    // at the same index in the form's items().
    EstimateItem line;
    QString gstRate;
    QString hsnSac;

signals:
    // Sent for a change of description, quantity, price, unit or custom unit. The form answers
    // with a full recalculation.
    void edited();
    void removeRequested();

private:
    QLabel *m_number;
};

// Writes a new estimate or edits a stored one: dates, customer, free or catalogue lines, one
// discount and one tax rate over the whole estimate, notes. Pops with no value.
class EstimateFormScreen : public PageScaffold {
    Q_OBJECT
public:
    // The customer and item lists in pick mode; tests put their own in.
    struct Pickers {
        // Gives no value when the pick is cancelled. An empty function is allowed and disables the
        // matching button.
        std::function<QCoro::Task<std::optional<Customer>>(QWidget *context)> pickCustomer;
        std::function<QCoro::Task<std::optional<QList<Item>>>(QWidget *context)> pickItems;
    };
    // Applies to the whole process. Call it before building a form, since the buttons' enabled
    // state is set during construction.
    static void setPickers(Pickers pickers);
    static const Pickers &pickers();

    static const QStringList &units();

    explicit EstimateFormScreen(std::optional<Estimate> estimate = std::nullopt, QWidget *parent = nullptr);

    // Turns false after a successful saveAndAddMore, when the form goes on as a new estimate.
    bool isEditing() const { return m_estimate.has_value(); }
    // Holds the lines as of the last recalculation, blank ones included.
    const QList<EstimateItem> &items() const { return _items; }
    QList<EstimateLineCard *> lineCards() const { return m_cards; }
    const EstimateTotals::Figures &figures() const { return m_figures; }
    const QString &discountType() const { return _discountType; }
    const std::optional<QDateTime> &date() const { return _date; }
    const std::optional<QDateTime> &expiryDate() const { return _expiryDate; }
    bool isSaving() const { return _isSaving; }
    bool showsCustomerDetails() const { return _showCustomerDetails; }

    // "customerName", "phone", "address", "notes", "taxRate", "discount", "date", "expiryDate".
    TextField *field(const QString &name) const;
    // Lets callers pass a plain literal; the lookup itself is done by the QString overload.
    TextField *field(const char *name) const { return field(QString::fromLatin1(name)); }
    QComboBox *discountTypeCombo() const { return m_discountCombo; }
    QLabel *subtotalLabel() const { return m_subtotalLabel; }
    QLabel *taxAmountLabel() const { return m_taxLabel; }
    QLabel *totalLabel() const { return m_totalLabel; }
    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *saveAndAddMoreButton() const { return m_saveMoreButton; }
    QPushButton *addItemButton() const { return m_addItemButton; }
    QPushButton *selectItemsButton() const { return m_selectItemsButton; }
    QPushButton *selectCustomerButton() const { return m_selectCustomerButton; }
    QToolButton *pickContactButton() const { return m_pickContactButton; }
    QPushButton *customerToggle() const { return m_toggleCustomer; }

    QString dateDisplay() const;
    QString expiryDateDisplay() const;

    void addEmptyItem();
    // An index out of range is ignored. The last remaining line can be removed as well, which
    // leaves the form without lines.
    void removeLine(int index);
    // Appends catalogue items as lines and says how many.
    void appendItems(const QList<Item> &picked);
    void applyCustomer(const Customer &customer);
    // Stores the estimate; true when it was stored.
    bool saveEstimate(bool showSuccessMessageOnly = false);
    void saveAndAddMore();

    // Opens the date pickers (tests).
    QCoro::Task<> pickDate(bool expiry);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildDetailsCard();
    void buildCustomerCard();
    void buildItemsCard();
    void buildTotalsCard();
    void loadEstimateData();
    void addControllersForItem(const EstimateItem &line);
    void updateTotals();
    void refreshDiscountField();
    void setSaving(bool on);
    QCoro::Task<> selectCustomer();
    QCoro::Task<> pickContact();
    QCoro::Task<> selectItemsFromList();

    // Set while a stored estimate is being edited; it decides between update and add on saving.
    std::optional<Estimate> m_estimate;
    // Borrowed from the provider tree and never deleted here; null when there is no tree.
    EstimateProvider *m_estimates = nullptr;
    ProfileProvider *m_profile = nullptr;

    // Runs parallel to m_cards: entry i belongs to card i. Change both together, and call
    // updateTotals only when their sizes match.
    QList<EstimateItem> _items;
    QList<EstimateLineCard *> m_cards;
    // Empty means "not set", for which display and saving put in the current time.
    std::optional<QDateTime> _date;
    std::optional<QDateTime> _expiryDate;
    QString _clientGst;
    // One of "none", "percentage" or "fixed" when chosen on the form; a loaded estimate brings its
    // own value.
    QString _discountType = QStringLiteral("none");
    // The result of the last updateTotals, which saveEstimate copies into the record.
    EstimateTotals::Figures m_figures;
    bool _isSaving = false;
    bool _showCustomerDetails = true;

    // The widget pointers start as null and are set by the build methods. updateTotals relies on
    // this to tell a form that is still being built.
    TextField *m_date = nullptr;
    TextField *m_expiry = nullptr;
    TextField *m_name = nullptr;
    TextField *m_phone = nullptr;
    TextField *m_address = nullptr;
    QWidget *m_customerFields = nullptr;
    TextField *m_notes = nullptr;
    TextField *m_taxRate = nullptr;
    TextField *m_discount = nullptr;
    QComboBox *m_discountCombo = nullptr;
    QLabel *m_subtotalLabel = nullptr;
    QLabel *m_taxLabel = nullptr;
    QLabel *m_totalLabel = nullptr;
    QVBoxLayout *m_linesColumn = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_saveMoreButton = nullptr;
    QPushButton *m_addItemButton = nullptr;
    QPushButton *m_selectItemsButton = nullptr;
    QPushButton *m_selectCustomerButton = nullptr;
    QToolButton *m_pickContactButton = nullptr;
    QPushButton *m_toggleCustomer = nullptr;
};
