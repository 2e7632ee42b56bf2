#include "screens/business/business_invoice_list_screen.h"

#include "platform/async.h"
#include "platform/clock.h"
#include "providers/app_providers.h"
#include "providers/business_invoice_provider.h"
#include "providers/customer_provider.h"
#include "providers/invoice_provider.h"
#include "screens/business/business_invoice_preview_screen.h"
#include "screens/business/business_template_form_screen.h"
#include "services/billing/business_invoice_math.h"
#include "services/sync/sync_service.h"
#include "widgets/app_avatar.h"
#include "widgets/chips.h"
#include "widgets/dialogs.h"
#include "widgets/icons.h"
#include "widgets/menus.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"
#include "widgets/search_field.h"
#include "widgets/snack_bar.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kAll = QStringLiteral("All");
const QString kNewest = QStringLiteral("Date (Newest)");

QLabel *chip(const QString &text, const QColor &color)
{
    auto *l = new QLabel(text);
    l->setObjectName(QStringLiteral("infoChip"));
    l->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px; padding: 3px 10px; "
                                    "font-size: 11px; font-weight: 600;")
                         .arg(QColor(color.red(), color.green(), color.blue(), 30).name(QColor::HexArgb), color.name()));
    return l;
}

QLabel *caption(const QString &text)
{
    auto *l = new QLabel(text);
    l->setStyleSheet(QStringLiteral("color: #6B7280; font-size: 10px; font-weight: 600;"));
    return l;
}

} // namespace

// ---- Card ----

BusinessInvoiceCard::BusinessInvoiceCard(const InvoiceTemplate &inv, bool selectionMode, bool selected, QWidget *parent)
    : QFrame(parent), m_id(inv.id.value_or(-1))
{
    setObjectName(QStringLiteral("businessInvoiceCard"));
    setAttribute(Qt::WA_StyledBackground);
    const QColor accent = selected ? QColor(0x99, 0x1B, 0x1B) : QColor(0x25, 0x63, 0xEB);
    setStyleSheet(selected ? QStringLiteral("#businessInvoiceCard { background: #FEF2F2; border: 2px solid #DC2626; "
                                            "border-radius: 12px; }")
                           : QStringLiteral("#businessInvoiceCard { background: white; border: 1px solid #BFDBFE; "
                                            "border-radius: 12px; }"));
    setCursor(Qt::PointingHandCursor);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(14, 10, 14, 12);
    col->setSpacing(8);

    auto *top = new QHBoxLayout;
    if (selectionMode) {
        auto *mark = new QLabel;
        mark->setObjectName(QStringLiteral("selectionMark"));
        mark->setPixmap(Icons::icon(selected ? QStringLiteral("check_circle") : QStringLiteral("radio_button_unchecked"),
                                    selected ? accent : QColor(0x9C, 0xA3, 0xAF), 22)
                            .pixmap(22, 22));
        top->addWidget(mark);
    }
    auto *badge = new QLabel(QStringLiteral("#") + inv.invoiceNo);
    badge->setObjectName(QStringLiteral("numberBadge"));
    badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 2px 8px; "
                                        "font-weight: 700;")
                             .arg(QColor(accent.red(), accent.green(), accent.blue(), 30).name(QColor::HexArgb),
                                  accent.name()));
    top->addWidget(badge);
    top->addStretch();
    auto *amount = new QLabel(QStringLiteral("₹") + inv.grandTotal);
    amount->setObjectName(QStringLiteral("amount"));
    amount->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 800; color: %1;").arg(accent.name()));
    top->addWidget(amount);
    if (!selectionMode) {
        m_menu = new QToolButton;
        m_menu->setAutoRaise(true);
        m_menu->setIcon(Icons::icon(QStringLiteral("more_vert"), QColor(0x6B, 0x72, 0x80), 20));
        m_menu->setPopupMode(QToolButton::InstantPopup);
        auto *menu = new KitMenu(m_menu);
        for (const QString &entry : {QStringLiteral("Preview"), QStringLiteral("Edit"), QStringLiteral("Delete")}) {
            QAction *a = menu->addAction(entry);
            if (entry == QLatin1String("Delete"))
                KitMenu::markDestructive(a);
            connect(a, &QAction::triggered, this, [this, entry] { emit menuChosen(entry); });
        }
        m_menu->setMenu(menu);
        top->addWidget(m_menu);
    }
    col->addLayout(top);
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #E5E7EB;"));
    col->addWidget(line);

    auto *middle = new QHBoxLayout;
    auto *avatar = new AppAvatar(inv.customerName, 24, 14);
    avatar->setLocalPhotoPath(inv.localCustomerPhotoPath);
    avatar->setPhotoUrl(inv.customerPhotoUrl);
    middle->addWidget(avatar);
    auto *who = new QVBoxLayout;
    who->setSpacing(1);
    who->addWidget(caption(QStringLiteral("CUSTOMER")));
    auto *name = new QLabel(inv.customerName);
    name->setStyleSheet(QStringLiteral("font-weight: 700; color: #111827;"));
    who->addWidget(name);
    if (!inv.customerMobile.isEmpty())
        who->addWidget(new QLabel(inv.customerMobile));
    middle->addLayout(who, 1);
    auto *when = new QVBoxLayout;
    when->setSpacing(1);
    QLabel *dateCaption = caption(QStringLiteral("DATE"));
    dateCaption->setAlignment(Qt::AlignRight);
    when->addWidget(dateCaption);
    auto *date = new QLabel(inv.date);
    date->setAlignment(Qt::AlignRight);
    when->addWidget(date);
    middle->addLayout(when);
    col->addLayout(middle);

    m_chips = {inv.paymentMode.value_or(QStringLiteral("N/A")),
               QString::number(inv.items.size()) + QStringLiteral(" Items"), inv.invoiceType};
    auto *chips = new QHBoxLayout;
    chips->addWidget(chip(m_chips[0], selected ? accent : QColor(0xEA, 0x58, 0x0C)));
    chips->addStretch();
    chips->addWidget(chip(m_chips[1], selected ? accent : QColor(0x16, 0xA3, 0x4A)));
    chips->addStretch();
    chips->addWidget(chip(m_chips[2], accent));
    col->addLayout(chips);
}

