/*
 * Builds and runs the invoice section of the home screen: search, filter, counts, a grid of cards,
 * and selection with deletion. The model reads pages through a callback that looks at the search
 * text and _filter when it is called, so these must be set before reload(). Selected ids are kept
 * in _selectedInvoiceIds, apart from the loaded rows. refreshSelection() carries them to the app
 * bar, the buttons and the card delegate, and has to follow each change to them. Deletion goes
 * through m_invoices, after which the model and the counts are refreshed.
 */
#include "screens/home/home_screen.h"
#include "providers/item_provider.h"

#include "platform/clock.h"
#include "platform/log.h"
#include "providers/invoice_provider.h"
#include "screens/home/home_screen_widgets.h"
#include "widgets/chips.h"
#include "widgets/dialogs.h"
#include "widgets/icons.h"
#include "services/storage/database_helper.h"
#include "widgets/card_list_view.h"
#include "widgets/paged_list.h"
#include "widgets/search_field.h"
#include "widgets/snack_bar.h"
#include "widgets/page_scaffold.h"
#include "widgets/palette.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QToolButton>
#include <QVariantAnimation>
#include <algorithm>

namespace {

using Palette::kAmber;
using Palette::kGrey;

} // namespace

// Makes a filter button together with the animation that draws its look. The button has no style
// until styleFilterButtons() starts the animation for the first time. The two methods share the
// button's "selected" and "shade" properties and the animation's object name.
QPushButton *HomeScreen::_filterButton(const QString &label, InvoiceListFilter value)
{
    auto *b = new QPushButton(label);
    b->setObjectName(QStringLiteral("filterButton"));
    b->setCursor(Qt::PointingHandCursor);
    // The selected button fades to white with amber bold text.
    auto *fade = new QVariantAnimation(b);
    fade->setObjectName(QStringLiteral("filterFade"));
    fade->setDuration(200);
    fade->setEasingCurve(QEasingCurve::InOutCubic);
    connect(fade, &QVariantAnimation::valueChanged, b, [b](const QVariant &v) {
        const double t = v.toDouble();
        // The text colour is mixed channel by channel: t = 0 gives grey on a transparent
        // background, t = 1 amber on white. At t = 0.5 the colour is halfway and the white has an
        // alpha of 128. The font weight does not fade; it follows the "selected" property.
        const QColor text = QColor::fromRgbF(float(kGrey.redF() + (kAmber.redF() - kGrey.redF()) * t),
                                             float(kGrey.greenF() + (kAmber.greenF() - kGrey.greenF()) * t),
                                             float(kGrey.blueF() + (kAmber.blueF() - kGrey.blueF()) * t));
        // Remembers how far the fade has come, so that styleFilterButtons() can start the next one
        // from here.
        b->setProperty("shade", t);
        b->setStyleSheet(QStringLiteral("QPushButton#filterButton { background: rgba(255, 255, 255, %1); color: %2;"
                                        " border: none; border-radius: 8px; padding: 8px 16px; font-weight: %3; }")
                             .arg(qRound(255 * t))
                             .arg(text.name())
                             .arg(b->property("selected").toBool() ? 700 : 500));
    });
    connect(b, &QPushButton::clicked, this, [this, value] { setFilter(value); });
    addControl(label, b, true);
    return b;
}

