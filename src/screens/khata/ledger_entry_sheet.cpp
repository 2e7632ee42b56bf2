/*
 * Edits one khata entry in a sheet at the bottom of the window and hands the result back to
 * whoever opened it, and also shows a short popup confirming a save. The chosen type and moment
 * are kept in m_type and m_dateTime, from which refresh() repaints the cards, chips and Save
 * button, while amount and note stay in their line edits until built() reads them. Save and Close
 * both leave through the done signal. open() keeps what done carried, finishes the overlay and
 * returns the kept value once Overlay::run() completes. Nothing here writes to the database, so
 * storing the returned entry is left to the caller.
 */
#include "screens/khata/ledger_entry_sheet.h"

#include "platform/async.h"
#include "platform/clock.h"
#include "services/storage/database_helper.h"
#include "utils/format.h"
#include "widgets/dialogs.h"
#include "widgets/gone_record.h"
#include "widgets/icons.h"
#include "widgets/overlay.h"
#include "platform/pauses.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>
#include <tuple>

namespace {
// These are the values compared with and stored in TransactionEntry::type. The header spells the
// default of m_type as its own "debit" literal, so a change here has to be made there too.
const QString kDebit = QStringLiteral("debit");
const QString kCredit = QStringLiteral("credit");

// Makes the button used for both date and time. It has no parent yet; the layout it is added to
// gives it one. Its text is left to refresh(), which runs whenever the moment changes.
QPushButton *chip(const QString &icon)
{
    auto *b = new QPushButton;
    b->setIcon(Icons::icon(icon, QColor(0x4B, 0x55, 0x63), 18));
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(44);
    b->setStyleSheet(QStringLiteral("QPushButton { background: #F3F4F6; border: 1px solid #E5E7EB; border-radius: 12px;"
                                    " color: #1F2937; font-size: 14px; font-weight: 600; padding: 0 12px; }"
                                    "QPushButton:hover { background: #E5E7EB; }"));
    return b;
}

// The check badge of the saved popup on its green halo.
class SavedBadge : public QWidget {
public:
    SavedBadge() { setFixedSize(140, 140); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, width(), 0);
        g.setColorAt(0, QColor(0x10, 0xB9, 0x81));
        g.setColorAt(1, QColor(0x05, 0x96, 0x69));
        // The halo and the disc share one gradient brush. Only the painter's opacity tells them
        // apart, so it has to go back to 1 before the disc is drawn.
        p.setOpacity(0.25);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(rect());
        p.setOpacity(1);
        // 34 + 72 + 34 makes the 140 of the fixed size, which keeps the disc centred. A change to
        // one of these numbers needs the others changed with it.
        const QRectF badge(34, 34, 72, 72);
        p.drawEllipse(badge);
        QPen pen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        QPainterPath tick;
        // With the disc at 34 and 72 across, its centre is (70, 70), so the tick runs from (54,
        // 72) down to (66, 84) and up to (88, 58). The points hang on the badge rectangle and move
        // with it, but they do not scale with its size.
        tick.moveTo(badge.left() + 20, badge.center().y() + 2);
        tick.lineTo(badge.left() + 32, badge.center().y() + 14);
        tick.lineTo(badge.right() - 18, badge.top() + 24);
        // The gradient brush is still set, so the inside of the open path is filled as well. It
        // takes the same colours as the disc beneath, and only the white stroke shows.
        p.drawPath(tick);
    }
};
} // namespace

