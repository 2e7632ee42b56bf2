/*
 * Shows the customers that can be added and collects a choice among them. m_chosen holds the
 * choice, and the rows are only a picture of it: a search edit or a toggled box leads to
 * rebuild(), which discards the rows and makes new ones for the matching candidates. m_checks maps
 * the ids shown now to their boxes. The sheet stores nothing and does not close itself; it emits
 * addRequested or closeRequested and leaves the rest to its owner.
 */
#include "screens/khata/khata_screen.h"

#include "screens/khata/khata_look.h"
#include "utils/format.h"
#include "widgets/app_avatar.h"
#include "widgets/icons.h"
#include "widgets/list_parts.h"
#include "widgets/search_field.h"

#include <QCheckBox>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

namespace {
using namespace KhataLook;
} // namespace

// ---- Selection sheet ----

KhataSelectSheet::KhataSelectSheet(QList<Customer> candidates, QWidget *parent)
    : QFrame(parent), m_candidates(std::move(candidates))
{
    setObjectName(QStringLiteral("khataSelectSheet"));
    setStyleSheet(QStringLiteral("QFrame#khataSelectSheet { background: white; border-top-left-radius: 24px;"
                                 " border-top-right-radius: 24px; }"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(20, 10, 20, 20);
    col->setSpacing(12);
    auto *handle = new QFrame;
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(QStringLiteral("background: #D1D5DB; border-radius: 2px;"));
    col->addWidget(handle, 0, Qt::AlignHCenter);
    auto *head = new QHBoxLayout;
    head->addWidget(text(QStringLiteral("Select Customer"), QStringLiteral("font-size: 20px; font-weight: 700; color: #1F2937;")), 1);
    auto *close = new QToolButton;
    close->setObjectName(QStringLiteral("closeButton"));
    close->setIcon(Icons::icon(QStringLiteral("close"), QColor(0x4B, 0x55, 0x63), 22));
    close->setAutoRaise(true);
    close->setToolTip(QStringLiteral("Close"));
    // Forwarded as a signal, because the overlay around the sheet does the closing.
    connect(close, &QToolButton::clicked, this, &KhataSelectSheet::closeRequested);
    m_close = close;
    head->addWidget(close);
    col->addLayout(head);
    m_search = new SearchField(QStringLiteral("Search name or phone"));
    connect(m_search, &QLineEdit::textChanged, this, [this] { rebuild(); });
    col->addWidget(m_search);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("candidateList"));
    m_list->setStyleSheet(QStringLiteral("QWidget#candidateList { background: white; }"));
    // Constructing the layout with m_list installs it there. rebuild() casts it back to
    // QVBoxLayout, so its type must stay the same.
    new QVBoxLayout(m_list);
    m_list->layout()->setContentsMargins(0, 0, 0, 0);
    m_list->layout()->setSpacing(8);
    scroll->setWidget(m_list);
    col->addWidget(scroll, 1);
    m_add = new QPushButton;
    m_add->setObjectName(QStringLiteral("addSelected"));
    m_add->setMinimumHeight(48);
    m_add->setCursor(Qt::PointingHandCursor);
    m_add->setStyleSheet(QStringLiteral("QPushButton { background: #2563EB; color: white; border: none; border-radius: 12px;"
                                        " font-weight: 700; } QPushButton:disabled { background: #BFDBFE; }"));
    // Sends the ids in the order they were chosen, including those the search hides at the moment,
    // so picks made under different searches are added together.
    connect(m_add, &QPushButton::clicked, this, [this] { emit addRequested(m_chosen); });
    col->addWidget(m_add);
    // Comes last because rebuild() reads m_search, m_list and m_add.
    rebuild();
}

// The ids come from a hash, so their order is not that of the rows.
QStringList KhataSelectSheet::shownIds() const { return m_checks.keys(); }
// Null for an id that the search hides. The pointer is good only until the next rebuild, which
// replaces the boxes.
QCheckBox *KhataSelectSheet::rowCheck(const QString &id) const { return m_checks.value(id); }

// Keeps each id at most once: choosing the same customer twice leaves one entry. The rows are
// rebuilt even when nothing changed.
void KhataSelectSheet::setChosen(const QString &id, bool on)
{
    if (on && !m_chosen.contains(id))
        m_chosen << id;
    else if (!on)
        m_chosen.removeAll(id);
    rebuild();
}

// Redraws the list from m_candidates, m_chosen and the search text, then updates the add button.
// The choice itself is not touched, so a row that returns after a search is still checked.
void KhataSelectSheet::rebuild()
{
    auto *col = static_cast<QVBoxLayout *>(m_list->layout());
    // takeAt hands over the layout item but not its widget, so the two are released separately.
    // The closing stretch has no widget, and there only the item is deleted.
    while (QLayoutItem *item = col->takeAt(0)) {
        // Deleted later rather than at once, since a widget may still have events being delivered
        // to it.
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    m_checks.clear();
    const QString query = m_search->text().toLower();
    for (const Customer &c : m_candidates) {
        // Names match in any case and anywhere within: "AR" becomes "ar" and finds "Market". The
        // phone is compared as stored, and an empty query lets every candidate through.
        if (!query.isEmpty() && !c.name.toLower().contains(query) && !c.phone.contains(query))
            continue;
        const bool on = m_chosen.contains(c.id);
        auto *row = new QFrame;
        row->setObjectName(QStringLiteral("candidateRow"));
        row->setStyleSheet(on ? QStringLiteral("QFrame#candidateRow { background: #EFF6FF; border: 1.5px solid #2563EB; border-radius: 12px; }")
                              : QStringLiteral("QFrame#candidateRow { background: white; border: 1px solid #E5E7EB; border-radius: 12px; }"));
        auto *r = new QHBoxLayout(row);
        r->setContentsMargins(12, 8, 12, 8);
        r->setSpacing(12);
        auto *circle = text(AppAvatar::initialOf(c.name),
                            QStringLiteral("font-weight: 700; color: #2563EB; font-size: 16px;"));
        circle->setFixedSize(40, 40);
        circle->setAlignment(Qt::AlignCenter);
        circle->setStyleSheet(circle->styleSheet() + QStringLiteral(" background: rgba(37,99,235,0.1); border-radius: 20px;"));
        r->addWidget(circle);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(text(c.name, QStringLiteral("font-size: 15px; color: #1F2937;%1").arg(on ? QStringLiteral(" font-weight: 700;") : QString())));
        // The address stands in for a missing phone, though the search does not look at it.
        texts->addWidget(text(c.phone.isEmpty() ? c.address : c.phone, QStringLiteral("font-size: 13px; color: #6B7280;")));
        r->addLayout(texts, 1);
        auto *check = new QCheckBox;
        // Set before toggled is connected; otherwise drawing a chosen row would itself call
        // setChosen and start another rebuild.
        check->setChecked(on);
        const QString id = c.id;
        connect(check, &QCheckBox::toggled, this, [this, id](bool v) {
            // setChosen replaces all rows, including the box that is emitting this signal, so it
            // waits until the event loop is reached again. With the sheet as context the call is
            // dropped if the sheet is destroyed first.
            QTimer::singleShot(0, this, [this, id, v] { setChosen(id, v); });
        });
        m_checks.insert(id, check);
        r->addWidget(check);
        ListParts::toggleOnTap(row, check);
        col->addWidget(row);
        row->show();
    }
    // No box was made, either because there are no candidates or because none matches the search.
    if (m_checks.isEmpty()) {
        auto *empty = new QWidget;
        auto *e = new QVBoxLayout(empty);
        e->setAlignment(Qt::AlignCenter);
        e->addWidget(glyph(QStringLiteral("search_off"), QColor(0x9C, 0xA3, 0xAF), 48), 0, Qt::AlignHCenter);
        QLabel *none = text(QStringLiteral("No customers found"), QStringLiteral("color: #9CA3AF; font-size: 15px;"));
        none->setObjectName(QStringLiteral("noCandidates"));
        e->addWidget(none, 0, Qt::AlignHCenter);
        col->addWidget(empty);
    }
    // Takes up the spare height so that a few rows stay together at the top.
    col->addStretch();
    m_list->adjustSize();
    // Counts the whole choice and not the rows in view: with three chosen and one shown it still
    // reads "Add Selected (3)".
    m_add->setText(QStringLiteral("Add Selected (%1)").arg(m_chosen.size()));
    // Disabled without a choice, so a click cannot request an empty list.
    m_add->setEnabled(!m_chosen.isEmpty());
}
