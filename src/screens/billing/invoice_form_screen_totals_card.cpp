/*
 * Builds the card with a bill's subtotal, tax, discount and total, and keeps its figures in step
 * with the form. _updateTotals() is the centre: it reads the item rows back into _items, gathers
 * the terms from the form's fields, lets InvoiceTotals::compute() figure the bill and stores the
 * results in members. refreshTotalsCard() and _updateDueAmount() display those members, so they
 * run after it. An opened bill whose inputs still match keeps its stored figures instead of the
 * fresh ones.
 */
#include "screens/billing/invoice_form_screen.h"
#include "providers/profile_provider.h"

#include "screens/billing/bill_form_kit.h"

#include "screens/billing/discount_field.h"

#include "screens/billing/invoice_item_row.h"
#include "services/billing/invoice_totals.h"
#include "utils/format.h"
#include "utils/optional_text.h"
#include "widgets/section_card.h"
#include "widgets/text_field.h"

#include <QComboBox>
#include <QLabel>

// Hands the amount label back through amount, which must not be null. The row has no parent until
// the caller puts it in a layout. isTotal wins over isDiscount for the colour, as it is tested
// first.
QWidget *InvoiceFormScreen::_buildTotalRow(const QString &label, QLabel **amount, bool isDiscount, bool isTotal)
{
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    auto *caption = new QLabel(label);
    auto *value = new QLabel(Money::screen(0));
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const QString size = isTotal ? QStringLiteral("font-size: 18px; font-weight: 700;")
                                 : QStringLiteral("font-size: 14px;");
    caption->setStyleSheet(size);
    value->setStyleSheet(size + (isTotal      ? QStringLiteral(" color: #2563EB;")
                                 : isDiscount ? QStringLiteral(" color: #EF4444;")
                                              : QString()));
    line->addWidget(caption);
    line->addStretch();
    line->addWidget(value);
    *amount = value;
    return row;
}

// Labels and rows are kept in members for refreshTotalsCard() to fill later. Until the discount
// combo is made, _updateTotals() returns early.
SectionCard *InvoiceFormScreen::buildTotalsCard()
{
    auto *card = new SectionCard(QStringLiteral("Totals"), QStringLiteral("summarize"), bodyColumn());
    card->setObjectName(QStringLiteral("totalsCard"));
    QVBoxLayout *col = card->content();
    col->setSpacing(0);
    col->addWidget(_buildTotalRow(QStringLiteral("Subtotal:"), &m_subtotalLabel));

    // The GST line, the rows by rate and the divider share one widget, so a single setVisible()
    // removes the whole block without leaving its spacing behind.
    m_taxLines = new QWidget;
    m_taxLines->setObjectName(QStringLiteral("taxLines"));
    auto *tax = new QVBoxLayout(m_taxLines);
    tax->setContentsMargins(0, 0, 0, 0);
    tax->setSpacing(0);
    tax->addWidget(_buildTotalRow(QStringLiteral("GST:"), &m_gstLabel));
    m_rateRows = new QVBoxLayout;
    m_rateRows->setSpacing(0);
    tax->addLayout(m_rateRows);
    tax->addSpacing(8);
    tax->addWidget(makeDivider());
    tax->addSpacing(8);
    col->addWidget(m_taxLines);

    auto *discountRow = new QHBoxLayout;
    discountRow->setSpacing(8);
    m_discountTypeCombo = new FormCombo;
    m_discountTypeCombo->setObjectName(QStringLiteral("discountType"));
    m_discountTypeCombo->addItem(QStringLiteral("No Discount"), QStringLiteral("none"));
    m_discountTypeCombo->addItem(QStringLiteral("Percentage (%)"), QStringLiteral("percentage"));
    m_discountTypeCombo->addItem(QStringLiteral("Fixed Amount"), QStringLiteral("fixed"));
    // activated follows the user's choice, not an index set by code, so setting the combo from
    // code does not come back through here.
    connect(m_discountTypeCombo, &QComboBox::activated, this,
            [this](int i) { _setDiscountType(m_discountTypeCombo->itemData(i).toString()); });
    discountRow->addWidget(BillForm::dropdownField(QStringLiteral("Discount Type"), m_discountTypeCombo), 1, Qt::AlignTop);
    TextField *value = field(QStringLiteral("discountValue"));
    discountRow->addWidget(value, 1, Qt::AlignTop);
    value->show();
    m_pageFields << value->objectName();
    col->addSpacing(8);
    col->addLayout(discountRow);
    col->addSpacing(8);

    m_discountLine = _buildTotalRow(QStringLiteral("Discount:"), &m_discountLabel, true);
    col->addWidget(m_discountLine);
    col->addWidget(_buildTotalRow(QStringLiteral("Total:"), &m_totalLabel, false, true));
    m_subtotalLabel->setObjectName(QStringLiteral("subtotalAmount"));
    m_gstLabel->setObjectName(QStringLiteral("gstAmount"));
    m_discountLabel->setObjectName(QStringLiteral("discountAmount"));
    m_totalLabel->setObjectName(QStringLiteral("totalAmount"));
    _setDiscountType(_discountType);
    return card;
}