// Builds the widgets from top to bottom and fills them from `editing` when there is one. The
// closing refresh() uses both cards, both chips and the Save button through their pointers, so it
// must come after all of them have been created.
LedgerEntrySheet::LedgerEntrySheet(const Customer &customer, const std::optional<TransactionEntry> &editing,
                                   QWidget *parent)
    : QFrame(parent), m_customer(customer), m_editing(editing)
{
    setObjectName(QStringLiteral("ledgerEntrySheet"));
    // The style is tied to the object name because QLabel is a QFrame too: a plain QFrame rule
    // would give the labels inside the sheet the same background and rounded corners.
    setStyleSheet(QStringLiteral("QFrame#ledgerEntrySheet { background: white; border-top-left-radius: 24px;"
                                 " border-top-right-radius: 24px; }"));
    // A new entry takes the moment the sheet was made, not the moment Save is pressed. An edited
    // one keeps its own date until a picker changes it.
    m_dateTime = editing ? editing->date : Clock::now();
    if (editing)
        m_type = editing->type;

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 24);
    col->setSpacing(18);

    auto *head = new QHBoxLayout;
    auto *title = new QLabel(editing ? QStringLiteral("Edit Transaction") : QStringLiteral("New Transaction"));
    title->setObjectName(QStringLiteral("sheetTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700; color: #1F2937;"));
    head->addWidget(title, 1);
    m_close = new QToolButton;
    m_close->setObjectName(QStringLiteral("closeButton"));
    m_close->setIcon(Icons::icon(QStringLiteral("close"), QColor(0x4B, 0x55, 0x63), 22));
    m_close->setToolTip(QStringLiteral("Close"));
    m_close->setAutoRaise(true);
    m_close->setCursor(Qt::PointingHandCursor);
    // An empty value means closed without saving; open() passes it on as its result.
    connect(m_close, &QToolButton::clicked, this, [this] { emit done(std::nullopt); });
    head->addWidget(m_close);
    col->addLayout(head);

    auto *types = new QHBoxLayout;
    types->setSpacing(16);
    m_gave = new QPushButton;
    m_got = new QPushButton;
    m_gave->setObjectName(QStringLiteral("typeDebit"));
    m_got->setObjectName(QStringLiteral("typeCredit"));
    for (QPushButton *b : {m_gave, m_got}) {
        b->setMinimumHeight(96);
        b->setCursor(Qt::PointingHandCursor);
        types->addWidget(b, 1);
    }
    connect(m_gave, &QPushButton::clicked, this, [this] { setType(kDebit); });
    connect(m_got, &QPushButton::clicked, this, [this] { setType(kCredit); });
    col->addLayout(types);

    auto *amountBox = new QFrame;
    amountBox->setObjectName(QStringLiteral("amountBox"));
    amountBox->setStyleSheet(QStringLiteral("QFrame#amountBox { background: #F9FAFB; border-radius: 16px; }"));
    auto *amountRow = new QHBoxLayout(amountBox);
    amountRow->setContentsMargins(16, 8, 16, 8);
    auto *rupee = new QLabel(QStringLiteral("₹ "));
    rupee->setStyleSheet(QStringLiteral("color: #9CA3AF; font-size: 32px; font-weight: 700; background: transparent;"));
    m_amount = new QLineEdit;
    m_amount->setObjectName(QStringLiteral("amountField"));
    m_amount->setPlaceholderText(QStringLiteral("0"));
    m_amount->setAlignment(Qt::AlignCenter);
    // The hint only guides on-screen keyboards. A hardware keyboard or a paste can still put other
    // text here, which is why the amount is parsed again on Save.
    m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_amount->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; font-size: 32px;"
                                           " font-weight: 700; color: #1F2937; }"));
    // An entry saved untouched sends this text back through Numbers::parseAmount(), so whatever
    // amountText() writes must be readable there.
    if (editing)
        m_amount->setText(amountText(editing->amount));
    amountRow->addStretch();
    amountRow->addWidget(rupee);
    amountRow->addWidget(m_amount, 2);
    amountRow->addStretch();
    col->addWidget(amountBox);
    m_amountError = new QLabel;
    m_amountError->setObjectName(QStringLiteral("amountError"));
    m_amountError->setAlignment(Qt::AlignCenter);
    m_amountError->setWordWrap(true);
    m_amountError->setStyleSheet(QStringLiteral("color: #EF4444; font-size: 13px;"));
    m_amountError->hide();
    col->addWidget(m_amountError);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(12);
    m_dateChip = chip(QStringLiteral("calendar_today"));
    m_dateChip->setObjectName(QStringLiteral("dateChip"));
    m_timeChip = chip(QStringLiteral("access_time"));
    m_timeChip->setObjectName(QStringLiteral("timeChip"));
    // A click handler cannot wait for the dialog, so the picker runs as a detached coroutine, with
    // the text naming the action for its errors. The time chip does the same.
    connect(m_dateChip, &QPushButton::clicked, this,
            [this] { Async::startDetached(pickDate(), QStringLiteral("Error picking date")); });
    connect(m_timeChip, &QPushButton::clicked, this,
            [this] { Async::startDetached(pickTime(), QStringLiteral("Error picking time")); });
    chips->addWidget(m_dateChip, 1);
    chips->addWidget(m_timeChip, 1);
    col->addLayout(chips);

    auto *noteLabel = new QLabel(QStringLiteral("Add a note (optional)"));
    noteLabel->setStyleSheet(QStringLiteral("color: #6B7280; font-size: 13px;"));
    col->addWidget(noteLabel);
    m_note = new QLineEdit;
    m_note->setObjectName(QStringLiteral("noteField"));
    m_note->setPlaceholderText(QStringLiteral("Add a note (optional)"));
    m_note->addAction(Icons::icon(QStringLiteral("note"), QColor(0x6B, 0x72, 0x80), 20), QLineEdit::LeadingPosition);
    m_note->setMinimumHeight(44);
    m_note->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #E5E7EB; border-radius: 12px; padding: 0 8px;"
                                         " font-size: 14px; background: white; }"
                                         "QLineEdit:focus { border: 1.5px solid #2563EB; }"));
    // A missing note is shown as empty text, and built() turns empty text back into a missing
    // note, so editing another field does not add a blank one.
    if (editing)
        m_note->setText(editing->note.value_or(QString()));
    col->addWidget(m_note);

    m_save = new QPushButton(editing ? QStringLiteral("Update Transaction") : QStringLiteral("Save Transaction"));
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setMinimumHeight(52);
    m_save->setCursor(Qt::PointingHandCursor);
    connect(m_save, &QPushButton::clicked, this, [this] {
        // An amount that cannot be saved leaves the sheet open and says why under it.
        const QString why = amountProblem();
        m_amountError->setText(why);
        m_amountError->setVisible(!why.isEmpty());
        // amountProblem() and built() parse the same text and both ask for more than 0. For a
        // parsed amount of 0 the label says to enter more, built() gives nothing and done is not
        // emitted. A good amount clears the earlier message before the sheet closes.
        if (std::optional<TransactionEntry> entry = built())
            emit done(entry);
    });
    // Enter in the amount field goes through the button's own click, so it gets the same checks
    // and the same message as Save.
    connect(m_amount, &QLineEdit::returnPressed, m_save, &QPushButton::click);
    col->addWidget(m_save);
    refresh();
    // open() puts the sheet into its overlay only after this constructor returns, so the focus
    // waits for the event loop. The field is the timer's context, which drops the call if the
    // field is destroyed first. An edited entry opens without the focus being moved.
    if (!editing)
        QTimer::singleShot(0, m_amount, [a = m_amount] { a->setFocus(); });
}