void BusinessInvoiceCard::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressedAt = QDateTime::currentMSecsSinceEpoch();
    QFrame::mousePressEvent(event);
}

void BusinessInvoiceCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_pressedAt >= 0) {
        const bool held = QDateTime::currentMSecsSinceEpoch() - m_pressedAt >= 500;
        m_pressedAt = -1;
        if (held)
            emit longPressed();
        else
            emit tapped();
    } else if (event->button() == Qt::RightButton) {
        emit longPressed();
    }
    QFrame::mouseReleaseEvent(event);
}

// ---- Screen ----

QStringList BusinessInvoiceListScreen::paymentModeFilters()
{
    return QStringList{kAll} + BusinessInvoiceMath::paymentModes();
}

QStringList BusinessInvoiceListScreen::invoiceTypeFilters()
{
    return {kAll, QStringLiteral("TAX INVOICE"), QStringLiteral("BILL OF SUPPLY"), QStringLiteral("CASH MEMO")};
}

QStringList BusinessInvoiceListScreen::sortLabels()
{
    return {kNewest,
            QStringLiteral("Date (Oldest)"),
            QStringLiteral("Amount (High to Low)"),
            QStringLiteral("Amount (Low to High)"),
            QStringLiteral("Invoice No (Asc)"),
            QStringLiteral("Invoice No (Desc)")};
}

