#include "screens/billing/invoice_item_row.h"

#include "utils/format.h"
#include "widgets/icons.h"
#include "widgets/section_card.h"
#include "widgets/text_field.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// One line of text cut with an ellipsis when the box is too narrow.
class ElidingLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Replaces QLabel's own painting, so the background and border from the style sheet have to be
    // drawn here first, and then the text, cut to the width inside the margins.
    void paintEvent(QPaintEvent *) override
    {
        QStyleOption opt;
        opt.initFrom(this);
        QPainter p(this);
        style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, this);
        const QRect box = contentsRect();
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(box, int(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, box.width()));
    }
};

// Two equal halves side by side, 12 px apart.
QGridLayout *halves(QWidget *left, QWidget *right, Qt::Alignment align = {})
{
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->addWidget(left, 0, 0, align);
    grid->addWidget(right, 0, 1, align);
    return grid;
}
} // namespace

// Puts a caption above the control. Pass as box the widget the control was made in, and the
// control keeps its parent; without one a new box is made and the control moves into it. The
// stretch keeps both at the top when the box is taller than they are.
QWidget *labelledControl(const QString &label, QWidget *control, QWidget *box)
{
    if (!box)
        box = new QWidget;
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    auto *text = new QLabel(label, box);
    text->setProperty("role", QStringLiteral("fieldLabel"));
    col->addWidget(text);
    col->addWidget(control);
    col->addStretch();
    return box;
}

// The limit has to be on the popup's window before QComboBox works out the popup's size and opens
// it.
void FormCombo::showPopup()
{
    view()->window()->setMaximumHeight(m_maxPopupHeight);
    QComboBox::showPopup();
}

// The arrow is drawn over the finished combo, in a 28 px box that ends 8 px from the right edge: x
// 164 to 192 in a combo 200 px wide.
void FormCombo::paintEvent(QPaintEvent *event)
{
    QComboBox::paintEvent(event);
    QPainter p(this);
    p.setFont(Icons::font(22));
    p.setPen(isEnabled() ? QColor(0x6B, 0x72, 0x80) : QColor(0xD1, 0xD5, 0xDB));
    p.drawText(QRect(width() - 36, 0, 28, height()), Qt::AlignCenter, QStringLiteral("expand_more"));
}

// Other has to stay last: setUnit() inserts an unlisted unit just before the last entry. The text
// itself matters too, since it is compared to decide whether the custom unit field shows.
const QStringList &InvoiceItemRow::units()
{
    static const QStringList list = {
        QStringLiteral("Month"), QStringLiteral("Day"), QStringLiteral("Year"),  QStringLiteral("Unit"),
        QStringLiteral("Pcs"),   QStringLiteral("Box"), QStringLiteral("Kg"),    QStringLiteral("Gm"),
        QStringLiteral("Ltr"),   QStringLiteral("cm"),  QStringLiteral("Meter"), QStringLiteral("Inc"),
        QStringLiteral("Hrs"),   QStringLiteral("Min"), QStringLiteral("Other")};
    return list;
}

QString InvoiceItemRow::quantityText(double quantity) { return Numbers::shortest(quantity); }

// A zero price becomes an empty field, not a 0.
QString InvoiceItemRow::priceText(double price) { return price == 0 ? QString() : Numbers::rateText(price); }

namespace {
// Used by the field and by validate() on a row without parts, so both judge a quantity by the same
// rule. priceCheck() does the same for the price.
FieldValidator quantityCheck()
{
    return Validators::amount(QStringLiteral("Invalid quantity"), Numbers::kRateDecimals);
}

FieldValidator priceCheck()
{
    return Validators::amount(QStringLiteral("Invalid price"), Numbers::kRateDecimals);
}
} // namespace

// Turns a stored line into field texts. makeParts() fills the fields with them, and texts() and
// validate() use them while there are no fields, so a row gives the same answers before and after
// its parts are made.
InvoiceItemRow::Shown InvoiceItemRow::shown(const InvoiceItem &line)
{
    return {line.description,
            quantityText(line.quantity),
            line.customQuantityType.value_or(QString()),
            priceText(line.unitPrice),
            line.itemGstRate ? Numbers::shortest(*line.itemGstRate) : QString(),
            line.hsnSacCode.value_or(QString())};
}