QString LedgerEntrySheet::amountText(double amount) { return Numbers::shortest(amount); }

// Any text other than "debit" gives the credit card.
QPushButton *LedgerEntrySheet::typeCard(const QString &type) const { return type == kDebit ? m_gave : m_got; }

void LedgerEntrySheet::setType(const QString &type)
{
    m_type = type;
    refresh();
}

// Repaints what depends on m_type and m_dateTime, and has to be called after either changes. It
// leaves the amount and the note alone, so choosing another type or date does not lose typed text.
void LedgerEntrySheet::refresh()
{
    const bool debit = m_type == kDebit;
    const bool credit = m_type == kCredit;
    // arg() replaces every %1 in the text at once, so a single call colours both the background
    // and the border of the chosen card. The other card shows its colour only as a border under
    // the pointer.
    auto style = [](bool on, const char *colour) {
        const QString c = QString::fromLatin1(colour);
        return on ? QStringLiteral("QPushButton { background: %1; color: white; border: 2px solid %1; border-radius: 16px;"
                                   " font-size: 16px; font-weight: 700; }")
                        .arg(c)
                  : QStringLiteral("QPushButton { background: white; color: #1F2937; border: 1.5px solid #E5E7EB;"
                                   " border-radius: 16px; font-size: 16px; font-weight: 600; }"
                                   "QPushButton:hover { border-color: %1; }")
                        .arg(c);
    };
    m_gave->setText(QStringLiteral("You Gave\n(Debit)"));
    m_got->setText(QStringLiteral("You Got\n(Credit)"));
    m_gave->setIcon(Icons::icon(QStringLiteral("arrow_upward"), debit ? Qt::white : QColor(0xEF, 0x44, 0x44), 26));
    m_got->setIcon(Icons::icon(QStringLiteral("arrow_downward"), credit ? Qt::white : QColor(0x10, 0xB9, 0x81), 26));
    m_gave->setIconSize(QSize(26, 26));
    m_got->setIconSize(QSize(26, 26));
    m_gave->setStyleSheet(style(debit, "#EF4444"));
    m_got->setStyleSheet(style(credit, "#10B981"));
    for (auto [button, on, colour] : {std::tuple{m_gave, debit, QColor(0xEF, 0x44, 0x44)},
                                      std::tuple{m_got, credit, QColor(0x10, 0xB9, 0x81)}}) {
        if (on) {
            // setGraphicsEffect() deletes the effect set before it, and a null pointer removes it.
            // Making a new glow on each refresh therefore does not pile up effects, but no pointer
            // to an old one may be kept.
            auto *glow = new QGraphicsDropShadowEffect(button);
            glow->setBlurRadius(24);
            glow->setOffset(0, 6);
            QColor g = colour;
            g.setAlpha(90);
            glow->setColor(g);
            button->setGraphicsEffect(glow);
        } else {
            button->setGraphicsEffect(nullptr);
        }
    }
    // Save takes the colour of the chosen card, red for debit and green otherwise, as a last
    // reminder of the direction before the entry is stored.
    m_save->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 14px;"
                                         " font-size: 16px; font-weight: 700; }")
                              .arg(debit ? QStringLiteral("#EF4444") : QStringLiteral("#10B981")));
    m_dateChip->setText(QStringLiteral("  ") + Dates::format(m_dateTime, QStringLiteral("dd MMM yyyy")));
    m_timeChip->setText(QStringLiteral("  ") + Dates::format(m_dateTime, QStringLiteral("hh:mm a")));
}