BusinessInvoiceListScreen::BusinessInvoiceListScreen(QWidget *parent)
    : PageScaffold(QStringLiteral("Saved Business Invoices"), parent)
{
    setObjectName(QStringLiteral("businessInvoiceList"));
    if (AppProviders *tree = AppProviders::current()) {
        m_provider = tree->get<BusinessInvoiceProvider>();
        m_customers = tree->get<CustomerProvider>();
    }
    setMaxBodyWidth(800);
    QToolButton *add = appBar()->addAction(QStringLiteral("add"), QStringLiteral("Create New"));
    connect(add, &QToolButton::clicked, this, [this] { Async::startDetached(_createNew(), QStringLiteral("Create New")); });
    QPushButton *fab = setFloatingButton(QStringLiteral("add"), QStringLiteral("Create New"), QStringLiteral("Create New"));
    connect(fab, &QPushButton::clicked, this, [this] { Async::startDetached(_createNew(), QStringLiteral("Create New")); });

    selectionBar()->setGradient(QColor(0x99, 0x1B, 0x1B), QColor(0x99, 0x1B, 0x1B));
    m_selectAll = selectionBar()->addAction(QStringLiteral("select_all"), QStringLiteral("Select All"));
    m_deleteSelected = selectionBar()->addAction(QStringLiteral("delete"), QStringLiteral("Delete Selected"));
    connect(m_selectAll, &QToolButton::clicked, this, &BusinessInvoiceListScreen::selectAllShown);
    connect(m_deleteSelected, &QToolButton::clicked, this,
            [this] { Async::startDetached(_confirmDeleteSelected(), QStringLiteral("Delete selected")); });
    connect(this, &PageScaffold::selectionCleared, this, &BusinessInvoiceListScreen::clearSelection);

    body()->addWidget(_buildSearchAndFilter());
    m_empty = new QLabel;
    m_empty->setObjectName(QStringLiteral("emptyState"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(QStringLiteral("color: #6B7280; font-size: 15px; padding: 40px;"));
    body()->addWidget(m_empty);
    m_listHost = new QWidget;
    auto *listCol = new QVBoxLayout(m_listHost);
    listCol->setContentsMargins(0, 0, 0, 80);
    listCol->setSpacing(12);
    body()->addWidget(m_listHost);
    body()->addStretch();
    if (m_provider)
        connect(m_provider, &StateHolder::changed, this, &BusinessInvoiceListScreen::rebuild);
    if (m_customers)
        connect(m_customers, &StateHolder::changed, this, &BusinessInvoiceListScreen::rebuild);
    rebuild();
}

void BusinessInvoiceListScreen::showEvent(QShowEvent *event)
{
    PageScaffold::showEvent(event);
    // The holder outlives this screen: a search left from an earlier visit must not filter
    // a list whose box is empty.
    if (m_provider && m_search && m_provider->searchQuery() != m_search->text())
        m_provider->updateSearchQuery(m_search->text());
    if (m_opened)
        return;
    m_opened = true;
    QTimer::singleShot(0, this, [this] {
        if (m_provider && m_provider->invoices().isEmpty())
            m_provider->loadInvoices();
        SyncService::instance().syncIfOnline();
    });
}

QWidget *BusinessInvoiceListScreen::_buildSearchAndFilter()
{
    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("searchPanel"));
    panel->setStyleSheet(QStringLiteral("#searchPanel { background: white; border-radius: 12px; }"));
    auto *col = new QVBoxLayout(panel);
    col->setContentsMargins(12, 12, 12, 12);
    m_search = new SearchField(QStringLiteral("Search by customer, mobile, no..."));
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &t) {
        if (m_provider)
            m_provider->updateSearchQuery(t);
    });
    col->addWidget(m_search);
    auto *row = new QHBoxLayout;
    m_sortChip = new QPushButton;
    m_sortChip->setObjectName(QStringLiteral("sortChip"));
    m_sortChip->setIcon(Icons::icon(QStringLiteral("sort"), QColor(0x37, 0x41, 0x51), 18));
    m_filterChip = new QPushButton(QStringLiteral("Filter"));
    m_filterChip->setObjectName(QStringLiteral("filterChip"));
    m_filterChip->setIcon(Icons::icon(QStringLiteral("filter_list"), QColor(0x37, 0x41, 0x51), 18));
    // Chip-sized, so the chosen sort and filter read whole in a narrow window.
    for (QPushButton *chip : {m_sortChip, m_filterChip}) {
        chip->setProperty("chip", true);
        chip->setMinimumWidth(chip->fontMetrics().horizontalAdvance(QStringLiteral("Online Transfer")) + 64);
    }
    m_reset = new QToolButton;
    m_reset->setToolTip(QStringLiteral("Reset"));
    m_reset->setIcon(Icons::icon(QStringLiteral("refresh"), QColor(0xEF, 0x44, 0x44), 20));
    row->addWidget(m_sortChip, 1);
    row->addWidget(m_filterChip, 1);
    row->addWidget(m_reset);
    col->addLayout(row);
    connect(m_sortChip, &QPushButton::clicked, this, [this] { Async::startDetached(_showSortDialog(), QStringLiteral("Sort")); });
    connect(m_filterChip, &QPushButton::clicked, this,
            [this] { Async::startDetached(_showFilterDialog(), QStringLiteral("Filter")); });
    connect(m_reset, &QToolButton::clicked, this, &BusinessInvoiceListScreen::resetFilters);
    return panel;
}

