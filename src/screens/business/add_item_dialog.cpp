/*
 * Builds the form for one invoice line and turns what was typed into a line for the caller. The
 * constructor lays out the fields and wires the buttons, while open() puts the dialog in an
 * overlay and waits until closeRequested finishes it. A catalogue pick only fills the same fields,
 * so picked and typed values meet the same checks in addItem(). The picked item's id is kept
 * beside the fields and travels with the line.
 */
#include "screens/business/add_item_dialog.h"

#include "platform/async.h"
#include "services/billing/business_invoice_math.h"
#include "utils/format.h"
#include "widgets/dialogs.h"
#include "widgets/icons.h"
#include "widgets/overlay.h"
#include "widgets/snack_bar.h"
#include "widgets/text_field.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

AddItemDialog::AddItemDialog(OnAdd onAdd, PickItems pickItems, QWidget *parent)
    : QWidget(parent), m_onAdd(std::move(onAdd)), m_pickItems(std::move(pickItems))
{
    setObjectName(QStringLiteral("addItemDialog"));
    QBoxLayout *body = nullptr;
    QFrame *card = Dialogs::makeDialogCard(QStringLiteral("Add New Item"), &body);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);

    auto field = [](const QString &label, const QString &hint) {
        auto *f = new TextField(label);
        f->setHint(hint);
        return f;
    };
    m_description = field(QStringLiteral("Item Description"), QStringLiteral("Enter item name or description"));
    m_catalogue = new QToolButton;
    m_catalogue->setToolTip(QStringLiteral("Pick from Items"));
    m_catalogue->setIcon(Icons::icon(QStringLiteral("list"), QColor(0x25, 0x63, 0xEB), 22));
    m_catalogue->setIconSize(QSize(22, 22));
    // Without a picker the button stays visible but disabled. fillFromCatalogue() makes the same
    // check again because it is public and can be called without the button.
    m_catalogue->setEnabled(bool(m_pickItems));
    auto *descRow = new QHBoxLayout;
    descRow->addWidget(m_description, 1);
    descRow->addWidget(m_catalogue, 0, Qt::AlignBottom);
    body->addLayout(descRow);

    m_hsn = field(QStringLiteral("HSN/SAC Code"), QStringLiteral("Optional HSN or SAC code"));
    body->addWidget(m_hsn);

    m_quantity = field(QStringLiteral("Quantity"), QStringLiteral("0"));
    m_unit = new QComboBox;
    m_unit->setObjectName(QStringLiteral("dialogUnit"));
    m_unit->addItems(BusinessInvoiceMath::unitTypes());
    auto *unitBox = new QWidget;
    auto *unitCol = new QVBoxLayout(unitBox);
    unitCol->setContentsMargins(0, 0, 0, 0);
    unitCol->addWidget(new QLabel(QStringLiteral("Unit Type")));
    unitCol->addWidget(m_unit);
    unitCol->addStretch();
    auto *qtyRow = new QHBoxLayout;
    qtyRow->addWidget(m_quantity, 1);
    qtyRow->addWidget(unitBox, 1);
    body->addLayout(qtyRow);

    m_rate = field(QStringLiteral("Rate"), QStringLiteral("0.00"));
    m_discount = field(QStringLiteral("Discount"), QStringLiteral("0.00"));
    auto *rateRow = new QHBoxLayout;
    rateRow->addWidget(m_rate, 1);
    rateRow->addWidget(m_discount, 1);
    body->addLayout(rateRow);

    // Quantity, rate and discount are read by the one amount reader.
    m_quantity->setValidator(Validators::amount(QStringLiteral("Invalid quantity"), Numbers::kRateDecimals));
    m_rate->setValidator(Validators::amount(QStringLiteral("Invalid rate"), Numbers::kRateDecimals));
    m_discount->setValidator(Validators::amount(QStringLiteral("Invalid discount"), Numbers::kAmountDecimals));

    // This field has no validator: its text goes to dialogLine() as typed.
    m_gstRate = field(QStringLiteral("GST Rate (%)"), QStringLiteral("e.g. 18"));
    m_gstRate->setSuffix(QStringLiteral("%"));
    body->addWidget(m_gstRate);

    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    m_add = new QPushButton(QStringLiteral("Add Item"));
    m_add->setObjectName(QStringLiteral("primaryButton"));
    m_add->setStyleSheet(QStringLiteral("QPushButton { background: #2563EB; color: white; border-radius: 8px; "
                                        "padding: 8px 16px; font-weight: 600; }"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_add);
    body->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &AddItemDialog::closeRequested);
    connect(m_add, &QPushButton::clicked, this, &AddItemDialog::addItem);
    connect(m_catalogue, &QToolButton::clicked, this,
            [this] { Async::startDetached(fillFromCatalogue(), QStringLiteral("Pick item")); });
}