// The reason comes from one of two places: the parser fills `why` when the text is not an amount,
// and the check below covers a number that reads well but is zero or negative.
QString LedgerEntrySheet::amountProblem() const
{
    QString why;
    const std::optional<double> amount = Numbers::parseAmount(m_amount->text(), &why);
    if (!amount)
        return why;
    return *amount > 0 ? QString() : QStringLiteral("Enter an amount above 0");
}

std::optional<TransactionEntry> LedgerEntrySheet::built() const
{
    const std::optional<double> amount = Numbers::parseAmount(m_amount->text());
    // Written as "not above 0" so that a NaN is refused too; it would slip through a test for "0
    // or less".
    if (!amount || !(*amount > 0))
        return std::nullopt;
    TransactionEntry e;
    // The ids are carried over so that the result still stands for the record being edited. For a
    // new entry they keep their defaults. The other fields below are filled afresh in both cases.
    if (m_editing) {
        e.id = m_editing->id;
        e.invoiceId = m_editing->invoiceId;
        e.remoteId = m_editing->remoteId;
    }
    // The customer comes from the one the sheet was opened for, even when editing, so an entry
    // holding an older name takes the present one.
    e.customerId = m_customer.id;
    e.customerName = m_customer.name;
    e.date = m_dateTime;
    e.amount = *amount;
    e.type = m_type;
    // A note of spaces only is trimmed to nothing and leaves e.note unset, so a reader need not
    // tell a blank note from a missing one.
    const QString note = m_note->text().trimmed();
    if (!note.isEmpty())
        e.note = note;
    e.syncState = QStringLiteral("synced");
    return e;
}

QCoro::Task<void> LedgerEntrySheet::pickDate()
{
    // The sheet can be destroyed while the dialog is open, for instance when its record is deleted
    // elsewhere. After the wait no member may be touched until this pointer has been checked.
    QPointer<LedgerEntrySheet> self(this);
    const std::optional<QDate> d =
        co_await Dialogs::pickDate(this, m_dateTime.date(), QDate(2000, 1, 1), QDate(2100, 1, 1));
    if (!self || !d)
        co_return;
    // Only the day changes. Hour and minute are kept and the seconds dropped, so 18:42:37 becomes
    // 18:42:00 on the new day. A cancelled dialog returns earlier and leaves the moment exactly as
    // it was.
    m_dateTime = QDateTime(*d, QTime(m_dateTime.time().hour(), m_dateTime.time().minute()));
    refresh();
}

QCoro::Task<void> LedgerEntrySheet::pickTime()
{
    QPointer<LedgerEntrySheet> self(this);
    const std::optional<QTime> t = co_await Dialogs::pickTime(this, m_dateTime.time());
    if (!self || !t)
        co_return;
    // The counterpart of pickDate(): the day stays, and the picked time is cut to whole minutes.
    m_dateTime = QDateTime(m_dateTime.date(), QTime(t->hour(), t->minute()));
    refresh();
}

