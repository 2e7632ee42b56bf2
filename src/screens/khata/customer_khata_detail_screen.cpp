/*
 * Shows one customer's ledger: the balance and quick actions on the left, the entries on the
 * right. _load reads the totals over all entries into m_whole and then calls readRows, which reads
 * the figures for the chosen period and type into m_figures, gives the model its row count and
 * page reader, and calls redraw. Changing type or sort needs readRows alone; a new period, a sync
 * or a saved or deleted entry goes through _load. The dialogs are coroutines, and those that go on
 * working with the screen after a wait first check that it still exists.
 */
#include "screens/khata/customer_khata_detail_screen.h"

#include "platform/app_error.h"
#include "services/storage/database_helper.h"
#include "platform/async.h"
#include "platform/file_bytes.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/share.h"
#include "platform/url_launcher.h"
#include "providers/app_providers.h"
#include "providers/customer_provider.h"
#include "providers/profile_provider.h"
#include "providers/transaction_provider.h"
#include "services/sync/sync_service.h"
#include "screens/home/home_screen.h"
#include "screens/khata/khata_customer_dialog.h"
#include "screens/khata/khata_look.h"
#include "screens/khata/ledger_entry_sheet.h"
#include "screens/khata/payment_receipt_screen.h"
#include "services/documents/pdf_service.h"
#include "services/printing/printing_helper.h"
#include "utils/format.h"
#include "widgets/app_avatar.h"
#include "widgets/dialogs.h"
#include "widgets/card_list_view.h"
#include "widgets/card_painter.h"
#include "widgets/gone_record.h"
#include "widgets/icons.h"
#include "widgets/menus.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"
#include "widgets/saved_file.h"
#include "widgets/snack_bar.h"

#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <tuple>

namespace {
using namespace KhataLook;

// A positive balance is what the customer owes the shop, a negative one what the shop owes the
// customer. The colour follows the same sign as balanceText, so the two must be changed together.
QColor balanceColour(double balance) { return balance > 0 ? kRed : balance < 0 ? kGreen : kGrey; }
QString balanceText(double balance)
{
    return balance > 0 ? QStringLiteral("You will get")
                       : balance < 0 ? QStringLiteral("You will give") : QStringLiteral("Settled");
}

// Places the customer block (avatar, name, phone) after the back button of the bar.
class TitlePlacer : public QObject {
public:
    // The bar is the parent and so owns this object, which is why the caller can create it without
    // keeping a pointer.
    TitlePlacer(AppBar *bar, QWidget *title) : QObject(bar), m_bar(bar), m_title(title) { bar->installEventFilter(this); }

protected:
    // Returning false lets the bar handle the event as usual; the filter just uses it as a signal
    // to place the title again.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Resize || e->type() == QEvent::Show || e->type() == QEvent::LayoutRequest)
            place();
        return false;
    }

private:
    // Fits the title between the back button and the leftmost visible action. With a bar 1000
    // wide, a back button ending at 47 and the first action at 700, it starts at 55 and is 700 -
    // 55 - 8 = 637 wide. The width is held at 0 or more, because a narrow bar could otherwise make
    // it negative.
    void place()
    {
        int left = 12;
        if (QToolButton *back = m_bar->leadingButton(); back && back->isVisible())
            left = back->geometry().right() + 8;
        int right = m_bar->width();
        for (QWidget *w : m_bar->actions())
            if (w->isVisible())
                right = std::min(right, w->geometry().left());
        m_title->setGeometry(left, 0, std::max(0, right - left - 8), m_bar->height());
    }
    AppBar *m_bar;
    QWidget *m_title;
};

// One entry: the type's arrow in a tinted circle, title, date and note, the amount, and the
// menu button.
class EntryDelegate : public CardDelegate {
public:
    // Every row is as tall as one with a note, its texts centred: a long ledger is laid out
    // from one height, reading no entry and measuring no other row.
    EntryDelegate() : m_titleH(CardPainter::lineHeight(16, QFont::Bold)), m_lineH(CardPainter::lineHeight(13)) {}

    // The height of the text block for one row, used both for the fixed row height and for
    // centring. It must match the steps by which paintCard moves y, or the texts drift from the
    // centre.
    int textsHeight(bool note) const { return m_titleH + 2 + m_lineH + (note ? 2 + m_lineH : 0); }

    // The 28 is the 14 above and 14 below that paintCard leaves as margins, and 44 is the diameter
    // of the arrow's circle. With a title line of 20 and small lines of 16, the texts take 56 and
    // the row is 84 high.
    int cardHeight(const QModelIndex &, int) const override { return std::max(44, textsHeight(true)) + 28; }

    // The menu button's square, used for painting, for hit testing and as the place where the menu
    // opens. On a card 600 wide at x = 0 it covers 552 to 587, which leaves 12 pixels to the edge.
    QRect zoneRect(const QRect &card, const QModelIndex &, const QString &zone) const override
    {
        if (zone != QLatin1String("more"))
            return {};
        return {card.right() - 12 - 36 + 1, card.center().y() - 18, 36, 36};
    }

    // The whole 36 by 36 square reacts, not just the icon drawn in it. Elsewhere the empty name
    // leaves the click to the row itself.
    QString zoneAt(const QRect &card, const QModelIndex &index, const QPoint &pos) const override
    {
        return zoneRect(card, index, QStringLiteral("more")).contains(pos) ? QStringLiteral("more") : QString();
    }

