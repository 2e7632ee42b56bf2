/*
 * Builds the card with a bill's own details: its date and number, the party being billed, and the
 * extra fields its type calls for. buildDetailsCard turns the bill type into headings, a set of
 * fields and their order, all added to one column from top to bottom. Its local lambdas add a
 * single field, a pair on one line or a titled block. Fields are fetched by name from the screen,
 * so the names used here are the ones the pickers write to and saving reads back. The names of
 * paired fields are also recorded in m_pageFields, the list validateForm walks.
 */
#include "screens/billing/invoice_form_screen.h"

#include "screens/billing/bill_form_kit.h"

#include "platform/async.h"
#include "widgets/icons.h"
#include "widgets/section_card.h"
#include "widgets/text_field.h"

#include <QLabel>
#include <QPushButton>

namespace {

// A heading inside a card: icon, bold title and a divider under them.
QWidget *subHeading(const QString &title, const QString &icon)
{
    // Created without a parent; the card column it is added to adopts it and so becomes
    // responsible for deleting it.
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("heading"));
    box->setAccessibleName(title);
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 4, 0, 0);
    col->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    auto *glyph = new QLabel;
    glyph->setPixmap(Icons::icon(icon, QColor(0x25, 0x63, 0xEB), 20).pixmap(20, 20));
    row->addWidget(glyph);
    auto *text = new QLabel(title);
    text->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700;"));
    row->addWidget(text);
    row->addStretch();
    col->addLayout(row);
    col->addWidget(makeDivider());
    return box;
}

} // namespace