// The row is complete from the start here; the constructor below leaves the parts for later.
InvoiceItemRow::InvoiceItemRow(const InvoiceItem &line, bool showGst, QWidget *parent)
    : InvoiceItemRow(line, showGst, nullptr, parent)
{
    makeParts();
}

// Leaves the row without fields. standIn lends its size hint, so the list can be laid out before
// this row is built.
InvoiceItemRow::InvoiceItemRow(const InvoiceItem &line, bool showGst, InvoiceItemRow *standIn, QWidget *parent)
    : QFrame(parent), m_line(line), m_amount(line.total), m_showGst(showGst), m_standIn(standIn)
{
    setObjectName(QStringLiteral("invoiceItemRow"));
    setProperty("card", true);
}

// Lets const callers have the parts made too, hence the const_cast.
InvoiceItemRow *InvoiceItemRow::made() const
{
    auto *self = const_cast<InvoiceItemRow *>(this);
    self->makeParts();
    return self;
}

QSize InvoiceItemRow::sizeHint() const
{
    if (hasParts())
        return QFrame::sizeHint();
    if (m_standIn)
        m_standInSize = m_standIn->sizeHint();
    return m_standInSize;
}

QSize InvoiceItemRow::minimumSizeHint() const
{
    if (hasParts())
        return QFrame::minimumSizeHint();
    return sizeHint();
}