// ---- Totals ----

void InvoiceFormScreen::rebuildRow(int index)
{
    // Rows and _items are matched by position. The old item goes in with the typed texts, and the
    // new total goes back to the row.
    InvoiceItemRow *row = rows().at(index);
    _items[index] = InvoiceTotals::rebuildLine(_items[index], row->texts());
    row->setAmount(_items[index].total);
}

// With a valid index only that row is read again; with none, or one out of range, all rows are.
// The figures are computed over the whole of _items either way.
void InvoiceFormScreen::_updateTotals(std::optional<int> index)
{
    if (!m_rowList || !m_discountTypeCombo)
        return; // still building the page
    if (index && *index >= 0 && *index < _items.size()) {
        rebuildRow(*index);
    } else {
        for (int i = 0; i < _items.size(); ++i)
            rebuildRow(i);
    }
    InvoiceTotals::Terms terms;
    terms.gstBill = m_billType == BillForm::kGstBill;
    terms.taxRate = m_fields.text(QStringLiteral("taxRate"));
    terms.discountType = _discountType;
    terms.discountValue = Numbers::plainAmount(m_fields.text(QStringLiteral("discountValue")));
    if (m_profileProvider && m_profileProvider->profile())
        terms.shopGstin = OptionalText::text(m_profileProvider->profile()->gstNumber);
    if (terms.gstBill)
        terms.customerGstin = m_fields.text(QStringLiteral("clientGst"));
    const InvoiceTotals::Figures f = InvoiceTotals::compute(_items, terms);
    // A stored bill shows and saves the figures it was stored with until something that
    // feeds them changes (bills of older versions were figured another way).
    m_storedFiguresShown = unchangedFromOpened(terms);
    _subtotal = m_storedFiguresShown ? m_invoice->subtotal : f.subtotal;
    _taxAmount = m_storedFiguresShown ? m_invoice->taxAmount : f.taxAmount;
    _discountAmount = m_storedFiguresShown ? m_invoice->discountAmount : f.discountAmount;
    _total = m_storedFiguresShown ? m_invoice->total : f.total;
    // Figures stored by an older rule show their tax alone, without rows that would not add up to it.
    m_rates = !m_storedFiguresShown || f.taxAmount == _taxAmount ? f.rates : QList<InvoiceTotals::RateTax>();
    // Both read the members set above, so they come last. With a stored tax of 90 against a fresh
    // 100, m_rates is empty by now and the card shows 90 without rows by rate.
    refreshTotalsCard();
    _updateDueAmount();
}

