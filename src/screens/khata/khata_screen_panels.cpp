/*
 * Builds the two fixed panels above the customer list: the filter row and the three summary cards.
 * The filter controls hold no state of their own logic; they pass a choice to setPeriod, setSort,
 * setCompactView or _pickRange, while typing in the search redraws directly. The summary is built
 * with empty amounts, and its labels are registered by name in m_labels so they can be found and
 * filled later. Both functions return a widget without a parent, which the caller has to place.
 */
#include "screens/khata/khata_screen.h"

#include "platform/async.h"
#include "screens/khata/khata_look.h"
#include "utils/format.h"
#include "widgets/icons.h"
#include "widgets/menus.h"
#include "widgets/search_field.h"

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <algorithm>

namespace {
using namespace KhataLook;
} // namespace

// ---- Filters and summary ----

QWidget *KhataScreen::buildFilterPanel()
{
    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("filterPanel"));
    panel->setStyleSheet(QStringLiteral("QFrame#filterPanel { background: white; border: 1px solid #E5E7EB; border-radius: 16px; }"));
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    m_search = new SearchField(QStringLiteral("Search by name or phone..."));
    // Connected to redraw without the text, so every edit of the search redraws the list.
    connect(m_search, &QLineEdit::textChanged, this, &KhataScreen::redraw);
    row->addWidget(m_search, 1);
    m_periodCombo = new QComboBox;
    m_periodCombo->setObjectName(QStringLiteral("periodCombo"));
    m_periodCombo->setToolTip(QStringLiteral("Period"));
    m_periodCombo->setMinimumWidth(170);
    m_periodCombo->addItems(periodLabels(_customRange));
    // activated fires only on a user's choice, so setting the index from code does not come back
    // here. It also fires when the current entry is chosen again, which lets a user pick another
    // custom range.
    connect(m_periodCombo, &QComboBox::activated, this, [this](int index) {
        // The index is used as a Khata::Period value, so periodLabels must keep the order of that
        // enum. The custom entry needs a dialog first, and as a slot cannot await, the coroutine
        // is started detached.
        if (index == int(Khata::Period::custom))
            Async::startDetached(_pickRange(), QStringLiteral("Error picking range"));
        else
            setPeriod(Khata::Period(index));
    });
    row->addWidget(m_periodCombo);

    // Captures row by reference, which holds because the lambda is called only while this function
    // runs.
    auto menuButton = [&](const QString &icon, const QString &tip) {
        auto *b = new QToolButton;
        b->setToolTip(tip);
        b->setIcon(Icons::icon(icon, QColor(0x37, 0x41, 0x51), 22));
        b->setFixedSize(40, 40);
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        row->addWidget(b);
        return b;
    };
    m_sortButton = menuButton(QStringLiteral("sort"), QStringLiteral("Sort"));
    m_sortMenu = new QMenu(this);
    const QStringList labels = sortLabels();
    // The position doubles as the KhataSort value: entry 2 calls setSort with nameAsc. The order
    // of sortLabels and of the enum must change together.
    for (int i = 0; i < labels.size(); ++i) {
        QAction *a = m_sortMenu->addAction(labels[i]);
        a->setCheckable(true);
        a->setData(i);
        connect(a, &QAction::triggered, this, [this, i] { setSort(KhataSort(i)); });
    }
    // The menu opens at the button's lower left corner, 40 pixels below its top, as the button has
    // a fixed height of 40.
    connect(m_sortButton, &QToolButton::clicked, this,
            [this] { m_sortMenu->popup(m_sortButton->mapToGlobal(QPoint(0, m_sortButton->height()))); });
    m_layoutButton = menuButton(QStringLiteral("grid_view"), QStringLiteral("View Layout"));
    m_layoutMenu = new QMenu(this);
    for (const auto &[label, value] : {std::pair{QStringLiteral("List View"), QStringLiteral("compact")},
                                       std::pair{QStringLiteral("Grid View"), QStringLiteral("comfortable")}}) {
        QAction *a = m_layoutMenu->addAction(label);
        a->setCheckable(true);
        a->setData(value);
        // Reduced to a plain bool for the click handler: "compact" gives true, "comfortable" gives
        // false.
        const bool compact = value == QLatin1String("compact");
        connect(a, &QAction::triggered, this, [this, compact] { setCompactView(compact); });
    }
    connect(m_layoutButton, &QToolButton::clicked, this,
            [this] { m_layoutMenu->popup(m_layoutButton->mapToGlobal(QPoint(0, m_layoutButton->height()))); });
    return panel;
}

// Builds the cards from one loop and files three labels for each, such as "Total Given title",
// "Total Given" and "Total Given caption". Those strings are lookup keys for label(), so renaming
// a card's title also changes its keys.
QWidget *KhataScreen::buildSummary()
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    for (const auto &[title, icon] : {std::pair{QStringLiteral("Total Given"), QStringLiteral("arrow_upward")},
                                      std::pair{QStringLiteral("Total Received"), QStringLiteral("arrow_downward")},
                                      std::pair{QStringLiteral("Net Balance"), QStringLiteral("account_balance_wallet")}}) {
        auto *card = new QFrame;
        card->setObjectName(QStringLiteral("summaryCard"));
        auto *r = new QHBoxLayout(card);
        r->setContentsMargins(16, 14, 16, 14);
        r->setSpacing(14);
        auto *iconLabel = new QLabel;
        iconLabel->setFixedSize(48, 48);
        iconLabel->setAlignment(Qt::AlignCenter);
        iconLabel->setObjectName(icon);
        r->addWidget(iconLabel);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel *heading = text(title, QStringLiteral("color: #6B7280; font-size: 13px; font-weight: 600;"));
        m_labels.insert(title + QStringLiteral(" title"), heading);
        texts->addWidget(heading);
        // Starts empty, as no figures are known while the page is being built.
        QLabel *amount = text(QString(), QString());
        m_labels.insert(title, amount);
        texts->addWidget(amount);
        // The net card's caption starts empty, while the other two have fixed text.
        QLabel *caption = text(title == QLatin1String("Total Given")      ? QStringLiteral("Debit amount")
                               : title == QLatin1String("Total Received") ? QStringLiteral("Credit amount")
                                                                          : QString(),
                               QStringLiteral("color: #9CA3AF; font-size: 12px;"));
        m_labels.insert(title + QStringLiteral(" caption"), caption);
        texts->addWidget(caption);
        r->addLayout(texts, 1);
        row->addWidget(card, 1);
        // Net Balance starts in red like Total Given; this is only its colour at construction.
        const QColor c = title == QLatin1String("Total Given") ? kRed : title == QLatin1String("Total Received") ? kGreen : kRed;
        // The rule names the card's id because QLabel is itself a QFrame: a bare QFrame rule would
        // draw the border around the labels inside as well.
        card->setStyleSheet(QStringLiteral("QFrame#summaryCard { background: %1; border: 1px solid %2; border-radius: 16px; }")
                                .arg(rgba(c, 0.06), rgba(c, 0.2)));
        iconLabel->setPixmap(Icons::icon(icon, c, 24).pixmap(24, 24));
        // A radius of 24 on the 48 pixel label makes a full circle.
        iconLabel->setStyleSheet(QStringLiteral("background: %1; border-radius: 24px;").arg(rgba(c, 0.12)));
        amount->setStyleSheet(QStringLiteral("color: %1; font-size: 22px; font-weight: 700; background: transparent; border: none;").arg(hex(c)));
        // Icons are not filed in m_labels, so the net card's icon is kept apart to stay reachable.
        if (title == QLatin1String("Net Balance"))
            m_netIcon = iconLabel;
    }
    return box;
}