BusinessInvoiceCard *BusinessInvoiceListScreen::card(qint64 id) const
{
    for (BusinessInvoiceCard *c : m_cards) {
        if (c->invoiceId() == id)
            return c;
    }
    return nullptr;
}

void BusinessInvoiceListScreen::rebuild()
{
    for (BusinessInvoiceCard *c : std::as_const(m_cards)) {
        c->hide();
        c->deleteLater();
    }
    m_cards.clear();
    setSelectionCount(int(m_selected.size()));
    selectionBar()->setTitle(QStringLiteral("%1 Selected").arg(m_selected.size()));
    if (floatingButton())
        floatingButton()->setVisible(m_selected.isEmpty());
    if (!m_provider) {
        m_empty->setText(QStringLiteral("No saved invoices found."));
        return;
    }
    const bool filtered = m_provider->paymentModeFilter() != kAll || m_provider->invoiceTypeFilter() != kAll;
    m_sortChip->setText(m_provider->sortBy());
    m_filterChip->setStyleSheet(filtered ? QStringLiteral("QPushButton { background: #DBEAFE; color: #1D4ED8; "
                                                          "font-weight: 700; }")
                                         : QString());
    m_reset->setVisible(filtered || m_provider->sortBy() != kNewest);

    const QList<InvoiceTemplate> shown = m_provider->filteredInvoices();
    const QList<qint64> shownIds = [&] {
        QList<qint64> ids;
        for (const InvoiceTemplate &t : shown)
            ids << t.id.value_or(-1);
        return ids;
    }();
    const bool allShownSelected =
        !shownIds.isEmpty() && std::all_of(shownIds.begin(), shownIds.end(), [&](qint64 id) { return m_selected.contains(id); });
    m_selectAll->setIcon(Icons::icon(allShownSelected ? QStringLiteral("deselect") : QStringLiteral("select_all"),
                                     Qt::white, 22));

    if (m_provider->isLoading() && m_provider->invoices().isEmpty()) {
        m_empty->setText(QStringLiteral("Loading..."));
        m_empty->show();
        return;
    }
    if (shown.isEmpty()) {
        m_empty->setText(m_provider->invoices().isEmpty() ? QStringLiteral("No saved invoices found.")
                                                          : QStringLiteral("No matching invoices found."));
        m_empty->show();
        return;
    }
    m_empty->hide();
    const bool selectionMode = !m_selected.isEmpty();
    for (const InvoiceTemplate &inv : shown) {
        const qint64 id = inv.id.value_or(-1);
        auto *c = new BusinessInvoiceCard(inv, selectionMode, m_selected.contains(id));
        m_listHost->layout()->addWidget(c);
        m_cards << c;
        connect(c, &BusinessInvoiceCard::tapped, this, [this, inv, id] {
            if (m_selected.isEmpty())
                _showPreview(inv);
            else
                toggleSelect(id);
        });
        connect(c, &BusinessInvoiceCard::longPressed, this, [this, id] { addToSelection(id); });
        connect(c, &BusinessInvoiceCard::menuChosen, this, [this, inv](const QString &entry) {
            if (entry == QLatin1String("Preview"))
                _showPreview(inv);
            else if (entry == QLatin1String("Edit"))
                Async::startDetached(_edit(inv), QStringLiteral("Edit"));
            else
                Async::startDetached(_confirmDelete(inv), QStringLiteral("Delete"));
        });
    }
}