    // Places the fixed parts from both ends, the circle at the left and the menu button and amount
    // at the right, and gives the remaining width to the texts.
    void paintCard(QPainter *p, const QRect &card, const QModelIndex &index, bool hovered) const override
    {
        const TransactionEntry &e = CustomerKhataDetailScreen::Model::recordOf(index);
        const QStringList texts = CustomerKhataDetailScreen::rowTexts(e);
        const bool debit = Khata::isDebit(e);
        const QColor colour = debit ? kRed : kGreen;
        CardPainter::card(p, card, 16, Qt::white, hovered ? QColor(0xBF, 0xDB, 0xFE) : QColor(0xE5, 0xE7, 0xEB), true);
        const QRect inner = card.adjusted(16, 14, -12, -14);
        const QRect circle(inner.left(), inner.center().y() - 22, 44, 44);
        QColor tint = colour;
        tint.setAlphaF(0.1);
        p->save();
        p->setPen(Qt::NoPen);
        p->setBrush(tint);
        p->drawEllipse(circle);
        p->restore();
        CardPainter::icon(p, circle, debit ? QStringLiteral("arrow_upward") : QStringLiteral("arrow_downward"), colour, 22);

        const QRect more = zoneRect(card, index, QStringLiteral("more"));
        CardPainter::icon(p, more, QStringLiteral("more_vert"), kGrey, 22);
        // The amount is measured before the texts are placed, so it gets its full width and a long
        // title or note has to make do with what is left.
        const int amountWidth = CardPainter::textWidth(texts.at(3), 20, QFont::Bold);
        const QRect amount(more.left() - 14 - amountWidth, inner.top(), amountWidth, inner.height());
        CardPainter::text(p, amount, texts.at(3), 20, QFont::Bold, colour, Qt::AlignRight | Qt::AlignVCenter);

        const int left = circle.right() + 15;
        const int width = amount.left() - 14 - left;
        // The row height allows for a note, but the block is centred by what this entry really
        // has, so one without a note does not leave a gap at the bottom.
        int y = inner.center().y() - textsHeight(!texts.at(2).isEmpty()) / 2;
        const int titleH = m_titleH;
        const int lineH = m_lineH;
        CardPainter::text(p, QRect(left, y, width, titleH), texts.at(0), 16, QFont::Bold, QColor(0x1F, 0x29, 0x37));
        y += titleH + 2;
        CardPainter::text(p, QRect(left, y, width, lineH), texts.at(1), 13, QFont::Normal, kGrey);
        y += lineH + 2;
        if (!texts.at(2).isEmpty()) {
            p->save();
            // The note is drawn by hand because it is italic. It is shortened with the metrics of
            // the same italic font, as measuring it upright could cut it at the wrong place.
            QFont italic = CardPainter::font(13);
            italic.setItalic(true);
            p->setFont(italic);
            p->setPen(kGrey);
            p->drawText(QRect(left, y, width, lineH), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                        QFontMetrics(italic).elidedText(texts.at(2), Qt::ElideRight, width));
            p->restore();
        }
    }

private:
    int m_titleH;
    int m_lineH;
};
} // namespace

// The positions are fixed, as paintCard reads them by index: title, date, note, amount. A missing
// note is an empty text and not left out, so the amount stays at index 3.
QStringList CustomerKhataDetailScreen::rowTexts(const TransactionEntry &entry)
{
    return {Khata::isDebit(entry) ? QStringLiteral("Payment Given") : QStringLiteral("Payment Received"),
            Dates::format(entry.date, QStringLiteral("dd MMM yyyy, hh:mm a")), entry.note.value_or(QString()),
            Money::screen(entry.amount)};
}

// ---- Screen ----

CustomerKhataDetailScreen::CustomerKhataDetailScreen(const Customer &customer, QWidget *parent)
    : PageScaffold(QString(), parent), _customer(customer)
{
    setObjectName(QStringLiteral("customerKhataDetailScreen"));
    if (AppProviders *tree = AppProviders::current()) {
        m_transactions = tree->get<TransactionProvider>();
        m_profile = tree->get<ProfileProvider>();
        // The customer list itself is made when a customer is edited: made here, it would read
        // a page of customers this screen never shows.
        m_tree = tree;
    }
    // The widgets come first, because _load ends in redraw, which writes to labels made here
    // without testing for null.
    buildPage();
    // Entries a sync or a listener brings from another device show at once (this screen's
    // own writes reload when their popup has closed).
    connect(
        &SyncService::instance(), &SyncService::syncStream, this,
        [this](const QString &stage) {
            if (stage == QLatin1String("completed_transactions"))
                _load();
        },
        Qt::QueuedConnection);
    // A customer deleted on another device closes her ledger with a notice: it takes no new work.
    const QString id = _customer.id;
    // The lookup goes to the database with an id copied at opening. The customer held by this
    // screen would still look present after the stored record has gone.
    GoneRecord::watch(
        this, {QStringLiteral("completed_customers"), QStringLiteral("completed_transactions")},
        [id] { return DatabaseHelper::instance().getCustomer(id).has_value(); },
        [this] { return GoneRecord::deletedElsewhere(_customer.name); });
    _load();
}

CustomerKhataDetailScreen::~CustomerKhataDetailScreen() = default;

// The order must follow the values of Khata::Period, since redraw and the options dialog use the
// period's number as an index into this list. The custom range comes last, and its label carries
// the picked dates.
QStringList CustomerKhataDetailScreen::periodLabels(const std::optional<Khata::Range> &range)
{
    return {QStringLiteral("All Time"), QStringLiteral("Today"), QStringLiteral("This Week"), QStringLiteral("This Month"),
            QStringLiteral("This Year"), Khata::customRangeLabel(range, QStringLiteral("yMMMd"), QStringLiteral(" - "))};
}

// The order must follow the values of DetailSort: the combo's index is cast straight to that type.
QStringList CustomerKhataDetailScreen::sortLabels()
{
    return {QStringLiteral("Date: Recent First"), QStringLiteral("Date: Oldest First"),
            QStringLiteral("Amount: High to Low"), QStringLiteral("Amount: Low to High")};
}

// Worked out from the clock at each call, not stored, so a period such as "Today" moves on with
// the date when the list is read again. No value means the period has no lower bound.
std::optional<QDateTime> CustomerKhataDetailScreen::_from() const
{
    return Khata::periodFrom(_period, Clock::now(), _customRange);
}

std::optional<QDateTime> CustomerKhataDetailScreen::_to() const
{
    return Khata::periodTo(_period, Clock::now(), _customRange);
}

QAbstractButton *CustomerKhataDetailScreen::button(const QString &name) const { return m_buttons.value(name); }
QLabel *CustomerKhataDetailScreen::label(const QString &name) const { return m_labels.value(name); }