QCoro::Task<void> AddItemDialog::open(QWidget *context, OnAdd onAdd, PickItems pickItems)
{
    auto *dialog = new AddItemDialog(std::move(onAdd), std::move(pickItems));
    auto *overlay = new Overlay(context, dialog);
    overlay->setMaxContentWidth(520);
    // Cancel and a completed add both arrive here as closeRequested, and finish() is what ends the
    // wait below.
    connect(dialog, &AddItemDialog::closeRequested, overlay, [overlay] { overlay->finish(); });
    co_await Overlay::run(overlay);
}

QCoro::Task<void> AddItemDialog::fillFromCatalogue()
{
    if (!m_pickItems)
        co_return;
    // The dialog can be destroyed while the picker is open, so no member may be touched after the
    // wait until this pointer has been checked.
    QPointer<AddItemDialog> self(this);
    const std::optional<QList<Item>> picked = co_await m_pickItems(this);
    if (!self || !picked || picked->isEmpty())
        co_return;
    // The dialog edits one line, so only the first of several picked items is used.
    const Item &item = picked->first();
    m_description->setText(item.description);
    m_rate->setText(Numbers::rateText(item.price));
    m_quantity->setText(BusinessInvoiceMath::quantityText(item.quantity));
    const QString unit = item.type.value_or(QStringLiteral("Pcs"));
    // findText() matches exactly and by case unless told otherwise, so a unit that differs from a
    // listed one only in case gets an entry of its own.
    int index = m_unit->findText(unit);
    if (index < 0) {
        // A catalogue unit outside the list is kept as it is.
        m_unit->addItem(unit);
        // addItem() appends, so the new entry is the last one: in a list of 5 units it gets index
        // 5 when the count becomes 6.
        index = m_unit->count() - 1;
    }
    m_unit->setCurrentIndex(index);
    // An item without a code empties the field, so the code of an earlier pick does not stay on
    // the line.
    m_hsn->setText(item.hsnSacCode.value_or(QString()));
    m_selectedItemId = item.id;
}

void AddItemDialog::addItem()
{
    // A second click before the dialog has gone must not hand over the line twice.
    if (m_added)
        return;
    FormValidator amounts;
    for (TextField *f : {m_quantity, m_rate, m_discount})
        amounts.add(f);
    if (!amounts.validate())
        return;
    BusinessInvoiceMath::DialogInput in;
    in.description = m_description->text();
    in.hsnSac = m_hsn->text();
    // These decimals must stay the same as those given to the validators in the constructor, so
    // that a text is read by the rule it was checked against.
    in.quantity = Numbers::plainAmount(m_quantity->text(), Numbers::kRateDecimals);
    in.unit = m_unit->currentText();
    in.rate = Numbers::plainAmount(m_rate->text(), Numbers::kRateDecimals);
    in.discount = Numbers::plainAmount(m_discount->text(), Numbers::kAmountDecimals);
    in.gstRate = m_gstRate->text();
    in.itemId = m_selectedItemId;
    const std::optional<invoice_template::InvoiceItem> line = BusinessInvoiceMath::dialogLine(in);
    // dialogLine() can refuse the input even when each amount passed its own check. The dialog
    // then stays open with its texts, and m_added is still false, so the user can correct them and
    // try again.
    if (!line) {
        SnackBar::show(this, QStringLiteral("Please enter valid quantity and rate"), SnackBar::Kind::Error);
        return;
    }
    // Set before the callback runs, so that a call back into addItem() from there returns at once.
    m_added = true;
    if (m_onAdd)
        m_onAdd(*line);
    emit closeRequested();
}