SectionCard *InvoiceFormScreen::buildDetailsCard()
{
    auto *card = new SectionCard(QStringLiteral("Invoice Details"), QStringLiteral("description"), bodyColumn());
    card->setObjectName(QStringLiteral("detailsCard"));
    QVBoxLayout *col = card->content();
    col->setSpacing(16);
    // An unset type becomes an empty string, so the comparisons below need no separate check for a
    // missing value.
    const QString type = m_billType.value_or(QString());
    auto place = [this, col](const char *name) { placeField(col, QString::fromLatin1(name)); };
    // Sets two fields side by side with equal stretch. This bypasses placeField, so it has to show
    // the fields and record their names in m_pageFields itself; without the names, validateForm
    // would pass over both fields.
    auto pair = [this, col](const char *left, const char *right, bool withWord) {
        auto *row = new QHBoxLayout;
        row->setSpacing(16);
        TextField *a = field(QString::fromLatin1(left));
        TextField *b = field(QString::fromLatin1(right));
        row->addWidget(a, 1);
        if (withWord) {
            auto *to = new QLabel(QStringLiteral("to"));
            to->setStyleSheet(QStringLiteral("font-weight: 700; padding-bottom: 14px;"));
            row->addWidget(to, 0, Qt::AlignBottom);
        }
        row->addWidget(b, 1);
        a->show();
        b->show();
        m_pageFields << a->objectName() << b->objectName();
        col->addLayout(row);
    };
    // Only the heading varies: "Fee Period" and "Rent Period" both edit feeFromMonth and
    // feeToMonth, so a rent period is saved in the same two values of the bill. Capturing by
    // reference is fine because the lambda runs only while this method does.
    auto months = [&](const QString &heading) {
        col->addWidget(subHeading(heading, QStringLiteral("calendar_today")));
        pair("feeFromMonth", "feeToMonth", true);
    };
    auto times = [&] {
        col->addWidget(subHeading(QStringLiteral("Timing"), QStringLiteral("schedule")));
        pair("timingFrom", "timingTo", false);
    };
    // "Select Customer" sits closer to the name field under it than the fields to each other.
    auto selectCustomerAndName = [this, col] {
        auto *pick = new QVBoxLayout;
        pick->setSpacing(12);
        QPushButton *b = BillForm::iconButton(QStringLiteral("Select Customer"), QStringLiteral("person_search"),
                                    QColor(0x25, 0x63, 0xEB), "outlined");
        b->setObjectName(QStringLiteral("selectCustomer"));
        connect(b, &QPushButton::clicked, this,
                [this] { Async::startDetached(_selectCustomer(), QStringLiteral("Error picking customer")); });
        pick->addWidget(b, 0, Qt::AlignHCenter);
        placeField(pick, QStringLiteral("clientName"));
        col->addLayout(pick);
    };

    place("date");
    place("invoiceNumber");

    // The three student types share a heading, but only a school bill gets the school icon and the
    // separate branch below. Library and tuition bills go through the general branch.
    const bool student = type == BillForm::kSchool || type == BillForm::kLibrary || type == BillForm::kTuition;
    const QString partyHeading = student             ? QStringLiteral("Student Information")
                                 : type == BillForm::kHouseRent ? QStringLiteral("Renter Information")
                                                      : QStringLiteral("Customer Information");
    col->addWidget(subHeading(partyHeading, type == BillForm::kSchool ? QStringLiteral("school") : QStringLiteral("person")));

    // A school bill keeps the father's name in studentFathersName, the other types in fathersName.
    // _applyPickedCustomer and _buildCurrentInvoice make the same choice, so the three places have
    // to change together.
    if (type == BillForm::kSchool) {
        selectCustomerAndName();
        place("studentFathersName");
        place("clientPhone");
        place("clientAddress");
        place("className");
        place("rollNo");
        place("section");
        place("registrationNo");
        months(QStringLiteral("Fee Period"));
    } else {
        // The button gets no caption here. A click flips _hideCustomerFields, the flag that makes
        // validateForm skip the customer fields.
        if (type == BillForm::kFastBillType) {
            m_toggleCustomer = new QPushButton;
            m_toggleCustomer->setObjectName(QStringLiteral("toggleCustomerFields"));
            m_toggleCustomer->setProperty("variant", QStringLiteral("text"));
            m_toggleCustomer->setCursor(Qt::PointingHandCursor);
            connect(m_toggleCustomer, &QPushButton::clicked, this,
                    [this] { _setHideCustomerFields(!_hideCustomerFields); });
            col->addWidget(m_toggleCustomer, 0, Qt::AlignRight);
        }
        selectCustomerAndName();
        if (type == BillForm::kLibrary || type == BillForm::kTuition)
            place("fathersName");
        place("clientPhone");
        place("clientAddress");
        if (type == BillForm::kGstBill)
            place("clientGst");
        if (type == BillForm::kHotel || type == BillForm::kRestaurant)
            place("roomNo");
        if (type == BillForm::kHouseRent) {
            place("roomNo");
            place("fathersName");
            place("aadharNo");
            place("vehicleNo");
        }
        if (type == BillForm::kLibrary || type == BillForm::kTuition)
            place("rollNo");
        // The checks in this branch add up in order. A tuition bill ends up with customer name,
        // father's name, phone, address, roll number, class, registration number, timing and then
        // the fee period.
        if (type == BillForm::kTuition) {
            place("className");
            place("registrationNo");
            times();
            months(QStringLiteral("Fee Period"));
        }
        if (type == BillForm::kHouseRent)
            months(QStringLiteral("Rent Period"));
        if (type == BillForm::kLibrary) {
            col->addWidget(subHeading(QStringLiteral("Student Details"), QStringLiteral("school")));
            times();
            months(QStringLiteral("Fee Period"));
        }
    }
    // These are the fields validateForm leaves unchecked, clearing their error text, while
    // _hideCustomerFields is set. The list is filled for each type but has no effect there until
    // that flag is on.
    m_customerFields = {QStringLiteral("clientName"), QStringLiteral("clientPhone"), QStringLiteral("clientAddress")};
    // A GST bill has no single rate to type here; _buildCurrentInvoice derives its two tax shares
    // from m_rates.
    if (type != BillForm::kGstBill)
        place("taxRate");
    return card;
}
