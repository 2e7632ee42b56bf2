/*
 * Builds the items card and keeps two lists in step: the bill's lines in _items and their widgets
 * in m_rowList, where one index means the same line in both. Adding, removing, moving and clearing
 * therefore change both lists together. Signals from the rows and the list lead back to these
 * methods, which look up a row's position at that moment. Adding and removing end with
 * _updateTotals, while moving and clearing leave the totals alone.
 */
#include "screens/billing/invoice_form_screen.h"

#include "screens/billing/bill_form_kit.h"

#include "platform/async.h"
#include "screens/billing/invoice_item_row.h"
#include "widgets/section_card.h"

#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

SectionCard *InvoiceFormScreen::buildItemsCard()
{
    m_itemsCard = new SectionCard(QStringLiteral("Invoice Items"), QStringLiteral("list"), bodyColumn());
    m_itemsCard->setObjectName(QStringLiteral("itemsCard"));
    QPushButton *add = BillForm::iconButton(QStringLiteral("Add Item"), QStringLiteral("add"), QColor(0x25, 0x63, 0xEB), "text");
    add->setObjectName(QStringLiteral("addItem"));
    connect(add, &QPushButton::clicked, this, &InvoiceFormScreen::_addEmptyItem);
    m_itemsCard->header()->addWidget(add);
    QPushButton *saved = BillForm::iconButton(QStringLiteral("Select Saved Items"), QStringLiteral("playlist_add"),
                                    QColor(0x25, 0x63, 0xEB), "outlined");
    saved->setObjectName(QStringLiteral("selectSavedItems"));
    connect(saved, &QPushButton::clicked, this,
            [this] { Async::startDetached(_selectItemsFromList(), QStringLiteral("Error adding saved items")); });
    m_itemsCard->content()->addWidget(saved, 0, Qt::AlignHCenter);
    // rows() and the methods below use m_rowList without a null check, so this card has to be
    // built before the first line is added.
    m_rowList = new ItemRowList(m_itemsCard);
    connect(m_rowList, &ItemRowList::reorderRequested, this, &InvoiceFormScreen::_reorderItems);
    m_itemsCard->content()->addWidget(m_rowList);
    return m_itemsCard;
}

// ---- Rows ----

QList<InvoiceItemRow *> InvoiceFormScreen::rows() const { return m_rowList->rows(); }

namespace {
// Rows made with the form: the bill's details fill the first screen; a tall one shows a row
// or two below them.
constexpr int kRowsMadeAtOpen = 2;
const QString kOtherUnit = QStringLiteral("Other");
} // namespace

// Makes the widget for a line and appends it to the end of the row list. The caller must already
// have put that line last in _items, or the indexes of the two lists part.
void InvoiceFormScreen::_addControllersForItem(const InvoiceItem &line)
{
    const bool gst = m_billType == BillForm::kGstBill;
    // A long bill's lines past the first few wait for their parts until the form is shown, each
    // as large as a made row of its look (a custom unit's row is taller, and made at once).
    InvoiceItemRow *standIn = nullptr;
    const QList<InvoiceItemRow *> made = rows();
    if (!m_rowList->isVisible() && made.size() >= kRowsMadeAtOpen && line.quantityType != kOtherUnit) {
        for (InvoiceItemRow *r : made) {
            if (r->hasParts() && r->unit() != kOtherUnit) {
                standIn = r;
                break;
            }
        }
    }
    auto *row = standIn ? new InvoiceItemRow(line, gst, standIn, m_rowList) : new InvoiceItemRow(line, gst, m_rowList);
    m_rowList->append(row);
    // Positions change with removals and reorders, so each signal looks its row up.
    connect(row, &InvoiceItemRow::edited, this, [this, row] { _updateTotals(int(rows().indexOf(row))); });
    connect(row, &InvoiceItemRow::unitChosen, this, [this](const QString &) { _updateTotals(); });
    connect(row, &InvoiceItemRow::removeRequested, this, [this, row] {
        // Deleting the row from inside its own signal is put off to the event loop.
        QTimer::singleShot(0, this, [this, guard = QPointer<InvoiceItemRow>(row)] {
            // Two quick presses can queue two removals. The second finds either a null guard or,
            // for a row already out of the list, index -1, which _removeItem ignores.
            if (guard)
                _removeItem(int(rows().indexOf(guard)));
        });
    });
}

void InvoiceFormScreen::_appendEmptyRow()
{
    InvoiceItem line;
    line.description = QString();
    line.quantity = 1;
    line.quantityType = QStringLiteral("Pcs");
    _items << line;
    _addControllersForItem(line);
    _updateTotals();
}

void InvoiceFormScreen::_addEmptyItem()
{
    _appendEmptyRow();
    _scrollItemsCardIntoView();
}

void InvoiceFormScreen::_scrollItemsCardIntoView()
{
    // Waiting for the event loop gives the layout a chance to take in the new row, so that the
    // card's height and the scroll range include it.
    QTimer::singleShot(0, this, [this] {
        QScrollArea *area = scrollArea();
        if (!area || !m_itemsCard || !m_itemsCard->isVisible())
            return;
        QScrollBar *bar = area->verticalScrollBar();
        const int bottom = m_itemsCard->mapTo(area->widget(), QPoint(0, m_itemsCard->height())).y();
        // Lines up the card's bottom edge with the bottom of the viewport. A bottom at 1400 in a
        // viewport 600 high gives 800, cut to 700 if the bar ends there; a bottom at 500 gives
        // -100, raised to a minimum of 0.
        const int target = std::clamp(bottom - area->viewport()->height(), bar->minimum(), bar->maximum());
        auto *anim = new QPropertyAnimation(bar, "value", bar);
        anim->setDuration(300);
        anim->setEasingCurve(QEasingCurve::OutCubic);
        anim->setStartValue(bar->value());
        anim->setEndValue(target);
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

void InvoiceFormScreen::_removeItem(int index)
{
    if (index < 0 || index >= _items.size())
        return;
    m_rowList->remove(index);
    _items.removeAt(index);
    _updateTotals();
}

void InvoiceFormScreen::_reorderItems(int oldIndex, int newIndex)
{
    // newIndex is the gap the row is dropped into, counted while the row is still in its old
    // place. Moving B in A B C D from 1 to gap 3 gives 2, hence A C B D; gap 2 gives 1, its own
    // place, and nothing happens.
    if (oldIndex < newIndex)
        --newIndex;
    if (oldIndex < 0 || oldIndex >= _items.size() || newIndex < 0 || newIndex >= _items.size() || oldIndex == newIndex)
        return;
    _items.move(oldIndex, newIndex);
    m_rowList->move(oldIndex, newIndex);
}

// The totals keep their old figures, so a caller that goes on showing them has to call
// _updateTotals afterwards.
void InvoiceFormScreen::clearRows()
{
    m_rowList->clear();
    _items.clear();
}
