/*
 * Lays out one invoice line as a card of input boxes and turns what the user does there into
 * signals. Data comes in through the constructor and later through refresh; it goes out as one
 * signal per input. The card keeps no copy of the line, so whoever listens must store the new
 * text, work out the figures and hand the result back to refresh. The number boxes listen for
 * typing alone, which keeps a refresh from being reported as a new edit.
 */
#include "screens/business/business_item_card.h"

#include "services/billing/business_invoice_math.h"
#include "utils/format.h"
#include "widgets/icons.h"
#include "widgets/text_field.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The line keeps its GST rate with the sign, the box without it: "18%" becomes "18". The text is
// taken by value because remove changes it in place.
QString withoutPercent(QString text)
{
    return text.remove(QLatin1Char('%'));
}

// Writes a figure only when it differs, so a field being typed in keeps its caret.
void put(TextField *f, const QString &text)
{
    if (f->text() != text)
        f->setText(text);
}

} // namespace

BusinessItemCard::BusinessItemCard(int position, const invoice_template::InvoiceItem &line, QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("businessItemCard"));
    setAttribute(Qt::WA_StyledBackground);
    // The selector names this one object. A plain QFrame rule would also give the border to the
    // labels inside, since QLabel is a QFrame.
    setStyleSheet(QStringLiteral("#businessItemCard { background: #F9FAFB; border: 1px solid #E5E7EB; "
                                 "border-radius: 10px; }"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(12, 10, 12, 12);
    col->setSpacing(8);

    auto *head = new QHBoxLayout;
    // The position counts from zero, the badge from one: position 0 shows "1". Nothing updates the
    // badge later, so a card must be rebuilt when its line moves.
    m_badge = new QLabel(QString::number(position + 1));
    m_badge->setObjectName(QStringLiteral("lineBadge"));
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->setFixedSize(26, 26);
    m_badge->setStyleSheet(QStringLiteral("background: #2563EB; color: white; border-radius: 13px; "
                                          "font-weight: 600;"));
    auto *title = new QLabel(QStringLiteral("Item Details"));
    title->setStyleSheet(QStringLiteral("font-weight: 600; color: #111827;"));
    m_delete = new QToolButton;
    m_delete->setAutoRaise(true);
    m_delete->setToolTip(QStringLiteral("Remove Item"));
    m_delete->setIcon(Icons::icon(QStringLiteral("delete"), QColor(0xEF, 0x44, 0x44), 22));
    m_delete->setIconSize(QSize(22, 22));
    head->addWidget(m_badge);
    head->addWidget(title);
    head->addStretch();
    head->addWidget(m_delete);
    col->addLayout(head);

    // Fields start without a parent; the card becomes their parent once their layouts are added to
    // its own layout.
    auto field = [](const QString &label, const QString &text) {
        auto *f = new TextField(label);
        f->setText(text);
        return f;
    };
    auto *first = new QHBoxLayout;
    first->setSpacing(8);
    m_description = field(QStringLiteral("Description"), line.description);
    m_hsn = field(QStringLiteral("HSN/SAC"), line.hsnSac);
    first->addWidget(m_description, 3);
    first->addWidget(m_hsn, 1);
    col->addLayout(first);

    m_quantity = field(QStringLiteral("Qty"), line.quantity);
    m_unit = new QComboBox;
    m_unit->setObjectName(QStringLiteral("lineUnit"));
    m_unit->addItems(BusinessInvoiceMath::unitTypes());
    // An empty unit is shown as "Pcs" without changing the line, which learns a unit when the user
    // picks one.
    const QString unit = line.quantityType.isEmpty() ? QStringLiteral("Pcs") : line.quantityType;
    m_unit->setCurrentIndex(int(BusinessInvoiceMath::unitTypes().indexOf(unit))); // -1: a unit outside the list
    auto *unitBox = new QWidget;
    auto *unitCol = new QVBoxLayout(unitBox);
    unitCol->setContentsMargins(0, 0, 0, 0);
    unitCol->setSpacing(4);
    auto *unitLabel = new QLabel(QStringLiteral("Type"));
    unitLabel->setStyleSheet(QStringLiteral("color: #374151; font-size: 12px;"));
    unitCol->addWidget(unitLabel);
    unitCol->addWidget(m_unit);
    unitCol->addStretch();
    m_rate = field(QStringLiteral("Rate"), line.rate);
    m_discount = field(QStringLiteral("Disc"), line.discount);
    m_gstRate = field(QStringLiteral("GST %"), withoutPercent(line.gstRate));
    m_gstRate->setSuffix(QStringLiteral("%"));
    m_gstAmount = field(QStringLiteral("GST Amt"), line.gstAmount);
    // GST amount and total are results. They change through refresh, not by typing.
    m_gstAmount->setReadOnly(true);
    m_total = field(QStringLiteral("Total"), line.total);
    m_total->setReadOnly(true);
    m_total->lineEdit()->setStyleSheet(QStringLiteral("font-weight: 700;"));
    for (TextField *f : {m_quantity, m_rate, m_discount, m_gstRate})
        f->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Quantity, rate and discount are read by the one amount reader; the line gets them plainly.
    m_quantity->setValidator(Validators::amount(QStringLiteral("Invalid quantity"), Numbers::kRateDecimals));
    m_rate->setValidator(Validators::amount(QStringLiteral("Invalid rate"), Numbers::kRateDecimals));
    m_discount->setValidator(Validators::amount(QStringLiteral("Invalid discount"), Numbers::kAmountDecimals));
    // The unit, the rate and the figures after it are wide enough to show whole.
    const auto fit = [](TextField *f, const QString &widest) {
        f->lineEdit()->setMinimumWidth(f->lineEdit()->fontMetrics().horizontalAdvance(widest) + 4);
    };
    fit(m_rate, QStringLiteral("99,999.999"));
    fit(m_gstAmount, QStringLiteral("99,999.99"));
    // One digit group longer than the GST amount's sample, as a total needs more room: 9,99,999.99
    // is grouped the Indian way.
    fit(m_total, QStringLiteral("9,99,999.99"));

    auto *second = new QGridLayout;
    second->setHorizontalSpacing(8);
    second->setVerticalSpacing(6);
    // The order here sets the column of each box and must match the stretch array below, which is
    // read by the same index. A box added to one needs an entry in the other.
    const QList<QWidget *> row = {m_quantity, unitBox, m_rate, m_discount, m_gstRate, m_gstAmount, m_total};
    for (int i = 0; i < row.size(); ++i)
        second->addWidget(row[i], 0, i);
    // Room shared by what each box holds: short quantity, discount and rate, longer money.
    const int stretch[] = {2, 3, 3, 2, 2, 3, 3};
    // The shares add up to 18, so quantity is offered 2/18 of the width and total 3/18, as far as
    // the minimum widths allow.
    for (int i = 0; i < row.size(); ++i)
        second->setColumnStretch(i, stretch[i]);
    unitBox->setMinimumWidth(m_unit->fontMetrics().horizontalAdvance(QStringLiteral("Month")) + 72); // text, padding, arrow
    col->addLayout(second);

    connect(m_description, &TextField::textChanged, this, &BusinessItemCard::descriptionEdited);
    connect(m_hsn, &TextField::textChanged, this, &BusinessItemCard::hsnSacEdited);
    // textEdited fires for typing but not for setText, so filling the box from code does not start
    // a calculation.
    connect(m_quantity->lineEdit(), &QLineEdit::textEdited, this,
            [this](const QString &t) { emit quantityEdited(Numbers::plainAmount(t, Numbers::kRateDecimals)); });
    connect(m_rate->lineEdit(), &QLineEdit::textEdited, this,
            [this](const QString &t) { emit rateEdited(Numbers::plainAmount(t, Numbers::kRateDecimals)); });
    connect(m_discount->lineEdit(), &QLineEdit::textEdited, this,
            [this](const QString &t) { emit discountEdited(Numbers::plainAmount(t, Numbers::kAmountDecimals)); });
    // Sent as typed, without the percent sign; the receiver adds it before storing the rate.
    connect(m_gstRate->lineEdit(), &QLineEdit::textEdited, this, &BusinessItemCard::gstRateEdited);
    // activated fires for a choice by the user, not for setCurrentIndex. The unit's text is sent,
    // as that is what the line stores.
    connect(m_unit, &QComboBox::activated, this, [this](int index) { emit unitChosen(m_unit->itemText(index)); });
    connect(m_delete, &QToolButton::clicked, this, &BusinessItemCard::removeRequested);
}

// Checks all three fields even after one has failed, since validate is called before bad is
// tested. With a good quantity but a bad rate and discount, both are checked and the rate is
// returned.
TextField *BusinessItemCard::validate()
{
    TextField *bad = nullptr;
    for (TextField *f : {m_quantity, m_rate, m_discount}) {
        if (!f->validate() && !bad)
            bad = f;
    }
    return bad;
}

// Leaves the other inputs alone. While "18" is being typed, a line that comes back with "18%" is
// stripped to "18", equals the box and is not written.
void BusinessItemCard::refresh(const invoice_template::InvoiceItem &line)
{
    put(m_gstRate, withoutPercent(line.gstRate));
    put(m_gstAmount, line.gstAmount);
    put(m_total, line.total);
}