// Builds the fields once; later calls return at once. The order matters: fields are filled before
// they are connected to edited, so filling them is not reported as an edit, and partsMade comes
// last, when the drag handle that the list waits for exists.
void InvoiceItemRow::makeParts()
{
    if (hasParts())
        return;
    const InvoiceItem &line = m_line;
    const Shown texts = shown(line);
    const bool shown = isVisible();
    if (shown)
        hide();
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(12, 12, 12, 12);
    col->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    // Parts are made inside the row, so that none is moved in (and its looks worked out) twice.
    m_badge = new QLabel(this);
    m_badge->setObjectName(QStringLiteral("rowBadge"));
    m_badge->setFixedSize(24, 24);
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->setText(QString::number(m_index + 1));
    header->addWidget(m_badge);
    auto *title = new QLabel(QStringLiteral("Item Details"), this);
    title->setObjectName(QStringLiteral("rowTitle"));
    header->addWidget(title);
    header->addStretch();
    m_remove = new QToolButton(this);
    m_remove->setObjectName(QStringLiteral("removeItem"));
    m_remove->setIcon(Icons::icon(QStringLiteral("delete"), QColor(0xEF, 0x44, 0x44), 22));
    m_remove->setIconSize(QSize(22, 22));
    m_remove->setToolTip(QStringLiteral("Remove Item"));
    m_remove->setAutoRaise(true);
    m_remove->setCursor(Qt::PointingHandCursor);
    header->addWidget(m_remove);
    m_handle = new QLabel(this);
    m_handle->setObjectName(QStringLiteral("dragHandle"));
    m_handle->setPixmap(Icons::icon(QStringLiteral("drag_handle"), QColor(0x6B, 0x72, 0x80), 22).pixmap(22, 22));
    m_handle->setCursor(Qt::OpenHandCursor);
    m_handle->setToolTip(QStringLiteral("Drag to reorder"));
    header->addWidget(m_handle);
    col->addLayout(header);
    col->addWidget(makeDivider());

    m_description = new TextField(QStringLiteral("Item Description"), this);
    m_description->setObjectName(QStringLiteral("itemDescription"));
    m_description->setText(texts.description);
    col->addWidget(m_description);

    m_quantity = new TextField(QStringLiteral("Qty"), this);
    m_quantity->setObjectName(QStringLiteral("itemQuantity"));
    m_quantity->setText(texts.quantity);
    // The unit box is made in its place: a drop-down moved in later makes its menu's list on
    // the change of looks that the move brings.
    auto *unitBox = new QWidget(this);
    m_unit = new FormCombo(unitBox);
    m_unit->setObjectName(QStringLiteral("itemUnit"));
    m_unit->addItems(units());
    m_unit->setMaxVisibleItems(6);
    m_unit->setMaxPopupHeight(200);
    m_quantityLine = halves(m_quantity, labelledControl(QStringLiteral("Unit"), m_unit, unitBox), Qt::AlignTop);
    col->addLayout(m_quantityLine);

    m_customUnit = new TextField(QStringLiteral("Custom Unit"), this);
    m_customUnit->setObjectName(QStringLiteral("itemCustomUnit"));
    m_customUnit->setText(texts.customUnit);
    col->addWidget(m_customUnit);

    m_price = new TextField(QStringLiteral("Price"), this);
    m_price->setObjectName(QStringLiteral("itemPrice"));
    m_price->setPrefix(QStringLiteral("₹ "));
    m_price->setText(texts.price);
    // Quantity and price are read by the one amount reader, to a thousandth.
    m_quantity->setValidator(quantityCheck());
    m_price->setValidator(priceCheck());
    auto *amountBox = new QWidget(this);
    m_amountLabel = new ElidingLabel(amountBox);
    m_amountLabel->setObjectName(QStringLiteral("itemAmount"));
    m_amountLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_amountLabel->setMinimumWidth(40);
    // The width hint is ignored, so a long amount does not widen its half of the row; ElidingLabel
    // cuts the text instead.
    m_amountLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_amountLabel->setFixedHeight(46);
    m_amountLabel->setAttribute(Qt::WA_StyledBackground);
    col->addLayout(halves(m_price, labelledControl(QStringLiteral("Amount"), m_amountLabel, amountBox), Qt::AlignBottom));

    if (m_showGst) {
        m_gst = new TextField(QStringLiteral("GST %"), this);
        m_gst->setObjectName(QStringLiteral("itemGst"));
        m_gst->setText(texts.gst);
        m_hsn = new TextField(QStringLiteral("HSN/SAC"), this);
        m_hsn->setObjectName(QStringLiteral("itemHsn"));
        m_hsn->setText(texts.hsn);
        col->addLayout(halves(m_gst, m_hsn));
        connect(m_gst, &TextField::textChanged, this, &InvoiceItemRow::edited);
        connect(m_hsn, &TextField::textChanged, this, &InvoiceItemRow::edited);
    }

    // setUnit() calls makeParts() again, which returns at once because the parts exist by now.
    setUnit(line.quantityType);
    // Taken from m_amount, not from the line, because setAmount() may have changed it while the
    // row had no label.
    m_amountLabel->setText(Money::screen(m_amount));

    connect(m_description, &TextField::textChanged, this, &InvoiceItemRow::edited);
    connect(m_quantity, &TextField::textChanged, this, &InvoiceItemRow::edited);
    connect(m_price, &TextField::textChanged, this, &InvoiceItemRow::edited);
    connect(m_customUnit, &TextField::textChanged, this, &InvoiceItemRow::edited);
    connect(m_remove, &QToolButton::clicked, this, &InvoiceItemRow::removeRequested);
    // Fires for the user's choice alone. A unit set by code does not pass here, so setUnit() sets
    // the custom field's visibility itself.
    connect(m_unit, &QComboBox::activated, this, [this](int i) {
        m_customUnit->setVisible(m_unit->itemText(i) == QLatin1String("Other"));
        emit unitChosen(m_unit->itemText(i));
    });
    // Parts made in a row already shown are shown with it now, not on a later pass, and
    // laid out once with it rather than once for each part.
    if (shown)
        show();
    emit partsMade();
}

void InvoiceItemRow::setIndex(int index)
{
    m_index = index;
    if (m_badge)
        m_badge->setText(QString::number(index + 1));
}

// An unchanged amount is skipped, so refiguring all rows touches just the labels that differ. In a
// row without parts the value waits in m_amount for makeParts().
void InvoiceItemRow::setAmount(double amount)
{
    if (amount == m_amount)
        return;
    m_amount = amount;
    if (m_amountLabel)
        m_amountLabel->setText(Money::screen(amount));
}

QString InvoiceItemRow::unit() const
{
    // A row without parts shows the line's unit as setUnit() would.
    return hasParts() ? m_unit->currentText() : m_line.quantityType;
}