// Builds the bar and the two panes once; later changes go through refreshHeader and redraw, which
// find the widgets by their names in m_labels and m_buttons.
void CustomerKhataDetailScreen::buildPage()
{
    appBar()->setBarHeight(80);
    auto *title = new QWidget(appBar());
    title->setObjectName(QStringLiteral("ledgerTitle"));
    auto *tRow = new QHBoxLayout(title);
    tRow->setContentsMargins(0, 0, 0, 0);
    tRow->setSpacing(12);
    m_avatar = new AppAvatar(_customer.name, 18, 14);
    m_avatar->setBackgroundColor(QColor(255, 255, 255, 61));
    tRow->addWidget(m_avatar);
    auto *names = new QVBoxLayout;
    names->setSpacing(0);
    names->addStretch();
    m_labels.insert(QStringLiteral("name"), text(QString(), QStringLiteral("color: white; font-size: 16px; font-weight: 700;")));
    m_labels.insert(QStringLiteral("phone"), text(QString(), QStringLiteral("color: rgba(255,255,255,0.7); font-size: 12px;")));
    names->addWidget(m_labels.value(QStringLiteral("name")));
    names->addWidget(m_labels.value(QStringLiteral("phone")));
    names->addStretch();
    tRow->addLayout(names, 1);
    // The title block is a child of the bar but not part of its layout, so without the placer it
    // would keep its default position over the back button.
    new TitlePlacer(appBar(), title);

    QToolButton *call = appBar()->addAction(QStringLiteral("phone"), QStringLiteral("Call Customer"));
    connect(call, &QToolButton::clicked, this, [this] { _callCustomer(); });
    m_buttons.insert(QStringLiteral("Call Customer"), call);
    QToolButton *edit = appBar()->addAction(QStringLiteral("edit"), QStringLiteral("Edit Customer"));
    connect(edit, &QToolButton::clicked, this,
            [this] { Async::startDetached(_editCustomer(), QStringLiteral("Error editing customer")); });
    m_buttons.insert(QStringLiteral("Edit Customer"), edit);
    auto *newEntry = new QPushButton(QStringLiteral("New Entry"));
    newEntry->setObjectName(QStringLiteral("newEntryButton"));
    newEntry->setIcon(Icons::icon(QStringLiteral("add"), kBlue, 20));
    newEntry->setCursor(Qt::PointingHandCursor);
    newEntry->setMinimumHeight(40);
    newEntry->setStyleSheet(QStringLiteral("QPushButton { background: white; color: #2563EB; border: none; border-radius: 10px;"
                                           " font-weight: 700; padding: 0 16px; } QPushButton:hover { background: #EFF6FF; }"));
    connect(newEntry, &QPushButton::clicked, this,
            [this] { Async::startDetached(_addEdit(std::nullopt), QStringLiteral("Error saving transaction")); });
    appBar()->addActionWidget(newEntry);
    m_buttons.insert(QStringLiteral("New Entry"), newEntry);
    // Needs the avatar and the name and phone labels, so it has to follow their creation.
    refreshHeader();

    auto *bodyWidget = new QWidget;
    bodyWidget->setObjectName(QStringLiteral("ledgerBody"));
    bodyWidget->setAttribute(Qt::WA_StyledBackground);
    bodyWidget->setStyleSheet(QStringLiteral("QWidget#ledgerBody { background: #F3F4F6; }"));
    auto *panes = new QHBoxLayout(bodyWidget);
    panes->setContentsMargins(0, 0, 0, 0);
    panes->setSpacing(0);
    panes->addWidget(buildLeftPane());
    panes->addWidget(buildRightPane(), 1);
    setBodyWidget(bodyWidget);
}

// Creates the balance card, the totals and the action tiles. The figures start empty and get their
// text, and the card its colours, in redraw.
QWidget *CustomerKhataDetailScreen::buildLeftPane()
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("ledgerLeftPane"));
    scroll->setFixedWidth(320);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea#ledgerLeftPane { background: white; border-right: 1px solid #E5E7EB; }"));
    auto *pane = new QWidget;
    pane->setObjectName(QStringLiteral("leftPaneBody"));
    pane->setStyleSheet(QStringLiteral("QWidget#leftPaneBody { background: white; }"));
    auto *col = new QVBoxLayout(pane);
    col->setContentsMargins(20, 20, 20, 20);
    col->setSpacing(16);

    m_summary = new QFrame;
    m_summary->setObjectName(QStringLiteral("balanceCard"));
    auto *s = new QVBoxLayout(m_summary);
    s->setContentsMargins(20, 20, 20, 20);
    s->setSpacing(8);
    auto *head = new QHBoxLayout;
    m_wallet = new QLabel;
    m_wallet->setFixedSize(40, 40);
    m_wallet->setAlignment(Qt::AlignCenter);
    head->addWidget(m_wallet);
    head->addWidget(text(QStringLiteral("Current Balance"), QStringLiteral("color: #6B7280; font-size: 14px; font-weight: 600;")), 1);
    s->addLayout(head);
    m_labels.insert(QStringLiteral("balance"), text(QString(), QString()));
    m_labels.insert(QStringLiteral("balanceText"), text(QString(), QString()));
    s->addWidget(m_labels.value(QStringLiteral("balance")));
    s->addWidget(m_labels.value(QStringLiteral("balanceText")));
    col->addWidget(m_summary);

    auto *figures = new QHBoxLayout;
    // "given" and "got" are the keys under which redraw looks up these labels, so a renamed key
    // has to be changed there as well.
    for (const auto &[key, caption, colour] : {std::tuple{QStringLiteral("given"), QStringLiteral("Total Given"), kRed},
                                               std::tuple{QStringLiteral("got"), QStringLiteral("Total Got"), kGreen}}) {
        auto *box = new QVBoxLayout;
        box->setSpacing(2);
        box->addWidget(text(caption, QStringLiteral("color: #6B7280; font-size: 12px;")));
        QLabel *value = text(QString(), QStringLiteral("color: %1; font-size: 16px; font-weight: 700;").arg(hex(colour)));
        m_labels.insert(key, value);
        box->addWidget(value);
        figures->addLayout(box, 1);
    }
    col->addLayout(figures);
    // The period's or the type's own sums, when the list shows less than every entry.
    QLabel *period = text(QString(), QStringLiteral("color: #4B5563; font-size: 13px;"));
    period->setWordWrap(true);
    m_labels.insert(QStringLiteral("periodFigures"), period);
    col->addWidget(period);
    col->addSpacing(8);
    col->addWidget(text(QStringLiteral("QUICK ACTIONS"),
                        QStringLiteral("color: #6B7280; font-size: 12px; font-weight: 700; letter-spacing: 1.2px;")));

    // Builds one action row and registers it under its visible caption. Two tiles with the same
    // caption would therefore hide one another from button(). The helper borrows the column by
    // reference, which holds because it is used inside this method and not kept.
    auto tile = [&](const QString &label, const QString &icon, std::function<void()> run) {
        auto *b = new QPushButton;
        b->setObjectName(QStringLiteral("actionTile"));
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(52);
        b->setStyleSheet(QStringLiteral("QPushButton#actionTile { background: white; border: 1px solid #E5E7EB; border-radius: 12px;"
                                        " text-align: left; } QPushButton#actionTile:hover { background: #F9FAFB; border-color: #BFDBFE; }"));
        auto *r = new QHBoxLayout(b);
        r->setContentsMargins(14, 0, 10, 0);
        r->setSpacing(12);
        r->addWidget(glyph(icon, kBlue, 22));
        QLabel *l = text(label, QStringLiteral("color: #1F2937; font-size: 14px; font-weight: 600;"));
        // A label lying on the button would otherwise be the widget under the mouse; being
        // transparent to it, the label lets the press and the hover reach the button.
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        r->addWidget(l, 1);
        r->addWidget(glyph(QStringLiteral("chevron_right"), QColor(0x9C, 0xA3, 0xAF), 20));
        connect(b, &QPushButton::clicked, this, std::move(run));
        m_buttons.insert(label, b);
        col->addWidget(b);
    };
    // The type filter does not narrow the statement, but the chosen period does; see
    // downloadStatement.
    tile(QStringLiteral("Download Statement"), QStringLiteral("picture_as_pdf"), [this] { downloadStatement(); });
    // Reminders ask for all the customer owes, whatever period and type are shown.
    tile(QStringLiteral("Share Reminder Image"), QStringLiteral("image"), [this] {
        // The balance is read at the click. When that fails, wholeBalance has already told the
        // user, so nothing more happens here.
        if (const std::optional<double> balance = wholeBalance(QStringLiteral("Error sharing reminder image")))
            Async::startDetached(_shareKhataReminderImageWhatsApp(*balance),
                                 QStringLiteral("Error sharing reminder image"));
    });
    tile(QStringLiteral("Send SMS Reminder"), QStringLiteral("message"), [this] {
        if (const std::optional<double> balance = wholeBalance(QStringLiteral("Error sending SMS reminder")))
            _smsCustomer(*balance);
    });
    tile(QStringLiteral("Filter & Sort Options"), QStringLiteral("tune"),
         [this] { Async::startDetached(_openOptions(), QStringLiteral("Error opening options")); });
    col->addStretch();
    scroll->setWidget(pane);
    return scroll;
}