// Builds the section and connects its parts but does not call reload(), so the first load has to
// come from outside. That load must wait until this method is done, because the model's handlers
// use m_empty, which is created near the end.
QWidget *HomeScreen::_buildWindowsInvoiceSection()
{
    const Routes &r = routes();
    auto *section = new QFrame;
    section->setObjectName(QStringLiteral("invoiceSection"));
    section->setStyleSheet(QStringLiteral(
        "QFrame#invoiceSection { background: #F1F5F9; border: 1px solid rgba(37, 99, 235, 25); border-radius: 20px; }"));
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    auto *top = new QGridLayout;
    top->setObjectName(QStringLiteral("invoiceSectionTop"));
    top->setHorizontalSpacing(12);
    top->setVerticalSpacing(10);
    auto *titleBox = new QWidget;
    auto *titleRow = new QHBoxLayout(titleBox);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(10);
    titleRow->addWidget(sectionAccentBar());
    auto *title = new QLabel(QStringLiteral("Invoice Management"));
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700; color: #1F2937; border: none;"));
    titleRow->addWidget(title);
    auto *seeAll = new QPushButton(QStringLiteral("See All"));
    seeAll->setObjectName(QStringLiteral("seeAllButton"));
    seeAll->setProperty("variant", QStringLiteral("text"));
    seeAll->setIcon(Icons::icon(QStringLiteral("arrow_forward"), QColor(0x25, 0x63, 0xEB), 16));
    // The reversed direction puts the arrow to the right of the text.
    seeAll->setLayoutDirection(Qt::RightToLeft);
    seeAll->setCursor(Qt::PointingHandCursor);
    connect(seeAll, &QPushButton::clicked, this, [this] {
        if (const auto &make = routes().invoiceList)
            pushScreen(make);
    });
    addControl(QStringLiteral("See All"), seeAll, bool(r.invoiceList));
    titleRow->addWidget(seeAll);
    titleRow->addStretch();
    auto *chips = new QWidget;
    chips->setObjectName(QStringLiteral("countChips"));
    auto *chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(8);
    m_todayChip = new StatChip(kAmber, QStringLiteral("Today"), QStringLiteral("0"));
    m_todayChip->setObjectName(QStringLiteral("todayChip"));
    m_totalChip = new StatChip(kGrey, QStringLiteral("Total"), QStringLiteral("0"));
    m_totalChip->setObjectName(QStringLiteral("totalChip"));
    chipRow->addWidget(m_todayChip);
    chipRow->addWidget(m_totalChip);
    top->addWidget(titleBox, 0, 0);
    top->addWidget(chips, 0, 1, Qt::AlignRight);
    layout->addLayout(top);

    auto *filters = new QWidget;
    filters->setObjectName(QStringLiteral("filterBox"));
    filters->setAttribute(Qt::WA_StyledBackground);
    filters->setStyleSheet(QStringLiteral("QWidget#filterBox { background: #E2E8F0; border-radius: 10px; }"));
    auto *filterRow = new QHBoxLayout(filters);
    filterRow->setContentsMargins(4, 4, 4, 4);
    filterRow->setSpacing(4);
    m_allButton = _filterButton(QStringLiteral("All Invoices"), InvoiceListFilter::all);
    m_todayButton = _filterButton(QStringLiteral("Today"), InvoiceListFilter::today);
    filterRow->addWidget(m_allButton);
    filterRow->addWidget(m_todayButton);
    m_search = new SearchField(QStringLiteral("Search by Name, Mobile No., Invoice #"));
    // Every keystroke reads the first page and the counts for the whole text.
    connect(m_search, &SearchField::textChanged, this, [this] {
        m_model->reload();
        refreshCounts();
        // Comes after the reload because it compares the selection with the invoices now visible.
        refreshSelection();
    });
    auto *second = new QGridLayout;
    second->setObjectName(QStringLiteral("invoiceSectionFilters"));
    second->setHorizontalSpacing(12);
    second->setVerticalSpacing(10);
    second->addWidget(filters, 0, 0);
    second->addWidget(m_search, 0, 1);
    layout->addLayout(second);

    // Home's own search and filter over the regular bills, newest first.
    m_model = new RecordListModel<Invoice>([](const Invoice &inv) { return QString::number(inv.id.value_or(0)); },
                                           InvoiceProvider::pageSize, this);
    m_model->setReadByKeys([](const QStringList &ids) { return DatabaseHelper::instance().getInvoicesByKeys(ids); });
    // Builds a new filter for each page, so a page follows the search text and filter of that
    // moment. The first argument is unused; the place to continue from is given by the record
    // "after".
    m_model->setFetch([this](int, const Invoice *after, int limit) {
        DatabaseHelper::InvoiceFilter filter;
        filter.searchQuery = m_search->text();
        filter.regularOnly = true;
        if (_filter == InvoiceListFilter::today) {
            // The day is read from the clock at each fetch and spans 00:00:00.000 to 23:59:59.999,
            // both ends taken from the same date. refreshCounts() uses the same bounds, so the
            // chip and the filter mean the same day.
            const QDate today = Clock::now().date();
            filter.from = QDateTime(today, QTime(0, 0));
            filter.to = QDateTime(today, QTime(23, 59, 59, 999));
        }
        return DatabaseHelper::instance().getInvoicePage(filter, QStringLiteral("date_newest"), after, limit);
    });
    // A failed page is written to the log here and raises no message on the screen.
    connect(m_model, &PagedListModel::failed, this,
            [](const QString &message) { Log::line(QStringLiteral("Error loading invoices: ") + message); });
    m_view = new CardListView;
    m_view->setObjectName(QStringLiteral("invoiceGrid"));
    m_delegate = new HomeCardDelegate;
    // Receipt printing from a card is not offered: the entry screens choose the printer.
    m_delegate->disabledActions.insert(QStringLiteral("Bluetooth Print"));
    // A card action whose route is empty is switched off by name, as "See All" is when there is no
    // list screen.
    if (!r.editInvoice)
        m_delegate->disabledActions.insert(QStringLiteral("Edit"));
    if (!r.reminderImage)
        m_delegate->disabledActions.insert(QStringLiteral("Reminder IMG"));
    m_view->setDelegate(m_delegate);
    m_view->setModel(m_model);
    // The dashboard scrolls as a whole; the grid is as tall as its cards.
    m_view->setFitContent(true);
    m_view->setContentMargins(QMargins(0, 0, 0, 0));
    m_view->setSpacing(16);
    m_view->setGrid(3, 1.3);
    connect(m_view, &CardListView::tapped, this, [this](const QModelIndex &index) { _onCardTapped(index.row()); });
    connect(m_view, &CardListView::longPressed, this, [this](const QModelIndex &index) {
        // Guards at() against an index that lies beyond the rows the model holds now.
        if (index.row() < m_model->rowCount())
            _toggleSelect(m_model->at(index.row()));
    });
    connect(m_view, &CardListView::zoneClicked, this,
            [this](const QModelIndex &index, const QString &zone, const QRect &) { _onCardZone(index.row(), zone); });
    // In a Qt item view the mouse events arrive at the viewport, not at the view itself, so the
    // filter has to be installed there.
    m_view->listView()->viewport()->installEventFilter(this);
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { m_empty->setVisible(m_model->rowCount() == 0); });
    // After an insertion there is at least one row, so no count is needed. A reset or a removal
    // can leave none and has to look.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] { m_empty->setVisible(false); });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] { m_empty->setVisible(m_model->rowCount() == 0); });
    layout->addWidget(m_view);
    m_empty = new QLabel;
    m_empty->setObjectName(QStringLiteral("noInvoices"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setTextFormat(Qt::RichText);
    // Rich text lets one label hold both the icon and the message. The word "receipt_long" is set
    // in the icon font, whose family name fills the placeholder.
    m_empty->setText(QStringLiteral("<div style='font-family: \"%1\"; font-size: 80px; color: rgba(107,114,128,90);'>"
                                    "receipt_long</div><div style='color: #6B7280; font-size: 16px;'>No invoices found</div>")
                         .arg(Icons::family()));
    m_empty->setMinimumHeight(200);
    layout->addWidget(m_empty);
    // Gives both buttons their first look. It must come after they are created, since it uses both
    // pointers untested.
    styleFilterButtons();
    return section;
}

// ---- Invoice section ----

void HomeScreen::setFilter(InvoiceListFilter filter)
{
    // Set first, because the button styling and the model's page callback both read it.
    _filter = filter;
    styleFilterButtons();
    m_model->reload();
    // "Today" is counted again: the day may have turned since.
    refreshCounts();
    refreshSelection();
}

void HomeScreen::styleFilterButtons()
{
    for (QPushButton *b : {m_allButton, m_todayButton}) {
        // Two yes/no answers are compared. With the filter on "all", the all button gives true ==
        // true and is selected, while the today button gives false == true and is not. With
        // "today", the today button gives false == false and is selected.
        const bool selected = (b == m_allButton) == (_filter == InvoiceListFilter::all);
        // A property that was never set is invalid, which marks the first call for this button.
        const bool first = !b->property("selected").isValid();
        // Must be set before the animation starts, because its handler reads it for the font
        // weight.
        b->setProperty("selected", selected);
        auto *fade = b->findChild<QVariantAnimation *>(QStringLiteral("filterFade"));
        fade->stop();
        // A fade cut short goes on from the shade it had reached. If the button was at 0.4 on its
        // way to 1 and is deselected, it runs from 0.4 back to 0 without a jump.
        fade->setStartValue(first ? (selected ? 1.0 : 0.0) : b->property("shade").toDouble());
        fade->setEndValue(selected ? 1.0 : 0.0);
        if (first)
            fade->setDuration(0); // the first look is drawn at once
        fade->start();
        // Brings back the normal length after the 0 of the first call; for later calls it is the
        // same value again.
        fade->setDuration(200);
    }
}

void HomeScreen::refreshCounts()
{
    // Stored bills under the search (business copies too), whatever the filter: all of them
    // and today's, each in one count.
    DatabaseHelper::InvoiceFilter filter;
    filter.searchQuery = m_search->text();
    int total = 0;
    int today = 0;
    try {
        // An error in this count leaves both numbers at 0. An error in the second count keeps the
        // total and leaves today at 0, and the chips are updated in either case.
        total = DatabaseHelper::instance().countInvoices(filter);
        const QDate day = Clock::now().date();
        // The same filter is used again with the day added, so both counts share the search text.
        filter.from = QDateTime(day, QTime(0, 0));
        filter.to = QDateTime(day, QTime(23, 59, 59, 999));
        today = DatabaseHelper::instance().countInvoices(filter);
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error counting invoices"), e);
    }
    m_todayChip->setValue(QString::number(today));
    m_totalChip->setValue(QString::number(total));
}

int HomeScreen::rowOf(qint64 invoiceId) const
{
    // Must match the key form given to the model when it was created.
    return m_model->rowOf(QString::number(invoiceId));
}

// ---- Selection ----

void HomeScreen::refreshSelection()
{
    // Derives everything that shows the selection from the list of ids, so it can be called at any
    // time. With nothing selected it brings back the menu button and the normal title.
    const bool selecting = isSelectionMode();
    if (selecting)
        m_appBar->setLeading(QStringLiteral("close"), QStringLiteral("Clear Selection"));
    else
        m_appBar->setLeading(QStringLiteral("menu"), QStringLiteral("Open navigation menu"));
    m_selectAll->setVisible(selecting);
    m_deleteSelected->setVisible(selecting);
    const bool all = _selectedInvoiceIds.size() == visibleInvoices().size();
    m_selectAll->setIcon(Icons::icon(all ? QStringLiteral("deselect") : QStringLiteral("select_all"), Qt::white, 24));
    m_appBar->setTitle(selecting ? QStringLiteral("%1 Selected").arg(_selectedInvoiceIds.size())
                                 : QStringLiteral("Tamrivo"));
    m_delegate->selectionMode = selecting;
    // The delegate gets a copy as a set, which suits a lookup for each card. The copy does not
    // follow later changes of the list by itself.
    m_delegate->selected = QSet<qint64>(_selectedInvoiceIds.cbegin(), _selectedInvoiceIds.cend());
    // The delegate's fields were changed without a signal from the model, so the cards must be
    // told to repaint.
    m_view->repaintCards();
}

void HomeScreen::_toggleSelect(const Invoice &invoice)
{
    // The selection consists of database ids, so an invoice that has none cannot be part of it.
    if (!invoice.id)
        return;
    if (_selectedInvoiceIds.contains(*invoice.id))
        _selectedInvoiceIds.removeAll(*invoice.id);
    else
        _selectedInvoiceIds.append(*invoice.id);
    refreshSelection();
}

void HomeScreen::_selectAll()
{
    // Worked out before the list is cleared, since it depends on the number selected. The method
    // acts as a switch: it either empties the selection or fills it anew from the visible
    // invoices.
    const bool all = _selectedInvoiceIds.size() == visibleInvoices().size();
    _selectedInvoiceIds.clear();
    if (!all) {
        for (const Invoice &inv : visibleInvoices()) {
            // Invoices without an id are left out, as in _toggleSelect().
            if (inv.id)
                _selectedInvoiceIds.append(*inv.id);
        }
    }
    refreshSelection();
}

void HomeScreen::_clearSelection()
{
    _selectedInvoiceIds.clear();
    refreshSelection();
}

QCoro::Task<void> HomeScreen::_deleteSelectedWithConfirmation()
{
    // The screen can be destroyed while the dialog is open, so the pointer is tested before any
    // member is used again.
    QPointer<HomeScreen> self(this);
    // The number for the question is fixed before the dialog opens; _deleteSelected() reads the
    // ids itself.
    const int n = int(_selectedInvoiceIds.size());
    const bool yes = co_await Dialogs::confirm(this, QStringLiteral("Delete Invoices"),
                                               QStringLiteral("Delete %1 selected invoice(s)?").arg(n),
                                               QStringLiteral("Delete"), QStringLiteral("Cancel"), true);
    if (!self || !yes)
        co_return;
    co_await _deleteSelected();
}

QCoro::Task<void> HomeScreen::_deleteSelected()
{
    // Without an invoice holder the method ends and the selection stays as it was. It has no
    // co_await, so it runs through in one go and needs no test that the screen still exists.
    if (!m_invoices)
        co_return;
    // Selected ids that the grid no longer shows go too; the holder looks them up itself.
    const QList<qint64> ids = _selectedInvoiceIds;
    const RecordSave::DeleteOutcome<qint64> outcome = m_invoices->deleteInvoices(ids, m_items);
    // A deletion can succeed in part. If 4, 7 and 9 were selected and 7 failed, the selection
    // shrinks to 7, the title reads "1 Selected", and the refreshed grid and counts reflect the
    // removal of the other two.
    if (!outcome.failed.isEmpty()) {
        // What failed stays selected.
        _selectedInvoiceIds = outcome.failed;
        refreshSelection();
        m_model->refresh();
        refreshCounts();
        SnackBar::show(this, outcome.failureText(QStringLiteral("invoice(s)")), SnackBar::Kind::Error);
        co_return;
    }
    // Reached when no id failed. Emptying the selection also ends selection mode, before the grid
    // and the counts are brought up to date.
    _clearSelection();
    m_model->refresh();
    refreshCounts();
}
