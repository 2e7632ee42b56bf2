/*
 * Shows the notice store's entries as a list of cards and opens the record behind a tapped one.
 * The constructor notes how many notices are unseen, marks them all seen and loads the model,
 * which takes its rows from the store; the delegate then compares row numbers with that count to
 * mark the new ones. Notices arriving later raise the count and reload the list. A tap goes to
 * openRow(), which looks the record up again in the local data and pushes a screen, opens a dialog
 * or shows a message.
 */
#include "screens/home/notices_screen.h"

#include "models/item_row.h"
#include "platform/app_error.h"
#include "platform/async.h"
#include "providers/app_providers.h"
#include "providers/customer_provider.h"
#include "screens/business/business_invoice_preview_screen.h"
#include "screens/customers/customer_dialog.h"
#include "screens/estimates/estimate_detail_screen.h"
#include "screens/invoices/invoice_detail_screen.h"
#include "screens/items/item_dialog.h"
#include "screens/khata/customer_khata_detail_screen.h"
#include "services/storage/database_helper.h"
#include "utils/format.h"
#include "widgets/card_list_view.h"
#include "widgets/card_painter.h"
#include "widgets/icons.h"
#include "widgets/list_parts.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Used for both measuring and painting; with two different limits the text would be cut off or
// leave a gap.
constexpr int kNoticeTextLines = 6;
const QColor kNoticeAccent(0xF9, 0x73, 0x16);

// The card: when it came at the top, the record it names in bold (an orange dot before a notice
// new to the user), and the notice's words below.
class NoticeDelegate : public CardDelegate {
public:
    // The screen is only borrowed, and its count is read at each paint, so a raised count shows
    // without touching the delegate.
    explicit NoticeDelegate(const NoticesScreen *screen) : m_screen(screen) {}

    // Must add up the same parts as paintCard(): 12 above and below, each text, and 4 after the
    // time and after the name. If the time measures 15, the name 19 and the words 34, the card is
    // 24 + 15 + 4 + 19 + 4 + 34 = 100 high, or 77 without a name.
    int cardHeight(const QModelIndex &index, int width) const override
    {
        const QStringList texts = NoticesScreen::rowTexts(NoticesScreen::Model::recordOf(index));
        const int inner = width - 32;
        int height = 24 + CardPainter::lineHeight(12) + 4;
        if (!texts.at(1).isEmpty())
            height += CardPainter::lineHeight(15, QFont::Bold) + 4;
        return height + CardPainter::wrappedHeight(texts.at(2), inner, 14, QFont::Normal, kNoticeTextLines);
    }

    void paintCard(QPainter *p, const QRect &card, const QModelIndex &index, bool hovered) const override
    {
        const QStringList texts = NoticesScreen::rowTexts(NoticesScreen::Model::recordOf(index));
        // Relies on the newest notices coming first: with a count of 3, rows 0 to 2 are new.
        const bool isNew = index.row() < m_screen->newOnOpen();
        CardPainter::card(p, card, 12, isNew ? QColor(0xFF, 0xF7, 0xED) : Qt::white,
                          hovered ? QColor(0x93, 0xC5, 0xFD) : QColor(0xE5, 0xE7, 0xEB), false);
        QRect inner = card.adjusted(16, 12, -16, -12);
        const int when = CardPainter::lineHeight(12);
        CardPainter::text(p, QRect(inner.left(), inner.top(), inner.width(), when), texts.at(0), 12, QFont::Normal,
                          QColor(0x6B, 0x72, 0x80));
        inner.setTop(inner.top() + when + 4);
        // The dot belongs to the name's line, so a new notice that names no record is marked by
        // its background alone.
        if (!texts.at(1).isEmpty()) {
            const int title = CardPainter::lineHeight(15, QFont::Bold);
            int left = inner.left();
            if (isNew) {
                p->setPen(Qt::NoPen);
                p->setBrush(kNoticeAccent);
                // An 8 pixel dot centred on the name's line; the shift of 14 below leaves 6 pixels
                // between dot and name.
                p->drawEllipse(QRect(left, inner.top() + title / 2 - 4, 8, 8));
                left += 14;
            }
            CardPainter::text(p, QRect(left, inner.top(), inner.right() - left, title), texts.at(1), 15, QFont::Bold,
                              QColor(0x11, 0x18, 0x27));
            inner.setTop(inner.top() + title + 4);
        }
        CardPainter::wrapped(p, inner, texts.at(2), 14, QFont::Normal, QColor(0x37, 0x41, 0x51), kNoticeTextLines);
    }

private:
    const NoticesScreen *m_screen;
};

} // namespace

