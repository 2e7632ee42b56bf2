#include "screens/estimates/estimate_list_screen.h"

#include "platform/clock.h"
#include "providers/app_providers.h"
#include "providers/estimate_provider.h"
#include "screens/estimates/estimate_detail_screen.h"
#include "screens/estimates/estimate_form_screen.h"
#include "services/billing/estimate_totals.h"
#include "utils/format.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"
#include "widgets/paged_list.h"
#include "widgets/search_field.h"
#include "widgets/spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

namespace {

// A card that answers a click anywhere on it.
class EstimateCard : public QFrame {
public:
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick)
            onClick();
    }
};

} // namespace

EstimateListScreen::EstimateListScreen(QWidget *parent)
    : PageScaffold(QStringLiteral("Estimates"), parent)
{
    setObjectName(QStringLiteral("estimateListScreen"));
    setMaxBodyWidth(1000);
    if (AppProviders *tree = AppProviders::current())
        m_estimates = tree->get<EstimateProvider>();

    QPushButton *fab = setFloatingButton(QStringLiteral("add"), QStringLiteral("New Estimate"));
    connect(fab, &QPushButton::clicked, this, &EstimateListScreen::openEstimateForm);

    m_spinner = new Spinner;
    body()->addWidget(m_spinner, 0, Qt::AlignHCenter);

    m_search = new SearchField(QStringLiteral("Search by Name, Mobile No., Number"));
    m_search->setObjectName(QStringLiteral("estimateSearch"));
    body()->addWidget(m_search);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        _searchQuery = text;
        rebuild();
    });

    m_grid = new GridBox(1, 4.0, 10);
    m_grid->setObjectName(QStringLiteral("estimateGrid"));
    body()->addWidget(m_grid);

    m_empty = new QWidget;
    auto *emptyCol = new QVBoxLayout(m_empty);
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
    connect(m_createButton, &QPushButton::clicked, this, &EstimateListScreen::openEstimateForm);
    body()->addWidget(m_empty);
    body()->addStretch();

    if (m_estimates)
        connect(m_estimates, &StateHolder::changed, this, &EstimateListScreen::rebuild);
    rebuild();
    QTimer::singleShot(0, this, [this] {
        if (m_estimates)
            m_estimates->loadEstimates();
    });
}

bool EstimateListScreen::isExpired(const Estimate &estimate, const QDateTime &now)
{
    return estimate.expiryDate.toLocalTime().date() < now.toLocalTime().date();
}

QList<Estimate> EstimateListScreen::shown(const QList<Estimate> &all, const QString &query)
{
    QList<Estimate> out;
    const QString q = query.toLower();
    for (const Estimate &e : all) {
        if (q.isEmpty() || e.clientName.toLower().contains(q) || e.clientPhone.toLower().contains(q)
            || e.estimateNumber.toLower().contains(q))
            out.append(e);
    }
    std::stable_sort(out.begin(), out.end(), [](const Estimate &a, const Estimate &b) { return a.date > b.date; });
    return out;
}

void EstimateListScreen::resizeEvent(QResizeEvent *event)
{
    PageScaffold::resizeEvent(event);
    m_grid->setColumns(width() > 800 ? 2 : 1);
}

QList<QWidget *> EstimateListScreen::cards() const
{
    return m_grid->items();
}

void EstimateListScreen::rebuild()
{
    const bool loading = m_estimates && m_estimates->isLoading();
    const QList<Estimate> list = m_estimates ? shown(m_estimates->estimates(), _searchQuery) : QList<Estimate>();
    m_grid->setColumns(width() > 800 ? 2 : 1);
    m_grid->clear();
    for (const Estimate &e : list)
        m_grid->addItem(buildEstimateCard(e));
    m_spinner->setVisible(loading);
    // A search that matches nothing keeps its field, so a typo can be corrected.
    m_search->setVisible(!loading && (!list.isEmpty() || !_searchQuery.isEmpty()));
    m_grid->setVisible(!loading && !list.isEmpty());
    m_empty->setVisible(!loading && list.isEmpty());
    m_emptyLabel->setText(_searchQuery.isEmpty() ? QStringLiteral("No estimates created yet")
                                                 : QStringLiteral("No results found"));
    m_createButton->setVisible(_searchQuery.isEmpty());
}

void EstimateListScreen::openEstimateForm()
{
    if (Navigator *nav = Navigator::of(this))
        nav->push(new EstimateFormScreen);
}

QWidget *EstimateListScreen::buildEstimateCard(const Estimate &estimate)
{
    auto *card = new EstimateCard;
    card->setObjectName(QStringLiteral("estimateCard"));
    card->setCursor(Qt::PointingHandCursor);
    card->setStyleSheet(QStringLiteral("QFrame#estimateCard { background: white; border: 1px solid #E5E7EB; border-radius: 12px; }"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 14, 10);
    auto *icon = new QLabel;
    icon->setFixedSize(40, 40);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("background: #FEF3C7; border-radius: 20px;"));
    icon->setPixmap(Icons::icon(QStringLiteral("description"), QColor(0xF5, 0x9E, 0x0B), 22).pixmap(22, 22));
    row->addWidget(icon);
    auto *texts = new QVBoxLayout;
    auto *title = new QLabel(estimate.clientName);
    title->setObjectName(QStringLiteral("estimateTitle"));
    title->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 15px;"));
    auto *subtitle = new QLabel(QStringLiteral("#") + estimate.estimateNumber + QStringLiteral(" • ")
                                + Dates::format(estimate.date, QStringLiteral("dd MMM yyyy")));
    subtitle->setObjectName(QStringLiteral("estimateSubtitle"));
    subtitle->setStyleSheet(QStringLiteral("color: #6B7280;"));
    texts->addWidget(title);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    auto *right = new QVBoxLayout;
    auto *total = new QLabel(EstimateTotals::amount(estimate.total));
    total->setObjectName(QStringLiteral("estimateTotal"));
    total->setStyleSheet(QStringLiteral("font-weight: 700;"));
    right->addWidget(total, 0, Qt::AlignRight);
    const bool expired = isExpired(estimate, Clock::now());
    auto *badge = new QLabel(expired ? QStringLiteral("Expired") : QStringLiteral("Valid"));
    badge->setObjectName(QStringLiteral("estimateBadge"));
    badge->setStyleSheet(expired ? QStringLiteral("color: #EF4444; background: #FEE2E2; border-radius: 6px; padding: 2px 8px; font-size: 11px;")
                                 : QStringLiteral("color: #10B981; background: #D1FAE5; border-radius: 6px; padding: 2px 8px; font-size: 11px;"));
    right->addWidget(badge, 0, Qt::AlignRight);
    row->addLayout(right);
    card->onClick = [this, estimate] {
        if (Navigator *nav = Navigator::of(this))
            nav->push(new EstimateDetailScreen(estimate));
    };
    return card;
}
