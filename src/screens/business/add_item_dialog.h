#pragma once

#include "models/invoice_template.h"
#include "models/item.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QPushButton;
class QToolButton;
class TextField;

// The "Add New Item" dialog of the business invoice form: one typed line, optionally filled
// from the item catalogue. "Add Item" hands the line to onAdd once and closes.
class AddItemDialog : public QWidget {
    Q_OBJECT
public:
    using OnAdd = std::function<void(const invoice_template::InvoiceItem &)>;
    // The catalogue picker: the chosen items, none when closed without a choice.
    using PickItems = std::function<QCoro::Task<std::optional<QList<Item>>>(QWidget *context)>;

    AddItemDialog(OnAdd onAdd, PickItems pickItems, QWidget *parent = nullptr);

    // Opens the dialog over the window of `context`; completes when it closes.
    static QCoro::Task<void> open(QWidget *context, OnAdd onAdd, PickItems pickItems);

    TextField *descriptionField() const { return m_description; }
    TextField *hsnSacField() const { return m_hsn; }
    TextField *quantityField() const { return m_quantity; }
    QComboBox *unitCombo() const { return m_unit; }
    TextField *rateField() const { return m_rate; }
    TextField *discountField() const { return m_discount; }
    TextField *gstRateField() const { return m_gstRate; }
    QToolButton *catalogueButton() const { return m_catalogue; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *cancelButton() const { return m_cancel; }
    const std::optional<QString> &selectedItemId() const { return m_selectedItemId; }

    QCoro::Task<void> fillFromCatalogue();
    void addItem();

signals:
    void closeRequested();

private:
    OnAdd m_onAdd;
    PickItems m_pickItems;
    std::optional<QString> m_selectedItemId;
    bool m_added = false;
    TextField *m_description;
    TextField *m_hsn;
    TextField *m_quantity;
    QComboBox *m_unit;
    TextField *m_rate;
    TextField *m_discount;
    TextField *m_gstRate;
    QToolButton *m_catalogue;
    QPushButton *m_add;
    QPushButton *m_cancel;
};
