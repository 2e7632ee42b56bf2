/*
 * Shows stored estimates as painted cards in a paged, searchable list and opens the detail or form
 * screen from it. Typing saves the query and then reloads the model, whose fetch callback reads
 * that saved query, so the order of the two matters. When rows arrive, the model's signal leads to
 * refreshState, which adjusts the search field, the empty text and the create button. A change in
 * the provider also runs refreshState and queues a fresh read. The delegate paints what shownTexts
 * returns, so wording and expiry are decided by the screen and layout by the delegate.
 */
#include "screens/estimates/estimate_list_screen.h"

#include "platform/clock.h"
#include "platform/log.h"
#include "providers/app_providers.h"
#include "providers/estimate_provider.h"
#include "screens/estimates/estimate_detail_screen.h"
#include "screens/estimates/estimate_form_screen.h"
#include "services/billing/estimate_totals.h"
#include "services/storage/database_helper.h"
#include "services/sync/number_clashes.h"
#include "utils/format.h"
#include "widgets/card_list_view.h"
#include "widgets/card_painter.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"
#include "widgets/search_field.h"
#include "widgets/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {

// Also colours the subtitle of an estimate whose number is repeated, not just the expired badge.
const QColor kExpired(0xEF, 0x44, 0x44);
const QColor kValid(0x10, 0xB9, 0x81);

// The card: a round document icon, the customer and "#number • date", and at the right the
// total over the badge.
class EstimateDelegate : public CardDelegate {
public:
    explicit EstimateDelegate(const EstimateListScreen *screen) : m_screen(screen) {}

    // A card this high leaves 44 after the two insets of 10 in paintCard, enough for the icon
    // circle of 40.
    int cardHeight(const QModelIndex &, int) const override { return 64; }

    void paintCard(QPainter *p, const QRect &card, const QModelIndex &index, bool hovered) const override
    {
        const Estimate &e = EstimateListScreen::Model::recordOf(index);
        const bool duplicate = m_screen->isDuplicateNumber(e.estimateNumber);
        // The positions are fixed by cardTexts: 0 is the title, 1 the subtitle, 2 the total and 3
        // the badge.
        const QStringList texts = m_screen->shownTexts(e);
        CardPainter::card(p, card, 12, Qt::white, hovered ? QColor(0x93, 0xC5, 0xFD) : QColor(0xE5, 0xE7, 0xEB), false);
        const QRect inner = card.adjusted(14, 10, -14, -10);
        const QRect circle(inner.left(), inner.center().y() - 20, 40, 40);
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(0xFE, 0xF3, 0xC7));
        p->drawEllipse(circle);
        CardPainter::icon(p, circle, QStringLiteral("description"), QColor(0xF5, 0x9E, 0x0B), 22);

        // The colour is chosen by comparing the badge's wording, so a new wording in cardTexts
        // must be changed here too, or expired cards turn green.
        const bool expired = texts.at(3) == QLatin1String("Expired");
        const QColor badgeColour = expired ? kExpired : kValid;
        const QSize badge = CardPainter::chipSize(texts.at(3));
        // The right column is as wide as the wider of total and badge; the customer's name gets
        // what remains.
        const int rightWidth = std::max(badge.width(), CardPainter::textWidth(texts.at(2), 14, QFont::Bold));
        const QRect right(inner.right() - rightWidth, inner.top(), rightWidth, inner.height());
        const int totalHeight = CardPainter::lineHeight(14, QFont::Bold);
        // Total, a gap of 4 and badge are centred as one block: with heights 20 and 22 the block
        // is 46, so it starts 23 above the middle.
        const int top = inner.center().y() - (totalHeight + 4 + badge.height()) / 2;
        CardPainter::text(p, QRect(right.left(), top, right.width(), totalHeight), texts.at(2), 14, QFont::Bold,
                          QColor(0x11, 0x18, 0x27), Qt::AlignRight | Qt::AlignVCenter);
        QColor tint = badgeColour;
        tint.setAlpha(36);
        // QRect::right() is left + width - 1, hence the + 1. For a column at 100 that is 80 wide,
        // right() is 179, and a badge of 60 starts at 120 and ends on 179.
        CardPainter::chip(p, QPoint(right.right() - badge.width() + 1, top + totalHeight + 4), texts.at(3), tint,
                          badgeColour);