void InvoiceItemRow::useCounterLayout()
{
    makeParts();
    m_description->setHint(QStringLiteral("Enter item name"));
    // Three parts go to the quantity and two to the unit: 300 px to share gives 180 and 120.
    m_quantityLine->setColumnStretch(0, 3);
    m_quantityLine->setColumnStretch(1, 2);
    m_amountLabel->setFixedHeight(42);
    // ItemRowList's style sheet has a rule for this property. A label already polished keeps its
    // old look until it is unpolished and polished again; one not yet polished picks the rule up
    // when it is.
    m_amountLabel->setProperty("counter", true);
    if (m_amountLabel->testAttribute(Qt::WA_WState_Polished)) {
        m_amountLabel->style()->unpolish(m_amountLabel);
        m_amountLabel->style()->polish(m_amountLabel);
    }
}

void InvoiceItemRow::setUnit(const QString &unit)
{
    makeParts();
    if (unit.isEmpty()) {
        // A line stored without a unit shows none and keeps none.
        m_unit->setCurrentIndex(-1);
        m_customUnit->hide();
        return;
    }
    // A unit outside the list, say Dozen, is inserted before Other. Without an entry to match,
    // setCurrentText() would leave a combo that is not editable as it was.
    if (!unit.isEmpty() && m_unit->findText(unit) < 0)
        m_unit->insertItem(m_unit->count() - 1, unit);
    m_unit->setCurrentText(unit);
    m_customUnit->setVisible(unit == QLatin1String("Other"));
}

// Reads the fields if they exist, else the stored line. Quantity and price leave as plain amounts.
// GST and HSN are empty when the row does not show GST, even if the stored line has them.
InvoiceTotals::RowTexts InvoiceItemRow::texts() const
{
    const Shown s = hasParts() ? Shown{m_description->text(), m_quantity->text(), m_customUnit->text(),
                                       m_price->text(), m_gst ? m_gst->text() : QString(),
                                       m_hsn ? m_hsn->text() : QString()}
                               : shown(m_line);
    InvoiceTotals::RowTexts t;
    t.description = s.description;
    t.quantity = Numbers::plainAmount(s.quantity, Numbers::kRateDecimals);
    t.price = Numbers::plainAmount(s.price, Numbers::kRateDecimals);
    t.gstRate = m_showGst ? s.gst : QString();
    t.hsnSac = m_showGst ? s.hsn : QString();
    t.customUnit = s.customUnit;
    t.unit = unit();
    return t;
}

// Returns the first field that fails, quantity before price, or null when both pass. A row without
// parts that passes stays without them.
TextField *InvoiceItemRow::validate()
{
    if (!hasParts()) {
        // The line as given: its parts are made only to show what fails.
        const Shown s = shown(m_line);
        if (quantityCheck()(s.quantity).isEmpty() && priceCheck()(s.price).isEmpty())
            return nullptr;
        makeParts();
    }
    TextField *bad = nullptr;
    for (TextField *f : {m_quantity, m_price}) {
        // validate() stands first in the condition, so the price is still checked after the
        // quantity has failed.
        if (!f->validate() && !bad)
            bad = f;
    }
    return bad;
}

// ---- Row list ----

namespace {
// registerEventType() gives a new number on each call, so the static keeps one for the whole run.
QEvent::Type rowPartsEvent()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}
} // namespace

ItemRowList::ItemRowList(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("itemRows"));
    m_column = new QVBoxLayout(this);
    // The 2 px margins and 4 px gaps leave room for the 2 px drop line above, between and below
    // the rows.
    m_column->setContentsMargins(0, 2, 0, 2);
    m_column->setSpacing(4);
    // The rows' looks, in one sheet for all of them: a sheet of a part's own is worked out
    // again for each part of each row.
    setStyleSheet(QStringLiteral(
        "QLabel#rowBadge { background: #2563EB; color: white; border-radius: 12px; font-size: 12px; font-weight: 700; }"
        "QLabel#rowTitle { font-weight: 700; border: none; }"
        "QLabel#itemAmount { background: #F9FAFB; border: 1px solid #E5E7EB; border-radius: 12px; padding: 0 12px;"
        " font-weight: 700; font-size: 15px; }"
        "QLabel#itemAmount[counter=\"true\"] { background: #F3F4F6; border-radius: 8px; }"
        "QWidget#dropIndicator { background: #2563EB; }"));
    // Kept out of the layout, so showing it moves no row and the layout's indexes stay equal to
    // those of m_rows.
    m_indicator = new QWidget(this);
    m_indicator->setObjectName(QStringLiteral("dropIndicator"));
    m_indicator->hide();
}