void BusinessInvoiceListScreen::toggleSelect(qint64 id)
{
    if (m_selected.contains(id))
        m_selected.removeAll(id);
    else
        m_selected << id;
    rebuild();
}

void BusinessInvoiceListScreen::addToSelection(qint64 id)
{
    if (!m_selected.contains(id))
        m_selected << id;
    rebuild();
}

void BusinessInvoiceListScreen::clearSelection()
{
    m_selected.clear();
    rebuild();
}

void BusinessInvoiceListScreen::selectAllShown()
{
    if (!m_provider)
        return;
    QList<qint64> shown;
    for (const InvoiceTemplate &t : m_provider->filteredInvoices())
        shown << t.id.value_or(-1);
    const bool all = !shown.isEmpty() && std::all_of(shown.begin(), shown.end(), [&](qint64 id) { return m_selected.contains(id); });
    if (all) {
        m_selected.clear();
    } else {
        for (qint64 id : shown) {
            if (!m_selected.contains(id))
                m_selected << id;
        }
    }
    rebuild();
}

QCoro::Task<void> BusinessInvoiceListScreen::_createNew()
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        co_return;
    QPointer<BusinessInvoiceListScreen> self(this);
    const QVariant saved = co_await nav->pushForResult(new BusinessTemplateFormScreen);
    if (self && saved.toBool() && m_provider)
        m_provider->loadInvoices();
}

QCoro::Task<void> BusinessInvoiceListScreen::_edit(InvoiceTemplate invoice)
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        co_return;
    QPointer<BusinessInvoiceListScreen> self(this);
    const QVariant saved = co_await nav->pushForResult(new BusinessTemplateFormScreen(invoice));
    if (self && saved.toBool() && m_provider)
        m_provider->loadInvoices();
}

void BusinessInvoiceListScreen::_showPreview(const InvoiceTemplate &invoice)
{
    if (Navigator *nav = Navigator::of(this))
        nav->push(new BusinessInvoicePreviewScreen(invoice));
}

namespace {
// The bills' holder, which keeps the invoices' history copies.
InvoiceProvider *historyHolder()
{
    AppProviders *tree = AppProviders::current();
    return tree ? tree->get<InvoiceProvider>() : nullptr;
}
} // namespace

QCoro::Task<void> BusinessInvoiceListScreen::_confirmDelete(InvoiceTemplate invoice)
{
    QPointer<BusinessInvoiceListScreen> self(this);
    const bool yes = co_await Dialogs::confirm(this, QStringLiteral("Confirm Delete"),
                                               QStringLiteral("Are you sure you want to delete invoice %1?").arg(invoice.invoiceNo),
                                               QStringLiteral("Delete"), QStringLiteral("Cancel"), true);
    if (!self || !yes || !m_provider || !invoice.id)
        co_return;
    // Logged by the holder; the list shows what it holds, and the user is told.
    SnackBar::attempt(this, QStringLiteral("Error deleting invoice"),
                      [&] { m_provider->deleteInvoice(*invoice.id, historyHolder()); });
}