        // Keeps 14 free on both sides of the text. With the circle ending at 53 and the right
        // column starting at 300, the text starts at 67 and is 219 wide, so it stops 14 short of
        // 300.
        const QRect textArea(circle.right() + 14, inner.top(), right.left() - circle.right() - 28, inner.height());
        const int titleHeight = CardPainter::lineHeight(15, QFont::Bold);
        const int subHeight = CardPainter::lineHeight(13);
        const int y = textArea.center().y() - (titleHeight + 2 + subHeight) / 2;
        CardPainter::text(p, QRect(textArea.left(), y, textArea.width(), titleHeight), texts.at(0), 15, QFont::Bold,
                          QColor(0x11, 0x18, 0x27));
        CardPainter::text(p, QRect(textArea.left(), y + titleHeight + 2, textArea.width(), subHeight), texts.at(1), 13,
                          QFont::Normal, duplicate ? kExpired : QColor(0x6B, 0x72, 0x80));
    }

private:
    const EstimateListScreen *m_screen;
};

} // namespace

EstimateListScreen::EstimateListScreen(QWidget *parent)
    : PageScaffold(QStringLiteral("Estimates"), parent)
{
    setObjectName(QStringLiteral("estimateListScreen"));
    // Without a provider tree m_estimates stays null; the list still reads storage but gets no
    // change signals.
    if (AppProviders *tree = AppProviders::current())
        m_estimates = tree->get<EstimateProvider>();

    QPushButton *fab = setFloatingButton(QStringLiteral("add"), QStringLiteral("New Estimate"));
    connect(fab, &QPushButton::clicked, this, &EstimateListScreen::openEstimateForm);

    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 16, 0, 0);
    column->setSpacing(6);

    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 0, 16, 0);
    m_search = new SearchField(QStringLiteral("Search by Name, Mobile No., Number"));
    m_search->setObjectName(QStringLiteral("estimateSearch"));
    m_search->setMaximumWidth(1000);
    searchRow->addWidget(m_search);
    column->addLayout(searchRow);

    // The key is the id as text, and setReadByKeys below hands such keys back to storage. An
    // estimate without an id gets "0".
    m_model = new Model([](const Estimate &e) { return QString::number(e.id.value_or(0)); }, 20, this);
    // The query is read and lower-cased at each fetch, so later pages follow the current search
    // while searchQuery() keeps the text as typed. Storage takes the limit before the offset, the
    // reverse of this callback.
    m_model->setFetch([this](int offset, const Estimate *, int limit) {
        return DatabaseHelper::instance().getEstimatesPage(_searchQuery.toLower(), limit, offset);
    });
    m_model->setReadByKeys([](const QStringList &ids) { return DatabaseHelper::instance().getEstimatesByKeys(ids); });
    m_list = new CardListView;
    m_list->setObjectName(QStringLiteral("estimateGrid"));
    m_list->setDelegate(new EstimateDelegate(this));
    m_list->setSpacing(10);
    m_list->setContentMargins(QMargins(16, 10, 16, 96));
    m_list->setMaxContentWidth(1000);

    auto *empty = new QWidget;
    auto *emptyCol = new QVBoxLayout(empty);
    emptyCol->addStretch();
    auto *icon = new QLabel;
    icon->setPixmap(Icons::icon(QStringLiteral("description"), QColor(0x9C, 0xA3, 0xAF), 64).pixmap(64, 64));
    emptyCol->addWidget(icon, 0, Qt::AlignHCenter);
    m_emptyLabel = new QLabel;
    m_emptyLabel->setObjectName(QStringLiteral("emptyText"));
    m_emptyLabel->setStyleSheet(QStringLiteral("color: #6B7280; font-size: 16px;"));
    emptyCol->addWidget(m_emptyLabel, 0, Qt::AlignHCenter);
    m_createButton = new QPushButton(QStringLiteral("Create Estimate"));
    m_createButton->setObjectName(QStringLiteral("createEstimate"));
    emptyCol->addWidget(m_createButton, 0, Qt::AlignHCenter);
    emptyCol->addStretch(2);
    connect(m_createButton, &QPushButton::clicked, this, &EstimateListScreen::openEstimateForm);
    m_list->setEmptyState(empty);
    m_list->setModel(m_model);
    column->addWidget(m_list, 1);
    setBodyWidget(page);

    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        _searchQuery = text;
        m_model->reload();
    });
    connect(m_list, &CardListView::tapped, this, [this](const QModelIndex &index) { openRow(index.row()); });
    connect(m_model, &PagedListModel::loaded, this, &EstimateListScreen::refreshState);
    connect(m_model, &PagedListModel::failed, this, [this](const QString &message) {
        SnackBar::showError(this, QStringLiteral("Error loading estimates"), message);
    });
    if (m_estimates) {
        // refreshState works on the rows the model holds at this moment; the new read comes later
        // through the queued call.
        connect(m_estimates, &StateHolder::changed, this, [this] {
            refreshState();
            m_refreshCall.request();
        });
    }
    // The cards page from storage; the holder announces every write and sync.
    m_model->reload();
    // Sets the empty text and the button for the first time, without waiting for the model's
    // signal.
    refreshState();
}