// Saving is the one path that returns an entry. Close, an overlay finished in another way and a
// record deleted elsewhere all return nothing, so a caller cannot tell these apart.
QCoro::Task<std::optional<TransactionEntry>> LedgerEntrySheet::open(QWidget *context, Customer customer,
                                                                    std::optional<TransactionEntry> editing)
{
    auto *sheet = new LedgerEntrySheet(customer, editing);
    auto *overlay = new Overlay(context, sheet, Overlay::Placement::Bottom);
    overlay->setMaxContentWidth(600);
    // Shared between this coroutine and the handler below, so the value can still be read after
    // the overlay and its connections are gone. It starts empty, which is what remains if done is
    // never emitted.
    auto result = std::make_shared<std::optional<TransactionEntry>>();
    QObject::connect(sheet, &LedgerEntrySheet::done, overlay, [overlay, result](const std::optional<TransactionEntry> &e) {
        *result = e;
        // The entry itself travels through `result`. The overlay is only told whether there was
        // one, and open() does not look at that value.
        overlay->finish(e ? QVariant(true) : QVariant());
    });
    // The customer, or the entry being changed, deleted on another counter closes the sheet with
    // the notice her ledger gives: nothing typed here can be stored for it any more.
    const QString customerId = customer.id;
    // Without an id, as for a new entry, the check below asks for the customer alone.
    const std::optional<qint64> entryId = editing ? editing->id : std::nullopt;
    const QString record = editing ? QStringLiteral("Khata entry of %1 for %2").arg(Money::screen(editing->amount), customer.name)
                                   : customer.name;
    // The deletion may be noticed long after this call, so the opening widget and the overlay are
    // both held by pointers that turn null when their object is destroyed.
    const QPointer<QWidget> opener(context);
    const QPointer<Overlay> shown(overlay);
    GoneRecord::follow(
        sheet, {QStringLiteral("completed_customers"), QStringLiteral("completed_transactions")},
        [customerId, entryId] {
            DatabaseHelper &db = DatabaseHelper::instance();
            return db.getCustomer(customerId).has_value() && (!entryId || db.getTransaction(*entryId).has_value());
        },
        [opener, shown, sheet, record] {
            if (!shown)
                return;
            // `sheet` is a plain pointer, so it is used only after the overlay is known to be
            // alive, and before finish() closes it. The notice goes over the opener, which can
            // stay on screen after the sheet, or over the overlay if the opener is gone. Finishing
            // without done leaves the result empty.
            GoneRecord::tell(opener ? opener.data() : shown.data(), GoneRecord::deletedElsewhere(record, sheet));
            shown->finish();
        });
    co_await Overlay::run(overlay);
    std::optional<TransactionEntry> out = *result;
    co_return out;
}

// Completes once the overlay has finished, so a caller that awaits it goes on only after the popup
// has closed.
QCoro::Task<void> showTransactionSavedPopup(QWidget *context)
{
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("transactionSavedPopup"));
    // The panel itself paints no background, so only the card and its shadow stand out against the
    // dimmed window.
    panel->setAttribute(Qt::WA_TranslucentBackground);
    auto *col = new QVBoxLayout(panel);
    col->setAlignment(Qt::AlignCenter);
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("savedCard"));
    card->setStyleSheet(QStringLiteral("QFrame#savedCard { background: white; border-radius: 18px; }"));
    auto *shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(30);
    shadow->setOffset(0, 10);
    shadow->setColor(QColor(0, 0, 0, 45));
    card->setGraphicsEffect(shadow);
    auto *inner = new QVBoxLayout(card);
    inner->setContentsMargins(32, 16, 32, 24);
    inner->setAlignment(Qt::AlignCenter);
    inner->addWidget(new SavedBadge, 0, Qt::AlignHCenter);
    auto *text = new QLabel(QStringLiteral("Transaction Saved"));
    text->setObjectName(QStringLiteral("savedText"));
    text->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600; color: #1F2937; background: transparent;"));
    inner->addWidget(text, 0, Qt::AlignHCenter);
    col->addWidget(card, 0, Qt::AlignCenter);
    auto *overlay = new Overlay(context, panel);
    // The user cannot dismiss the popup, which leaves the timer below to end it.
    overlay->setDismissible(false);
    overlay->setBarrierColor(QColor(0x1F, 0x29, 0x37, 138));
    overlay->setMaxContentWidth(320);
    // Started before the wait: Overlay::run() would otherwise suspend with nothing here to finish
    // it. With the overlay as context, the call is dropped if the overlay is destroyed earlier.
    QTimer::singleShot(Pauses::ms(TransactionSavedPopup::kAutoCloseMs), overlay, [overlay] { overlay->finish(); });
    co_await Overlay::run(overlay);
}