// Stacks the header, the list and the empty state in one column. The list and the empty state
// share the space, and redraw shows one of them at a time.
QWidget *CustomerKhataDetailScreen::buildRightPane()
{
    auto *pane = new QWidget;
    auto *col = new QVBoxLayout(pane);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *header = new QFrame;
    header->setObjectName(QStringLiteral("listHeader"));
    header->setStyleSheet(QStringLiteral("QFrame#listHeader { background: white; border-bottom: 1px solid #E5E7EB; }"));
    header->setFixedHeight(64);
    auto *h = new QHBoxLayout(header);
    h->setContentsMargins(24, 0, 24, 0);
    QLabel *count = text(QString(), QStringLiteral("color: #1F2937; font-size: 18px; font-weight: 700;"));
    m_labels.insert(QStringLiteral("count"), count);
    h->addWidget(count, 1);
    for (const auto &[name, icon] : {std::pair{QStringLiteral("List"), QStringLiteral("view_list")},
                                     std::pair{QStringLiteral("Grid"), QStringLiteral("grid_view")}}) {
        auto *b = new QToolButton;
        b->setToolTip(name);
        b->setObjectName(name == QLatin1String("List") ? QStringLiteral("listToggle") : QStringLiteral("gridToggle"));
        b->setFixedSize(36, 36);
        b->setIconSize(QSize(20, 20));
        b->setCursor(Qt::PointingHandCursor);
        // The choice is kept as a plain flag for the click handler, which runs long after the
        // loop's own names are gone.
        const bool grid = name == QLatin1String("Grid");
        connect(b, &QToolButton::clicked, this, [this, grid] {
            m_grid = grid;
            redraw();
        });
        m_buttons.insert(name, b);
        h->addWidget(b);
    }
    col->addWidget(header);

    // The entries of the rows painted are read 50 at a time, and those far from the screen are
    // let go.
    m_model = new LedgerRows([this] { readRows(); }, this);
    m_view = new CardListView;
    m_view->setObjectName(QStringLiteral("entryList"));
    m_view->setDelegate(new EntryDelegate);
    // Holds as long as EntryDelegate gives every row the same height. If a row's height came to
    // depend on its entry, this would have to go, and laying out a long ledger would mean reading
    // it.
    m_view->setUniformRows(true);
    m_view->setSpacing(16);
    m_view->setContentMargins(QMargins(24, 20, 24, 24));
    m_view->setModel(m_model);
    col->addWidget(m_view, 1);
    connect(m_view, &CardListView::tapped, this, [this](const QModelIndex &index) {
        Async::startDetached(_showTransactionReceipt(m_model->at(index.row())), QStringLiteral("Error opening receipt"));
    });
    // The zone's name is not checked, because the delegate reports a single one, "more". A second
    // zone would need a test here, or it would open the same menu.
    connect(m_view, &CardListView::zoneClicked, this,
            [this](const QModelIndex &index, const QString &, const QRect &at) { openRowMenu(index.row(), at); });

    m_empty = new QWidget;
    m_empty->setObjectName(QStringLiteral("emptyState"));
    auto *e = new QVBoxLayout(m_empty);
    e->setAlignment(Qt::AlignCenter);
    e->setSpacing(12);
    QLabel *icon = glyph(QStringLiteral("receipt_long"), QColor(0x6B, 0x72, 0x80, 51), 96);
    e->addWidget(icon, 0, Qt::AlignHCenter);
    e->addWidget(text(QStringLiteral("No transactions found"), QStringLiteral("color: #6B7280; font-size: 18px;")), 0,
                 Qt::AlignHCenter);
    auto *first = new QPushButton(QStringLiteral("Add First Entry"));
    first->setObjectName(QStringLiteral("addFirstEntry"));
    first->setIcon(Icons::icon(QStringLiteral("add"), Qt::white, 20));
    first->setCursor(Qt::PointingHandCursor);
    first->setMinimumHeight(44);
    first->setStyleSheet(QStringLiteral("QPushButton { background: #2563EB; color: white; border: none; border-radius: 10px;"
                                        " font-weight: 700; padding: 0 20px; }"));
    connect(first, &QPushButton::clicked, this,
            [this] { Async::startDetached(_addEdit(std::nullopt), QStringLiteral("Error saving transaction")); });
    m_buttons.insert(QStringLiteral("Add First Entry"), first);
    e->addWidget(first, 0, Qt::AlignHCenter);
    col->addWidget(m_empty, 1);
    return pane;
}

// Copies name, photo and phone from _customer into the bar. Call it after each change of
// _customer, as nothing here watches that field.
void CustomerKhataDetailScreen::refreshHeader()
{
    m_avatar->setName(_customer.name);
    m_avatar->setLocalPhotoPath(_customer.localPhotoPath);
    m_avatar->setPhotoUrl(_customer.photoUrl);
    m_labels.value(QStringLiteral("name"))->setText(_customer.name);
    m_labels.value(QStringLiteral("phone"))->setText(Phone::printed(_customer.phone));
}