QCoro::Task<void> BusinessInvoiceListScreen::_confirmDeleteSelected()
{
    QPointer<BusinessInvoiceListScreen> self(this);
    const int n = int(m_selected.size());
    const bool yes = co_await Dialogs::confirm(this, QStringLiteral("Confirm Delete"),
                                               QStringLiteral("Are you sure you want to delete %1 selected invoices?").arg(n),
                                               QStringLiteral("Delete"), QStringLiteral("Cancel"), true);
    if (!self || !yes || !m_provider)
        co_return;
    const QList<qint64> ids = m_selected;
    m_selected.clear();
    rebuild();
    const RecordSave::DeleteOutcome<qint64> outcome = m_provider->deleteInvoicesBulk(ids, historyHolder());
    if (!self)
        co_return;
    if (outcome.failed.isEmpty())
        SnackBar::show(this, QStringLiteral("%1 invoices deleted successfully!").arg(ids.size()), SnackBar::Kind::Error);
    else
        SnackBar::show(this, outcome.failureText(QStringLiteral("invoices")), SnackBar::Kind::Error);
}

QCoro::Task<void> BusinessInvoiceListScreen::_showSortDialog()
{
    if (!m_provider)
        co_return;
    QList<SheetAction> actions;
    for (const QString &label : sortLabels())
        actions << SheetAction{label, label == m_provider->sortBy() ? QStringLiteral("✓") : QString(), false};
    QPointer<BusinessInvoiceListScreen> self(this);
    const std::optional<int> chosen = co_await Dialogs::bottomSheet(this, QStringLiteral("Sort By"), actions);
    if (self && chosen && *chosen >= 0 && *chosen < actions.size() && m_provider)
        m_provider->updateSortBy(actions[*chosen].label);
}

QCoro::Task<void> BusinessInvoiceListScreen::_showFilterDialog()
{
    if (!m_provider)
        co_return;
    QBoxLayout *body = nullptr;
    QFrame *card = Dialogs::makeDialogCard(QStringLiteral("Filters"), &body);
    auto section = [&](const QString &title, const QStringList &values, const QString &current, bool payment) {
        auto *label = new QLabel(title);
        label->setStyleSheet(QStringLiteral("font-weight: 700;"));
        body->addWidget(label);
        auto *group = new ChipGroup;
        group->setObjectName(payment ? QStringLiteral("paymentModeChips") : QStringLiteral("invoiceTypeChips"));
        for (const QString &v : values)
            group->addChip(v, v);
        group->setSelected(current);
        QPointer<BusinessInvoiceProvider> provider = m_provider;
        connect(group, &ChipGroup::selectionChanged, group, [provider, payment](const QVariant &v) {
            if (!provider)
                return;
            if (payment)
                provider->updateFilters(std::nullopt, v.toString());
            else
                provider->updateFilters(v.toString(), std::nullopt);
        });
        body->addWidget(group);
    };
    section(QStringLiteral("Payment Mode"), paymentModeFilters(), m_provider->paymentModeFilter(), true);
    section(QStringLiteral("Invoice Type"), invoiceTypeFilters(), m_provider->invoiceTypeFilter(), false);
    auto *buttons = new QHBoxLayout;
    auto *clear = new QPushButton(QStringLiteral("Clear All"));
    auto *apply = new QPushButton(QStringLiteral("Apply"));
    buttons->addWidget(clear);
    buttons->addStretch();
    buttons->addWidget(apply);
    body->addLayout(buttons);
    auto *overlay = new Overlay(this, card, Overlay::Placement::Bottom);
    QPointer<BusinessInvoiceProvider> provider = m_provider;
    connect(clear, &QPushButton::clicked, overlay, [overlay, provider] {
        if (provider)
            provider->clearFilters();
        overlay->finish();
    });
    connect(apply, &QPushButton::clicked, overlay, [overlay] { overlay->finish(); });
    co_await Overlay::run(overlay);
}

void BusinessInvoiceListScreen::resetFilters()
{
    if (!m_provider)
        return;
    m_provider->clearFilters();
    m_search->clear();
    m_provider->updateSearchQuery(QString());
}