void ItemRowList::append(InvoiceItemRow *row)
{
    m_rows << row;
    m_column->addWidget(row);
    // On a list already shown, at once rather than on the next pass of the event loop; a list
    // still being built shows its rows with itself, laid out once for all of them.
    if (isVisible())
        row->show();
    // A row without parts has no handle to watch yet, so its event filter is installed when
    // partsMade arrives.
    if (row->hasParts())
        row->dragHandle()->installEventFilter(this);
    else
        connect(row, &InvoiceItemRow::partsMade, this, [this, row] { row->dragHandle()->installEventFilter(this); });
    renumber();
    if (!row->hasParts() && isVisible())
        makePartsSoon();
}

void ItemRowList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Rows scrolled into sight are made before the page is drawn there, not shown empty.
    if (!m_watchedScroll) {
        // The nearest scroll area above the list is connected once. If none is found, the next
        // show looks again.
        for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
            if (auto *area = qobject_cast<QScrollArea *>(w)) {
                m_watchedScroll = true;
                connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &ItemRowList::makeRowsInSight);
                break;
            }
        }
    }
    // A page just shown is drawn before its rows are made: its paint is queued by the time
    // this turn's first call runs, and the making then queues itself behind that paint.
    if (!m_partsQueued) {
        // The flag is shared with makePartsSoon(), so the two do not queue a pass each.
        // makeSomeParts() clears it.
        m_partsQueued = true;
        QTimer::singleShot(0, this, [this] {
            QCoreApplication::postEvent(this, new QEvent(rowPartsEvent()), Qt::LowEventPriority);
        });
    }
}

bool ItemRowList::event(QEvent *event)
{
    if (event->type() == rowPartsEvent()) {
        makeSomeParts();
        return true;
    }
    return QWidget::event(event);
}

// Has no time limit, unlike makeSomeParts(): the rows now in view are built before the scroll
// handler returns.
void ItemRowList::makeRowsInSight()
{
    const QRect seen = visibleRegion().boundingRect();
    if (seen.isEmpty())
        return;
    for (InvoiceItemRow *row : std::as_const(m_rows)) {
        if (!row->hasParts() && row->geometry().intersects(seen))
            row->makeParts();
    }
}

void ItemRowList::makePartsSoon()
{
    if (m_partsQueued)
        return;
    m_partsQueued = true;
    QTimer::singleShot(0, this, &ItemRowList::makeSomeParts);
}

void ItemRowList::makeSomeParts()
{
    // Cleared before anything else, so that the next show, or the call at the end of this pass,
    // can queue another one.
    m_partsQueued = false;
    if (!isVisible())
        return; // the next show goes on
    // A few milliseconds a pass, so that the window keeps answering while a long bill's rows
    // are made.
    QElapsedTimer spent;
    spent.start();
    // The column is laid out once for the rows made in this pass, not once for each: their
    // stand-ins were as large, so nothing moves.
    m_column->setEnabled(false);
    // A guard, because the loop also leaves by return once no row is waiting, and the layout must
    // be enabled again then too.
    const auto layOut = qScopeGuard([this] {
        m_column->setEnabled(true);
        m_column->activate();
    });
    // The clock is read between rows, so a row once begun is finished even if it runs past 8 ms.
    while (spent.elapsed() < 8) {
        const QRect seen = visibleRegion().boundingRect();
        InvoiceItemRow *next = nullptr;
        // The first waiting row in sight is taken, else the first waiting row of the list. With
        // rows 0 to 9 waiting and 4 and 5 in view, the order is 4, 5, 0, 1 and so on.
        for (InvoiceItemRow *row : std::as_const(m_rows)) {
            if (row->hasParts())
                continue;
            if (row->geometry().intersects(seen)) {
                next = row;
                break;
            }
            if (!next)
                next = row;
        }
        if (!next)
            return;
        next->makeParts();
    }
    makePartsSoon();
}

void ItemRowList::remove(int index)
{
    if (index < 0 || index >= m_rows.size())
        return;
    InvoiceItemRow *row = m_rows.takeAt(index);
    m_column->removeWidget(row);
    delete row;
    renumber();
}

