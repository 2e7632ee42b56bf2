// Fast Bill's saved customer and catalogue pickers.
#include "screens/billing/fast_bill_screen.h"

#include "models/customer.h"
#include "providers/item_provider.h"
#include "screens/billing/invoice_item_row.h"
#include "screens/customers/customer_list_screen.h"
#include "screens/items/item_list_screen.h"
#include "services/billing/catalogue_merge.h"
#include "widgets/text_field.h"

#include <QPointer>

QCoro::Task<void> FastBillScreen::_selectCustomer()
{
    // The coroutine resumes only after the picker closes, and the page may be destroyed by then,
    // so no member is touched before self is checked.
    QPointer<FastBillScreen> self(this);
    const std::optional<Customer> customer = co_await CustomerListScreen::pickCustomer(this);
    if (!customer || !self)
        co_return;
    _setShowCustomerFields(true);
    field(QStringLiteral("customerName"))->setText(customer->name);
    field(QStringLiteral("customerPhone"))->setText(customer->phone);
    field(QStringLiteral("customerAddress"))->setText(customer->address);
    if (customer->registrationNo && !customer->registrationNo->isEmpty())
        _customerGst = *customer->registrationNo;
}

QCoro::Task<void> FastBillScreen::_selectItemsFromList()
{
    QPointer<FastBillScreen> self(this);
    const QList<Item> catalogue =
        CatalogueMerge::catalogueOf(_items, m_itemProvider ? m_itemProvider->items() : QList<Item>{});
    // The selection and catalogue are fixed before the wait, so the merge compares the answer with
    // exactly what the picker was opened with.
    const QStringList preselected = CatalogueMerge::preselectedIds(_items, catalogue);
    const std::optional<QList<Item>> answer = co_await ItemListScreen::pickItems(this, preselected);
    if (!answer || !self)
        co_return;
    const QList<CatalogueMerge::Row> current = InvoiceItemRow::mergeRows(_items, rows());
    const CatalogueMerge::Result merged =
        CatalogueMerge::merge(current, preselected, catalogue, *answer, CatalogueMerge::Screen::FastBill);
    // _items and the row list lose the same index in the same step, which keeps line i and row i
    // paired; an earlier removal must not shift an index still to come.
    for (int index : merged.removed) {
        _items.removeAt(index);
        m_rowList->remove(index);
    }
    // The row is built right after its line is appended, so rows().last() is the one that shows
    // it.
    for (const InvoiceItem &line : merged.added) {
        _items << line;
        _addControllersForItem(line);
        rows().last()->showPickedLine(line, CatalogueMerge::Screen::FastBill);
    }
    // Totals are worked out once, after both lists have settled.
    _updateTotals();
}
