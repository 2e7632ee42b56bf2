// The invoice form's pickers: bill date, timings, fee months, a saved customer, a phone
// contact, and items from the catalogue.
#include "screens/billing/invoice_form_screen.h"

#include "models/customer.h"
#include "platform/clock.h"
#include "providers/item_provider.h"
#include "screens/billing/invoice_item_row.h"
#include "screens/customers/customer_list_screen.h"
#include "screens/items/item_list_screen.h"
#include "services/billing/catalogue_merge.h"
#include "utils/bill_times.h"
#include "utils/contact_helper.h"
#include "utils/format.h"
#include "widgets/dialogs.h"
#include "widgets/text_field.h"

#include <QPointer>

namespace {

// The widest range the date and month dialogs offer; a to-month starts later once a from-month is
// set.
const QDate kFirstDay(2000, 1, 1);
const QDate kLastDay(2100, 1, 1);

} // namespace

// The form can be closed while the dialog is open, which destroys it under the waiting coroutine.
// The guard is therefore tested after the wait and before a member is touched; the other pickers
// here follow the same pattern.
QCoro::Task<void> InvoiceFormScreen::_pickDate()
{
    QPointer<InvoiceFormScreen> self(this);
    const QDateTime current = _date.value_or(Clock::now());
    const std::optional<QDate> day = co_await Dialogs::pickDate(this, current.date(), kFirstDay, kLastDay);
    if (!day || !self)
        co_return;
    // Only the day changes and the time of day stays: a bill of 3 May 14:35 moved to 7 May becomes
    // 7 May 14:35.
    _date = QDateTime(*day, current.time());
    m_fields.setText(QStringLiteral("date"), _dateDisplay());
}

QCoro::Task<void> InvoiceFormScreen::_pickTime(bool from)
{
    QPointer<InvoiceFormScreen> self(this);
    // 10:00 and 13:00 are only where the dialog opens when no time is set. Cancelling leaves the
    // timing unset, and the bill is then saved without it.
    const QTime start = from ? _timingFrom.value_or(QTime(10, 0)) : _timingTo.value_or(QTime(13, 0));
    const std::optional<QTime> time = co_await Dialogs::pickTime(
        this, start, from ? QStringLiteral("From Time") : QStringLiteral("To Time"));
    if (!time || !self)
        co_return;
    // Rebuilding the time from hour and minute drops seconds and milliseconds.
    const QTime picked(time->hour(), time->minute());
    if (from) {
        _timingFrom = picked;
        m_fields.setText(QStringLiteral("timingFrom"), _timingFromDisplay());
    } else {
        _timingTo = picked;
        m_fields.setText(QStringLiteral("timingTo"), _timingToDisplay());
    }
}

QCoro::Task<void> InvoiceFormScreen::_pickMonth(bool from)
{
    QPointer<InvoiceFormScreen> self(this);
    const QDate today = Clock::now().date();
    QDate first = kFirstDay;
    QDate initial;
    if (from) {
        initial = _feeFromMonth ? _feeFromMonth->date() : today;
    } else {
        // The range for a to-month starts at the from-month. With April 2024 as from-month and
        // February 2024 as to-month, the dialog opens on April 2024; with no to-month yet it opens
        // on the from-month itself.
        if (_feeFromMonth)
            first = _feeFromMonth->date();
        initial = _feeToMonth ? _feeToMonth->date() : _feeFromMonth ? _feeFromMonth->date() : today;
        // A to-month before a later from-month: open on the first date offered.
        if (initial < first)
            initial = first;
    }
    const std::optional<QDate> day = co_await Dialogs::pickMonth(
        this, initial, first, kLastDay, from ? QStringLiteral("From Month") : QStringLiteral("To Month"));
    if (!day || !self)
        co_return;
    // The whole date is kept at midnight, and _buildCurrentInvoice writes it out in ISO form. The
    // field shows only month and year.
    const QDateTime picked(*day, QTime(0, 0));
    const QString text = Dates::format(picked, QStringLiteral("MMM yyyy"));
    if (from) {
        _feeFromMonth = picked;
        m_fields.setText(QStringLiteral("feeFromMonth"), text);
    } else {
        _feeToMonth = picked;
        m_fields.setText(QStringLiteral("feeToMonth"), text);
    }
}