NoticesScreen::NoticesScreen(QWidget *parent) : PageScaffold(QStringLiteral("Notices"), parent)
{
    setObjectName(QStringLiteral("noticesScreen"));
    if (AppProviders *tree = AppProviders::current())
        m_store = tree->get<NoticeStore>();
    // Must be read before markAllSeen() below, or no row would be marked as new. Without a store
    // the list simply stays empty.
    m_newOnOpen = m_store ? m_store->unseenCount() : 0;

    // The key joins the time in milliseconds with the words, so notices from the same moment still
    // differ by their text.
    m_model = new Model([](const NoticeStore::Notice &n) { return n.at.toString(Qt::ISODateWithMs) + n.text; }, 20, this);
    // Pages by offset alone and ignores the notice passed in. mid() stops at the end of the list:
    // with 45 notices, offset 40 and limit 20 give the last 5.
    m_model->setFetch([this](int offset, const NoticeStore::Notice *, int limit) {
        return m_store ? m_store->notices().mid(offset, limit) : QList<NoticeStore::Notice>();
    });
    m_view = new CardListView;
    m_view->setObjectName(QStringLiteral("noticeList"));
    m_view->setDelegate(new NoticeDelegate(this));
    m_view->setSpacing(10);
    m_view->setContentMargins(QMargins(16, 16, 16, 24));
    m_view->setMaxContentWidth(900);

    auto *empty = new ListEmptyState(QStringLiteral("notifications_none"), 32);
    empty->setTexts(false, QStringLiteral("No notices yet"),
                    QStringLiteral("What other counters change in your records is told here"));
    m_view->setEmptyState(empty);
    m_view->setModel(m_model);
    setBodyWidget(m_view);

    connect(m_view, &CardListView::tapped, this, [this](const QModelIndex &index) { openRow(index.row()); });
    if (m_store) {
        // Notices that come while the list is open show at its top, already seen.
        connect(m_store, &NoticeStore::arrived, this, [this](const QStringList &lines) {
            // Added to the count, not put in its place, because the arrivals push the marked rows
            // down: 2 marked rows and 3 arrivals make the first 5 rows new. The count is raised
            // before the reload so that the fresh rows are drawn with it.
            m_newOnOpen += int(lines.size());
            m_store->markAllSeen();
            m_model->reload();
        });
        m_store->markAllSeen();
    }
    m_model->reload();
}

// The result has three entries in a fixed order, which the delegate reads by index; a missing name
// stays as an empty string so the words keep index 2.
QStringList NoticesScreen::rowTexts(const NoticeStore::Notice &notice)
{
    return {Dates::format(notice.at.toLocalTime(), QStringLiteral("dd MMM yyyy, hh:mm a")), notice.subject().name(),
            notice.text};
}

void NoticesScreen::openRow(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const NoticeSubject subject = m_model->at(row).subject();
    if (subject.kind == NoticeSubject::Kind::None)
        return;
    Navigator *nav = Navigator::of(this);
    DatabaseHelper &db = DatabaseHelper::instance();
    QWidget *screen = nullptr;
    // Set by the dialog cases, which leave screen null although the record was found; it keeps the
    // message at the end from showing.
    bool opened = false;
    try {
        // Without a stored id there is nothing to look up, and control falls through to the
        // message at the end.
        if (const std::optional<QString> id = subject.storedId()) {
            switch (subject.kind) {
            case NoticeSubject::Kind::Bill:
                if (const std::optional<Invoice> bill = db.getInvoice(id->toLongLong())) {
                    // A tax invoice's copy in the bills opens as the tax invoice.
                    const std::optional<InvoiceTemplate> tax = bill->isBusinessCopy() && bill->remoteId
                        ? db.getBusinessInvoiceByRemoteId(*bill->remoteId)
                        : std::nullopt;
                    // A copy whose tax invoice is not found still opens, as an ordinary bill. The
                    // cast gives both branches one common type.
                    screen = tax ? static_cast<QWidget *>(new BusinessInvoicePreviewScreen(*tax))
                                 : new InvoiceDetailScreen(*bill);
                }
                break;
            case NoticeSubject::Kind::Estimate:
                if (const std::optional<Estimate> estimate = db.getEstimate(id->toLongLong()))
                    screen = new EstimateDetailScreen(*estimate);
                break;
            case NoticeSubject::Kind::TaxInvoice:
                if (const std::optional<InvoiceTemplate> tax = db.getBusinessInvoice(id->toLongLong()))
                    screen = new BusinessInvoicePreviewScreen(*tax);
                break;
            case NoticeSubject::Kind::Khata:
                if (const QList<Customer> found = CustomerProvider::customersByIds({*id}); !found.isEmpty())
                    screen = new CustomerKhataDetailScreen(found.first());
                break;
            case NoticeSubject::Kind::Customer:
                if (const QList<Customer> found = CustomerProvider::customersByIds({*id}); !found.isEmpty()) {
                    Async::startDetached(CustomerDialog::open(this, found.first()), QStringLiteral("Error opening customer"));
                    opened = true;
                }
                break;
            case NoticeSubject::Kind::Item:
                if (const std::optional<QVariantMap> item = db.getItem(*id)) {
                    Async::startDetached(ItemDialog::open(this, ItemRow::fromMap(*item)), QStringLiteral("Error opening item"));
                    opened = true;
                }
                break;
            case NoticeSubject::Kind::None: break;
            }
        }
    } catch (const std::exception &e) {
        // Returns at once, so a failed lookup is reported as an error and not as a missing record.
        SnackBar::showError(this, QStringLiteral("Error opening ") + subject.name(), AppError::textOf(e));
        return;
    }
    if (screen && nav) {
        nav->push(screen);
        return;
    }
    // A screen that was not pushed has no owner and is deleted here; when none was made the
    // pointer is null and this does nothing.
    delete screen;
    if (!opened)
        SnackBar::show(this, subject.name() + QStringLiteral(" is no longer on this device"), SnackBar::Kind::Neutral);
}