bool EstimateListScreen::isExpired(const Estimate &estimate, const QDateTime &now)
{
    // Compares local calendar days, so an estimate stays valid through its whole expiry day: one
    // expiring at 09:00 is still "Valid" at 23:00 and "Expired" after midnight. A UTC expiry of
    // 20:00 on the 10th falls on the 11th at UTC+5:30 and holds through the 11th there.
    return estimate.expiryDate.toLocalTime().date() < now.toLocalTime().date();
}

QStringList EstimateListScreen::cardTexts(const Estimate &estimate, const QDateTime &now, bool duplicate)
{
    return {estimate.clientName,
            QStringLiteral("#") + (duplicate ? NumberClashes::marked(estimate.estimateNumber) : estimate.estimateNumber)
                + QStringLiteral(" • ")
                + Dates::format(estimate.date, QStringLiteral("dd MMM yyyy")),
            EstimateTotals::amount(estimate.total),
            isExpired(estimate, now) ? QStringLiteral("Expired") : QStringLiteral("Valid")};
}

QStringList EstimateListScreen::shownTexts(const Estimate &estimate) const
{
    // The clock is read at each call, so a card repainted after midnight changes its badge without
    // a reload.
    return cardTexts(estimate, Clock::now(), isDuplicateNumber(estimate.estimateNumber));
}

void EstimateListScreen::resizeEvent(QResizeEvent *event)
{
    PageScaffold::resizeEvent(event);
    // A width of exactly 800 still gives 0. The grid is set again just when the number changes,
    // not at each step of a window drag.
    const int columns = width() > 800 ? 2 : 0;
    if (columns != m_list->columns())
        m_list->setGrid(columns, 4.0);
}

// Repeated numbers go with the stored estimates, not with a search or a page: NumberClashes
// keeps them until storage writes.
bool EstimateListScreen::isDuplicateNumber(const QString &number) const
{
    // Painting one card asks this twice, once for the subtitle's colour and once through
    // shownTexts, so the answer has to come quickly.
    return NumberClashes::repeated(QStringLiteral("estimates"), number);
}

void EstimateListScreen::refreshState()
{
    // hasLoaded keeps a model that is still waiting for its first page from counting as an empty
    // list, which would hide the search field.
    const bool none = m_model->hasLoaded() && m_model->rowCount() == 0;
    // A search that matches nothing keeps its field, so a typo can be corrected.
    m_search->setVisible(!none || !_searchQuery.isEmpty());
    m_emptyLabel->setText(_searchQuery.isEmpty() ? QStringLiteral("No estimates created yet")
                                                 : QStringLiteral("No results found"));
    m_createButton->setVisible(_searchQuery.isEmpty());
}

void EstimateListScreen::openRow(int row)
{
    // The range is tested before at() is called. A record without an id is ignored because the
    // lookup below needs one.
    if (row < 0 || row >= m_model->rowCount() || !m_model->at(row).id)
        return;
    // The card holds no lines: the detail gets the whole stored estimate.
    std::optional<Estimate> estimate;
    try {
        estimate = DatabaseHelper::instance().getEstimate(*m_model->at(row).id);
    } catch (const std::exception &e) {
        SnackBar::showError(this, QStringLiteral("Error opening estimate"), AppError::textOf(e));
        return;
    }
    // The row can be older than storage. The user is told why nothing opens, and the list is read
    // again.
    if (!estimate) {
        SnackBar::show(this, QStringLiteral("This estimate was already converted or deleted"), SnackBar::Kind::Error);
        m_model->refresh();
        return;
    }
    // The screen is created once a navigator is found, so none is left without an owner when there
    // is none.
    if (Navigator *nav = Navigator::of(this))
        nav->push(new EstimateDetailScreen(*estimate));
}

void EstimateListScreen::openEstimateForm()
{
    if (Navigator *nav = Navigator::of(this))
        nav->push(new EstimateFormScreen);
}