// Paints what is already in memory and reads nothing: m_whole fills the balance card, m_figures
// the line for the period, and the model gives the count. It is therefore cheap enough for a mere
// change of the toggles.
void CustomerKhataDetailScreen::redraw()
{
    // The card states what is owed over every entry; the period's part is named as such below it.
    const double balance = m_whole.balance();
    const QColor colour = balanceColour(balance);
    m_summary->setStyleSheet(QStringLiteral("QFrame#balanceCard { background: %1; border: 1px solid %2; border-radius: 16px; }")
                                 .arg(rgba(colour, 0.05), rgba(colour, 0.2)));
    m_wallet->setPixmap(Icons::icon(QStringLiteral("account_balance_wallet"), colour, 22).pixmap(22, 22));
    m_wallet->setStyleSheet(QStringLiteral("background: %1; border-radius: 20px; border: none;").arg(rgba(colour, 0.12)));
    QLabel *amount = m_labels.value(QStringLiteral("balance"));
    // The sign is dropped from the amount, since colour and caption carry it: -250 shows as 250 in
    // green with "You will give".
    amount->setText(Money::screen(std::abs(balance)));
    amount->setStyleSheet(QStringLiteral("color: %1; font-size: 32px; font-weight: 700; background: transparent; border: none;")
                              .arg(hex(colour)));
    QLabel *state = m_labels.value(QStringLiteral("balanceText"));
    state->setText(balanceText(balance));
    state->setStyleSheet(QStringLiteral("color: %1; font-size: 14px; font-weight: 600; background: transparent; border: none;")
                             .arg(rgba(colour, 0.8)));
    m_labels.value(QStringLiteral("given"))->setText(Money::screen(m_whole.given));
    m_labels.value(QStringLiteral("got"))->setText(Money::screen(m_whole.got));
    QLabel *period = m_labels.value(QStringLiteral("periodFigures"));
    period->setText(narrowed() ? Khata::periodFiguresText(periodLabels(_customRange).value(int(_period)),
                                                          {m_figures.given, m_figures.got}, _typeFilter)
                               : QString());
    period->setVisible(narrowed());
    // The model counts every entry that matches the filter, including those whose contents have
    // not been read yet, so this is not just the number on screen.
    m_labels.value(QStringLiteral("count"))->setText(QStringLiteral("Transactions (%1)").arg(m_model->rowCount()));

    for (const QString &name : {QStringLiteral("List"), QStringLiteral("Grid")}) {
        // True for the button that matches the current mode: for "Grid" when m_grid is set, and
        // for "List" when it is not, because false equals false.
        const bool on = (name == QLatin1String("Grid")) == m_grid;
        auto *b = static_cast<QToolButton *>(m_buttons.value(name));
        b->setIcon(Icons::icon(name == QLatin1String("Grid") ? QStringLiteral("grid_view") : QStringLiteral("view_list"),
                               on ? kBlue : QColor(0x9C, 0xA3, 0xAF), 20));
        b->setStyleSheet(on ? QStringLiteral("QToolButton { background: #EFF6FF; border: none; border-radius: 8px; }")
                            : QStringLiteral("QToolButton { background: transparent; border: none; border-radius: 8px; }"));
    }

    // The empty state depends on the filtered count, so it can also appear for a customer who has
    // entries outside the chosen period or type.
    const bool empty = m_model->rowCount() == 0;
    m_view->setVisible(!empty);
    m_empty->setVisible(empty);
}

// Reads count and sums for the current filter and sets the model up to fetch the entries later,
// page by page. False means there is no store or the read failed; in both cases the rows,
// m_figures and the display stay as they were.
bool CustomerKhataDetailScreen::readRows()
{
    if (!m_transactions)
        return false;
    // The bounds are worked out once and given to both the count and the page reader. Asking the
    // clock for each page could shift the period at midnight and make the pages disagree with the
    // count.
    const std::optional<QDateTime> from = _from();
    const std::optional<QDateTime> to = _to();
    DatabaseHelper::LedgerFigures figures;
    try {
        figures = m_transactions->ledgerFigures(_customer.id, from, to, _typeFilter);
    } catch (const std::exception &e) {
        // The previous entries stay on screen.
        Log::error(QStringLiteral("Error loading khata entries"), e);
        return false;
    }
    m_figures = figures;
    // The reader copies the customer, bounds, type and sort instead of looking at the screen's
    // fields, since pages are fetched long after this call and must belong to the list they were
    // counted for. It throws when the store has gone by then.
    m_model->setRows(figures.count, [transactions = m_transactions, id = _customer.id, from, to,
                                     type = _typeFilter, sort = _sort](int offset, int limit, bool fromEnd) {
        if (!transactions)
            throw AppError(QStringLiteral("The khata is not available"));
        return transactions->ledgerPage(id, from, to, type, sort, offset, limit, fromEnd);
    });
    // Comes after both m_figures and the model are set, because it reads the sums from one and the
    // row count from the other.
    redraw();
    return true;
}

void CustomerKhataDetailScreen::downloadStatement()
{
    // Every entry of the period, whatever type is shown: its running balance is then what was
    // owed. Read when asked for; the list holds only the entries near the screen.
    QList<TransactionEntry> entries;
    // The read is done before the sharing starts, so a failure is reported once here and no
    // statement is made from an empty list.
    if (!SnackBar::attempt(this, QStringLiteral("Error sharing statement"), [&] {
            if (!m_transactions)
                throw AppError(QStringLiteral("The khata is not available"));
            entries = m_transactions->loadForCustomer(_customer.id, _from(), _to());
        }))
        return;
    Async::startDetached(_shareKhataStatementWhatsApp(entries), QStringLiteral("Error sharing statement"));
}

// Shows the actions for one entry next to its menu button. The choice is handled later by signals,
// not by a return value from the popup.
void CustomerKhataDetailScreen::openRowMenu(int row, const QRect &at)
{
    // The row number comes from a click and the list may have been replaced by a shorter one
    // since, so it is checked against the current count.
    if (row < 0 || row >= m_model->rowCount())
        return;
    // A copy, because the list may be read again while the menu is open. The action then still
    // applies to the entry the user clicked, not to whatever has moved into that row.
    const TransactionEntry e = m_model->at(row);
    auto *menu = new KitMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto add = [&](const QString &label, const QString &icon, const QString &value, const QColor &c) {
        QAction *a = menu->addAction(Icons::icon(icon, c, 18), label);
        a->setData(value);
        if (value == QLatin1String("delete"))
            KitMenu::markDestructive(a);
        // Entry and value are captured by copy, as this handler outlives both the helper and the
        // method. Any value other than "receipt" or "edit" ends in the delete question, so a new
        // menu entry needs a branch of its own.
        connect(a, &QAction::triggered, this, [this, e, value] {
            if (value == QLatin1String("receipt"))
                Async::startDetached(_showTransactionReceipt(e), QStringLiteral("Error opening receipt"));
            else if (value == QLatin1String("edit"))
                Async::startDetached(_addEdit(e), QStringLiteral("Error saving transaction"));
            else
                Async::startDetached(_confirmDelete(e), QStringLiteral("Error deleting transaction"));
        });
    };
    add(QStringLiteral("View Receipt"), QStringLiteral("receipt"), QStringLiteral("receipt"), QColor(0x37, 0x41, 0x51));
    add(QStringLiteral("Edit"), QStringLiteral("edit"), QStringLiteral("edit"), QColor(0x37, 0x41, 0x51));
    add(QStringLiteral("Delete"), QStringLiteral("delete"), QStringLiteral("delete"), kRed);
    m_menu = menu;
    // The rectangle is given in the coordinates of the list's viewport and a popup needs screen
    // coordinates; the menu opens at the lower left corner of the button.
    menu->popup(m_view->listView()->viewport()->mapToGlobal(at.bottomLeft()));
}