// to is the row's index after the move: move(0, 2) on A, B, C, D gives B, C, A, D. The list and
// the layout are changed alike, so their indexes stay equal. An index out of range does nothing.
void ItemRowList::move(int from, int to)
{
    if (from < 0 || from >= m_rows.size() || to < 0 || to >= m_rows.size() || from == to)
        return;
    InvoiceItemRow *row = m_rows.takeAt(from);
    m_rows.insert(to, row);
    m_column->removeWidget(row);
    m_column->insertWidget(to, row);
    renumber();
}

void ItemRowList::clear()
{
    for (InvoiceItemRow *row : std::as_const(m_rows)) {
        m_column->removeWidget(row);
        delete row;
    }
    m_rows.clear();
}

void ItemRowList::renumber()
{
    for (int i = 0; i < m_rows.size(); ++i)
        m_rows[i]->setIndex(i);
}

// Counts the rows whose middle lies above y, giving 0 up to the number of rows. Three rows 100 px
// high have middles at 51, 155 and 259, so y 160 gives 2. The dragged row is counted too: the
// result is a gap between the rows as they stand, not an index after the move.
int ItemRowList::dropPosition(int y) const
{
    int position = 0;
    for (InvoiceItemRow *row : m_rows) {
        if (row->geometry().center().y() < y)
            ++position;
    }
    return position;
}

// Follows a drag on a row's handle: the press notes the row and the point, a move past the
// platform's drag distance starts the drag, and the release reports it. Points are mapped to the
// list's coordinates, because the rows' geometry is in those.
bool ItemRowList::eventFilter(QObject *watched, QEvent *event)
{
    auto *handle = qobject_cast<QWidget *>(watched);
    if (!handle)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() != Qt::LeftButton)
            return false;
        m_dragged = nullptr;
        for (InvoiceItemRow *row : std::as_const(m_rows)) {
            if (row->hasParts() && row->dragHandle() == handle)
                m_dragged = row;
        }
        m_pressAt = mapFromGlobal(e->globalPosition().toPoint());
        m_dragging = false;
        return true;
    }
    case QEvent::MouseMove: {
        if (!m_dragged)
            return false;
        const QPoint at = mapFromGlobal(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
        if (!m_dragging && (at - m_pressAt).manhattanLength() < QApplication::startDragDistance())
            return true;
        m_dragging = true;
        handle->setCursor(Qt::ClosedHandCursor);
        // A line where the row would land.
        const int position = dropPosition(at.y());
        // The line goes just above the row at that position, or just below the last row when the
        // drop is past the end.
        const int lineY = position < m_rows.size() ? m_rows[position]->geometry().top() - 2
                                                   : m_rows.last()->geometry().bottom() + 1;
        m_indicator->setGeometry(0, lineY, width(), 2);
        m_indicator->show();
        m_indicator->raise();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (!m_dragged)
            return false;
        const QPoint at = mapFromGlobal(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
        const int from = int(m_rows.indexOf(m_dragged));
        const bool moved = m_dragging;
        // The drag state is cleared before the signal goes out, so a receiver that changes the
        // rows finds no drag going on. A press released without a drag emits nothing.
        m_dragged = nullptr;
        m_dragging = false;
        m_indicator->hide();
        handle->setCursor(Qt::OpenHandCursor);
        if (moved && from >= 0)
            emit reorderRequested(from, dropPosition(at.y()));
        return true;
    }
    default:
        return false;
    }
}

// Pairs each line with the texts now in its row, by position, stopping at the shorter list.
// texts() also answers for rows without parts, so none are built here.
QList<CatalogueMerge::Row> InvoiceItemRow::mergeRows(const QList<InvoiceItem> &lines, const QList<InvoiceItemRow *> &rows)
{
    QList<CatalogueMerge::Row> out;
    for (int i = 0; i < lines.size() && i < rows.size(); ++i) {
        const InvoiceTotals::RowTexts t = rows.at(i)->texts();
        out << CatalogueMerge::Row{lines.at(i), t.quantity, t.price};
    }
    return out;
}

void InvoiceItemRow::showPickedLine(const InvoiceItem &line, CatalogueMerge::Screen screen)
{
    // Needed first, because the fields are written directly below. Quantity and price are
    // replaced; the description, unit and GST fields are left as they are.
    makeParts();
    m_quantity->setText(CatalogueMerge::quantityText(line.quantity, screen));
    m_price->setText(Numbers::rateText(line.unitPrice));
}