void InvoiceFormScreen::_applyPickedCustomer(const Customer &customer)
{
    const bool school = m_billType == QLatin1String("School");
    m_fields.setText(QStringLiteral("clientName"), customer.name);
    m_fields.setText(QStringLiteral("clientPhone"), customer.phone);
    m_fields.setText(QStringLiteral("clientAddress"), customer.address);
    // A customer's registration number also fills the GST field on bills other than school ones. A
    // missing or empty number leaves what was typed there.
    if (!school && customer.registrationNo && !customer.registrationNo->isEmpty())
        m_fields.setText(QStringLiteral("clientGst"), *customer.registrationNo);
    // Other kinds of customer stop here, so the class, roll number and similar fields keep their
    // text.
    if (customer.type.toLower() != QLatin1String("student"))
        return;
    // A value the customer lacks keeps the typed text; an empty one clears it.
    auto fill = [this](const QString &name, const std::optional<QString> &value) {
        if (value)
            m_fields.setText(name, *value);
    };
    fill(QStringLiteral("className"), customer.className);
    fill(QStringLiteral("rollNo"), customer.rollNo);
    fill(QStringLiteral("section"), customer.section);
    fill(QStringLiteral("registrationNo"), customer.registrationNo);
    fill(school ? QStringLiteral("studentFathersName") : QStringLiteral("fathersName"), customer.fathersName);
}

QCoro::Task<void> InvoiceFormScreen::_selectCustomer()
{
    QPointer<InvoiceFormScreen> self(this);
    const std::optional<Customer> customer = co_await CustomerListScreen::pickCustomer(this);
    if (!customer || !self)
        co_return;
    _applyPickedCustomer(*customer);
}

QCoro::Task<void> InvoiceFormScreen::_pickContact()
{
    QPointer<InvoiceFormScreen> self(this);
    const std::optional<ContactDetails> contact = co_await ContactHelper::pickContactDetails(this);
    if (!contact || !self)
        co_return;
    // A contact replaces only what it has: one with a phone number but no name changes the phone
    // field and leaves the typed name.
    if (contact->phone && !contact->phone->isEmpty())
        m_fields.setText(QStringLiteral("clientPhone"), *contact->phone);
    if (contact->name && !contact->name->isEmpty())
        m_fields.setText(QStringLiteral("clientName"), *contact->name);
}

QCoro::Task<void> InvoiceFormScreen::_selectItemsFromList()
{
    QPointer<InvoiceFormScreen> self(this);
    // Without an item provider the catalogue is built from the bill's own lines and an empty list,
    // so the picker can still open.
    const QList<Item> catalogue =
        CatalogueMerge::catalogueOf(_items, itemHolder() ? itemHolder()->items() : QList<Item>{});
    const QStringList preselected = CatalogueMerge::preselectedIds(_items, catalogue);
    const std::optional<QList<Item>> answer = co_await ItemListScreen::pickItems(this, preselected);
    if (!answer || !self)
        co_return;
    // Read after the dialog closes, so it reflects the lines as they are now. The indexes in
    // merged refer to this reading, and nothing may change the lines or wait between here and the
    // loops below.
    const QList<CatalogueMerge::Row> current = InvoiceItemRow::mergeRows(_items, rows());
    const CatalogueMerge::Result merged =
        CatalogueMerge::merge(current, preselected, catalogue, *answer, CatalogueMerge::Screen::InvoiceForm);
    // Each removal shifts the later rows down, so the loop relies on indexes running from high to
    // low. For rows 1 and 3, taking 3 first leaves 1 correct; taking 1 first would make 3 mean the
    // former row 4. _removeItem is not used, as it would recompute the totals for each line.
    for (int index : merged.removed) {
        m_rowList->remove(index);
        _items.removeAt(index);
    }
    for (const InvoiceItem &line : merged.added) {
        _items << line;
        _addControllersForItem(line);
        // The row just appended is the last one, so this reaches the widget made for this line.
        rows().last()->showPickedLine(line, CatalogueMerge::Screen::InvoiceForm);
    }
    _updateTotals();
}