// The full reload: totals over all entries first, then the filtered rows. Use it when entries may
// have changed; for a new type or sort, which leaves the totals as they are, readRows is enough.
void CustomerKhataDetailScreen::_load()
{
    if (!m_transactions)
        return;
    const quint64 serial = ++m_loadSerial;
    Khata::Totals whole;
    try {
        // Read into a local first, so an error leaves the balance shown so far untouched.
        whole = m_transactions->wholeTotals(_customer.id);
    } catch (const std::exception &e) {
        // The previous entries stay on screen.
        Log::error(QStringLiteral("Error loading khata entries"), e);
        return;
    }
    // A load started later wins over one that ends after it.
    if (serial != m_loadSerial)
        return;
    m_whole = whole;
    if (!readRows())
        return;
    // Put off to the next turn of the event loop, so the view can take in the new rows before it
    // scrolls. The screen is the timer's context, so the call is dropped if the screen is
    // destroyed first. The loaded signal goes out before the scroll happens.
    QTimer::singleShot(0, this, [this] { _scrollToBottom(); });
    emit loaded();
}

// Does nothing while the list is hidden, which is the case when the ledger is empty or the screen
// is not shown.
void CustomerKhataDetailScreen::_scrollToBottom()
{
    if (!m_view || !m_view->isVisible())
        return;
    // Every row is there by its key: the list lays them out without reading their entries and
    // reads only those of the rows it then paints.
    m_view->listView()->scrollToBottom();
}

// Goes through the full load, so unlike a new type or sort it also moves the list to its end.
void CustomerKhataDetailScreen::setPeriod(Khata::Period period)
{
    _period = period;
    _load();
}

// Expects "all", "debit" or "credit", the values the options dialog passes. The totals in the card
// cover every type and need no new read.
void CustomerKhataDetailScreen::setTypeFilter(const QString &type)
{
    _typeFilter = type;
    readRows();
}

void CustomerKhataDetailScreen::setSort(DetailSort sort)
{
    _sort = sort;
    readRows();
}

// Range and period change together, and not until a range has been picked. Cancelling leaves both
// as they were, and nothing is loaded.
QCoro::Task<void> CustomerKhataDetailScreen::_pickRange()
{
    QPointer<CustomerKhataDetailScreen> self(this);
    const std::optional<Khata::Range> picked = co_await KhataLook::pickCustomRange(this, _customRange);
    if (!self || !picked)
        co_return;
    _customRange = picked;
    _period = Khata::Period::custom;
    _load();
}

// Each choice takes effect at once on the ledger behind the dialog, so Close just ends the dialog
// and there is nothing to confirm or undo.
QCoro::Task<void> CustomerKhataDetailScreen::_openOptions()
{
    QPointer<CustomerKhataDetailScreen> self(this);
    QBoxLayout *body = nullptr;
    QFrame *card = Dialogs::makeDialogCard(QStringLiteral("Filter & Sort Options"), &body);
    card->setObjectName(QStringLiteral("dialogCard"));
    // Builds one captioned combo and returns it for connecting. The index is set before any signal
    // is connected, so filling the box does not trigger a reload.
    auto labelled = [&](const QString &caption, const QString &name, const QStringList &items, int current) {
        body->addWidget(text(caption, QStringLiteral("color: #6B7280; font-size: 13px; font-weight: 600;")));
        auto *box = new QFrame;
        box->setObjectName(QStringLiteral("optionBox"));
        box->setStyleSheet(QStringLiteral("QFrame#optionBox { background: #F3F4F6; border-radius: 10px; }"));
        auto *l = new QHBoxLayout(box);
        l->setContentsMargins(8, 4, 8, 4);
        auto *combo = new QComboBox;
        combo->setObjectName(name);
        combo->addItems(items);
        combo->setCurrentIndex(current);
        l->addWidget(combo);
        body->addWidget(box);
        return combo;
    };
    QComboBox *period = labelled(QStringLiteral("Period"), QStringLiteral("periodCombo"), periodLabels(_customRange),
                                 int(_period));
    // Parallel to the captions below: "credit" is at index 2 and shows as "Received". An unknown
    // type gives -1 from indexOf, which is raised to 0 and so shows "All".
    const QStringList typeValues = {QStringLiteral("all"), QStringLiteral("debit"), QStringLiteral("credit")};
    QComboBox *type = labelled(QStringLiteral("Type"), QStringLiteral("typeCombo"),
                               {QStringLiteral("All"), QStringLiteral("Given"), QStringLiteral("Received")},
                               std::max<int>(0, int(typeValues.indexOf(_typeFilter))));
    QComboBox *sortBox = labelled(QStringLiteral("Sort By"), QStringLiteral("sortCombo"), sortLabels(), int(_sort));
    auto *close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("closeButton"));
    close->setProperty("variant", QStringLiteral("text"));
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(close);
    body->addLayout(row);
    auto *overlay = new Overlay(this, card);
    overlay->setMaxContentWidth(400);
    // The range picker can stay open after this dialog has closed and its combo is gone, so the
    // handler holds a guarded pointer.
    QPointer<QComboBox> periodGuard(period);
    // activated is sent when the user chooses, even for the entry already shown, so the custom
    // range can be picked anew. It stays silent when code sets the index, so pickRangeFrom can
    // correct the box without starting another load.
    connect(period, &QComboBox::activated, this, [this, periodGuard](int index) {
        if (index == int(Khata::Period::custom))
            Async::startDetached(pickRangeFrom(periodGuard), QStringLiteral("Error picking range"));
        else
            setPeriod(Khata::Period(index));
    });
    connect(type, &QComboBox::activated, this, [this, typeValues](int index) { setTypeFilter(typeValues.value(index)); });
    connect(sortBox, &QComboBox::activated, this, [this](int index) { setSort(DetailSort(index)); });
    connect(close, &QPushButton::clicked, overlay, [overlay] { overlay->finish(); });
    co_await Overlay::run(overlay);
}