// Tells whether the tax rate, discount and item lines still equal those of the opened bill. A bill
// without an id has no stored figures to keep, so it gives false.
bool InvoiceFormScreen::unchangedFromOpened(const InvoiceTotals::Terms &terms) const
{
    if (!m_invoice || !m_invoice->id || m_invoice->items.size() != _items.size())
        return false;
    if (InvoiceTotals::number(terms.taxRate) != m_invoice->taxRate || terms.discountType != m_invoice->discountType
        || InvoiceTotals::number(terms.discountValue) != m_invoice->discountValue)
        return false;
    // Lines are compared by position, so swapping two lines with different prices counts as a
    // change. A missing GST rate equals 0, and item rates are ignored when the bill is not a GST
    // bill.
    for (qsizetype i = 0; i < _items.size(); ++i) {
        const InvoiceItem &now = _items[i];
        const InvoiceItem &was = m_invoice->items[i];
        if (now.quantity != was.quantity || now.unitPrice != was.unitPrice
            || (terms.gstBill && now.itemGstRate.value_or(0.0) != was.itemGstRate.value_or(0.0)))
            return false;
    }
    return true;
}

// Reads _total, so _updateTotals() calls it after the new total is set.
void InvoiceFormScreen::_updateDueAmount()
{
    const double paid = Numbers::typedAmount(m_fields.text(QStringLiteral("paidAmount")));
    TextField *due = field(QStringLiteral("dueAmount"));
    due->setText(InvoiceTotals::dueText(InvoiceTotals::due(_total, paid)));
    // A bill paid on two counters may hold more than its total: said beside the due.
    due->setSuffix(InvoiceTotals::overpaidText(InvoiceTotals::change(_total, paid)));
}

void InvoiceFormScreen::refreshTotalsCard()
{
    auto show = [](QLabel *label, double value) {
        const QString text = Money::screen(value);
        if (label->text() != text)
            label->setText(text);
    };
    show(m_subtotalLabel, _subtotal);
    show(m_gstLabel, _taxAmount);
    show(m_totalLabel, _total);
    // The discount is kept positive and shown negated: 50 is passed on as -50.
    show(m_discountLabel, -_discountAmount);
    m_discountLine->setVisible(_discountAmount > 0);
    // The rows by rate, as the printed bill shows them.
    const QList<InvoiceTotals::TaxRow> rows = InvoiceTotals::taxRows(m_rates);
    // Rows are reused, and just the difference is added or taken off the end: going from three
    // rates to one deletes two rows and rewrites the first. Deleting a layout item does not delete
    // its widget, so both are deleted.
    while (m_rateRows->count() > rows.size()) {
        QLayoutItem *item = m_rateRows->takeAt(m_rateRows->count() - 1);
        delete item->widget();
        delete item;
    }
    while (m_rateRows->count() < rows.size()) {
        QLabel *amount = nullptr;
        QWidget *row = _buildTotalRow(QString(), &amount);
        // This finds the caption because _buildTotalRow() adds it before the amount, making it the
        // first label child. The loop below tells the two apart by the names given here.
        row->findChild<QLabel *>()->setObjectName(QStringLiteral("taxCaption"));
        amount->setObjectName(QStringLiteral("taxAmount"));
        m_rateRows->addWidget(row);
        row->show(); // at once, not when the loop next turns
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QWidget *row = m_rateRows->itemAt(int(i))->widget();
        QLabel *caption = row->findChild<QLabel *>(QStringLiteral("taxCaption"));
        if (caption->text() != rows[i].label)
            caption->setText(rows[i].label);
        show(row->findChild<QLabel *>(QStringLiteral("taxAmount")), rows[i].amount);
    }
    // A GST bill goes by the tax figured, other bills by the rate typed. With a rate of 18 and no
    // amounts yet, the block shows although the tax is still zero.
    m_taxLines->setVisible(m_billType == BillForm::kGstBill ? _taxAmount > 0
                                                  : InvoiceTotals::number(m_fields.text(QStringLiteral("taxRate"))) > 0);
}