// Runs the range picker for the combo and then makes the box agree with the screen. If "This
// Month" is in force and the user chooses the custom entry but cancels, the box has already moved
// to the custom entry and is put back to "This Month".
QCoro::Task<void> CustomerKhataDetailScreen::pickRangeFrom(QPointer<QComboBox> box)
{
    QPointer<CustomerKhataDetailScreen> self(this);
    co_await _pickRange();
    // Cancelled or picked: the box shows the period in force and the range's dates.
    if (self && box) {
        box->setItemText(int(Khata::Period::custom), periodLabels(_customRange).value(int(Khata::Period::custom)));
        box->setCurrentIndex(int(_period));
    }
}

// True lets the caller go on. After the question the result is false even if the user goes to the
// profile, so the entry has to be started again once the profile is filled in.
QCoro::Task<bool> CustomerKhataDetailScreen::ensureProfileComplete()
{
    QPointer<CustomerKhataDetailScreen> self(this);
    if (!m_profile)
        co_return false;
    // Loaded right before the check, so a profile completed a moment ago on its own screen counts.
    m_profile->loadProfile();
    if (m_profile->isProfileComplete())
        co_return true;
    const bool go = co_await Dialogs::confirm(this, QStringLiteral("Profile Required"),
                                              QStringLiteral("Please set up your profile before saving transactions."),
                                              QStringLiteral("Go to Profile"), QStringLiteral("Cancel"));
    if (go && self) {
        // The route is a function that may be unset, so both it and the navigator are tested
        // before the profile screen is made.
        const auto &make = HomeScreen::routes().profile;
        if (Navigator *nav = Navigator::of(this); nav && make)
            nav->push(make());
    }
    co_return false;
}

// No entry means a new one, otherwise the given one is edited. The steps are profile check, sheet,
// save; closing the sheet without a result ends it with nothing stored.
QCoro::Task<void> CustomerKhataDetailScreen::_addEdit(std::optional<TransactionEntry> editing)
{
    QPointer<CustomerKhataDetailScreen> self(this);
    // Asked before the sheet opens, so a typed entry is never thrown away.
    const bool ready = co_await ensureProfileComplete();
    if (!ready || !self)
        co_return;
    const std::optional<TransactionEntry> entry = co_await LedgerEntrySheet::open(this, _customer, editing);
    if (!self || !entry)
        co_return;
    co_await saveEntry(*entry, editing.has_value());
}

// Stores the entry, then reloads after the confirmation popup has closed. The entry is taken by
// value, since the caller's copy may be gone while this coroutine waits or when Retry runs.
QCoro::Task<void> CustomerKhataDetailScreen::saveEntry(TransactionEntry entry, bool update)
{
    QPointer<CustomerKhataDetailScreen> self(this);
    try {
        if (!m_transactions)
            throw AppError(QStringLiteral("The khata is not available"));
        if (update)
            m_transactions->update(entry);
        else
            m_transactions->add(entry);
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error saving transaction"), e);
        // The typed entry is kept for another try.
        SnackBar::show(this, QStringLiteral("Error saving transaction: ") + AppError::textOf(e), SnackBar::Kind::Error,
                       SnackBar::Action{QStringLiteral("Retry"), [self, entry, update] {
                           // Retry can be pressed after the screen has closed, hence the guard. It
                           // starts this method again with the same entry and the same choice
                           // between adding and updating, so a retried edit does not become a
                           // second entry.
                           if (self)
                               Async::startDetached(self->saveEntry(entry, update),
                                                    QStringLiteral("Error saving transaction"));
                       }});
        co_return;
    }
    co_await showTransactionSavedPopup(this);
    if (self)
        _load();
}

// The id is optional: an entry without one was not stored under a number, so there is nothing to
// remove and the answer is ignored.
QCoro::Task<void> CustomerKhataDetailScreen::_confirmDelete(TransactionEntry entry)
{
    QPointer<CustomerKhataDetailScreen> self(this);
    const bool yes = co_await Dialogs::confirm(this, QStringLiteral("Delete Transaction"),
                                               QStringLiteral("Are you sure you want to delete this?"),
                                               QStringLiteral("Delete"), QStringLiteral("Cancel"), true);
    if (yes && self && entry.id)
        _delete(*entry.id);
}

void CustomerKhataDetailScreen::_delete(qint64 id)
{
    if (!m_transactions)
        return;
    // A failed removal is reported by attempt and skips the reload, so the list keeps showing the
    // entry that is still stored.
    if (SnackBar::attempt(this, QStringLiteral("Error deleting transaction"), [&] { m_transactions->remove(id); }))
        _load();
}

// Reads the balance from the store instead of using m_whole, which dates from the last load. A
// reminder thus asks for the current sum, and if the read fails the user sees the given message
// and no reminder goes out.
std::optional<double> CustomerKhataDetailScreen::wholeBalance(const QString &failure)
{
    try {
        if (!m_transactions)
            throw AppError(QStringLiteral("The khata is not available"));
        return m_transactions->wholeBalance(_customer.id);
    } catch (const std::exception &e) {
        Log::error(failure, e);
        SnackBar::showError(this, failure, AppError::textOf(e));
    }
    return std::nullopt;
}

// Opens the link and falls back to sharing the text. An unsupported link, a failed opening and an
// exception all lead to the fallback; the last parameter is the message shown once the text has
// been handed over.
void CustomerKhataDetailScreen::launchOrCopy(const QUrl &url, const QString &copyText, const QString &what)
{
    bool opened = false;
    try {
        UrlLauncher &launcher = UrlLauncher::instance();
        // openUrl is tried just for a link that canOpenUrl accepts, as && stops at the first
        // false.
        opened = launcher.canOpenUrl(url) && launcher.openUrl(url);
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error launching ") + url.scheme(), e);
    }
    if (opened)
        return;
    // No handler for the link here: hand the user the text instead.
    try {
        Share::instance().shareText(copyText);
        SnackBar::show(this, what);
    } catch (const std::exception &e) {
        SnackBar::showError(this, QStringLiteral("Error"), AppError::textOf(e));
    }
}

// The number is checked first, so an unusable one gives a message instead of a broken link. The
// normalized number carries no plus sign, which is why one is added to the copied text.
void CustomerKhataDetailScreen::_callCustomer()
{
    const QString phone = _normalizedPhone();
    if (!Khata::isUsablePhone(phone)) {
        SnackBar::show(this, QStringLiteral("Invalid phone number"));
        return;
    }
    launchOrCopy(Khata::telUrl(phone), QStringLiteral("+") + phone,
                 QStringLiteral("No calling app found: the number +%1 is copied to the clipboard.").arg(phone));
}

// If no SMS app opens, the fallback copies the reminder text and not the number, as the text is
// the part that would be tedious to retype. The number is named in the message.
void CustomerKhataDetailScreen::_smsCustomer(double balance)
{
    const QString phone = _normalizedPhone();
    if (!Khata::isUsablePhone(phone)) {
        SnackBar::show(this, QStringLiteral("Invalid phone number"));
        return;
    }
    const QString body = Khata::reminderText(balance);
    launchOrCopy(Khata::smsUrl(phone, body), body,
                 QStringLiteral("No SMS app found: the reminder for +%1 is copied to the clipboard.").arg(phone));
}

// Making the image is awaited, so the screen may be gone by then; the image is opened and errors
// are shown just while it still exists.
QCoro::Task<void> CustomerKhataDetailScreen::_shareKhataReminderImageWhatsApp(double balance)
{
    QPointer<CustomerKhataDetailScreen> self(this);
    try {
        const QString path = co_await KhataLook::reminderImage(m_profile.data(), _customer, balance);
        if (self && SavedFile::open(this, path))
            SnackBar::show(this, QStringLiteral("Opening image..."));
    } catch (const std::exception &e) {
        if (self)
            SnackBar::showError(this, QStringLiteral("Error sharing reminder image"), AppError::textOf(e));
    }
}

// Collects the profile, the period's dates and the opening balance, makes the PDF, saves it to the
// downloads and opens it. A missing profile is replaced by an empty one, so the statement can
// still be made.
QCoro::Task<void> CustomerKhataDetailScreen::_shareKhataStatementWhatsApp(QList<TransactionEntry> entries)
{
    QPointer<CustomerKhataDetailScreen> self(this);
    try {
        ShopProfile profile = ShopProfile::empty();
        if (m_profile) {
            if (std::optional<ShopProfile> held = m_profile->loadProfile())
                profile = *held;
        }
        std::optional<QDate> from;
        std::optional<QDate> to;
        double broughtForward = 0;
        if (const auto f = _from()) {
            from = f->date();
            if (!m_transactions)
                throw AppError(QStringLiteral("The khata is not available"));
            // The entries begin at the period's start, so what was owed before has to be added. If
            // 500 was owed before 1 March and 200 is given in March, the customer owes 700 and not
            // 200. Without a start date every earlier entry is in the list, and the opening
            // balance stays 0.
            broughtForward = m_transactions->balanceBefore(_customer.id, *f);
        }
        if (const auto t = _to())
            to = t->date();
        const QString path =
            co_await PdfService::generateKhataStatement(_customer, entries, profile, from, to, broughtForward);
        const QByteArray bytes = FileBytes::read(path);
        QString saved;
        // Has its own handler so that a failed save is reported as a failed download, apart from
        // errors in making the statement, which the outer handler names.
        try {
            saved = PrintingHelper::saveDownload(bytes, QFileInfo(path).fileName());
        } catch (const std::exception &e) {
            if (self)
                SnackBar::showError(this, QStringLiteral("Failed to download statement"), AppError::textOf(e));
            co_return;
        }
        // Checked after the save on purpose of order: the file is kept even if the user has left
        // the screen, and just the notice and the opening are skipped.
        if (!self)
            co_return;
        // A file that ended up in a temporary place is announced differently, because a message
        // naming it as downloaded would promise that it stays there.
        if (PrintingHelper::isTemporary(saved))
            SavedFile::announce(this, QStringLiteral("Statement"), saved, false);
        else
            SnackBar::show(this, QStringLiteral("Statement downloaded to ") + saved);
        SavedFile::open(this, saved);
    } catch (const std::exception &e) {
        if (self)
            SnackBar::showError(this, QStringLiteral("Error sharing statement"), AppError::textOf(e));
    }
}

// Opens the customer form and stores the result from within the form's submit step. The screen's
// own copy changes after the store has accepted the edit, so a failure leaves the header as it
// was.
QCoro::Task<void> CustomerKhataDetailScreen::_editCustomer()
{
    QPointer<CustomerKhataDetailScreen> self(this);
    // Fetched here, at the first edit, because creating the provider reads customers that the
    // ledger itself does not need.
    QPointer<CustomerProvider> customers = m_tree ? m_tree->get<CustomerProvider>() : nullptr;
    const Customer current = _customer;
    // Works on copies and guarded pointers alone, so it can still store the edit if the screen
    // closes while the form is submitting; the update of the header is then skipped.
    auto submit = [self, customers, current](KhataCustomerDialog::Values v) -> QCoro::Task<void> {
        if (!customers)
            throw AppError(QStringLiteral("No customer store"));
        Customer edited = current.copyWith(v.changes());
        // None keeps the stored photo, the empty text removes it (and the cloud photo), a path replaces it.
        edited.localPhotoPath = v.photoPath;
        // False means that no stored customer was updated. It is turned into an exception so that
        // the lines below do not show an edit that was not kept.
        if (!customers->updateCustomer(edited))
            throw AppError(QStringLiteral("This customer no longer exists"));
        if (self) {
            // The screen shows the customer as now stored.
            if (v.photoPath)
                edited.photoUrl = std::nullopt;
            else
                edited.localPhotoPath = current.localPhotoPath;
            // With an empty photo path both the cloud address and the local path end up unset, so
            // the avatar has no picture. With a real path the new file stays and the old cloud
            // address is dropped. With none, both old values are kept.
            if (v.photoPath && v.photoPath->isEmpty())
                edited.localPhotoPath = std::nullopt;
            self->_customer = edited;
            self->refreshHeader();
        }
        co_return;
    };
    co_await KhataCustomerDialog::open(this, KhataCustomerDialog::Form::ledger, current, submit);
}

// Takes the balance from the last load and needs no read of its own. A missing profile becomes an
// empty one, so the receipt opens without the shop's details.
QCoro::Task<void> CustomerKhataDetailScreen::_showTransactionReceipt(TransactionEntry entry)
{
    QPointer<CustomerKhataDetailScreen> self(this);
    ShopProfile profile = ShopProfile::empty();
    if (m_profile) {
        if (std::optional<ShopProfile> held = m_profile->loadProfile())
            profile = *held;
    }
    // The receipt states all the customer owes, as the reminders do, not the period's part.
    const double balance = m_whole.balance();
    Navigator *nav = Navigator::of(this);
    if (!nav)
        co_return;
    co_await nav->pushForResult(new PaymentReceiptScreen(entry, _customer, profile, balance));
}
