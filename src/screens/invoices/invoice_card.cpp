/*
 * Draws the cards of the invoice list, maps points on them back to controls, and carries out what
 * those controls do. A bill is first turned into plain texts and action labels, then geometry()
 * places them, and painting and hit testing both work from that placement. The action labels
 * double as keys for looks, rectangles and zones, so a renamed label must change in all of these
 * places. The longer actions are coroutines that take the bill by value and the screen as a
 * QPointer, since the screen may close while they wait.
 */
#include "screens/invoices/invoice_card.h"

#include "platform/app_error.h"
#include "platform/app_paths.h"
#include "platform/async.h"
#include "platform/log.h"
#include "platform/private_folder.h"
#include "platform/share.h"
#include "platform/url_launcher.h"
#include "providers/app_providers.h"
#include "providers/invoice_provider.h"
#include "providers/item_provider.h"
#include "providers/profile_provider.h"
#include "screens/billing/invoice_form_screen.h"
#include "services/billing/invoice_totals.h"
#include "screens/home/home_screen.h"
#include "screens/invoices/invoice_detail_screen.h"
#include "services/documents/pdf_service.h"
#include "services/printing/bluetooth_print_service.h"
#include "services/printing/printing_helper.h"
#include "services/sync/number_clashes.h"
#include "utils/format.h"
#include "widgets/card_painter.h"
#include "widgets/dialogs.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"
#include "widgets/record_list_model.h"
#include "widgets/saved_file.h"
#include "widgets/snack_bar.h"
#include "widgets/spinner.h"
#include "widgets/palette.h"
#include "services/sync/delete_sights.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

using Palette::kPrimary;
using Palette::kGrey;
using Palette::kGreen;
// Shared by the card's buttons and the more-actions sheet, so Edit keeps one colour in both.
const QColor kActionOrange(0xF9, 0x73, 0x16);

// Padding inside the card, the action buttons and the avatar.
constexpr int kPadX = 14;
constexpr int kPadY = 12;
// Side of a square action button; the narrow card's total uses the same height so both share one
// row.
constexpr int kButton = 34;
constexpr int kButtonGap = 8;
constexpr int kAvatar = 40;
constexpr int kCheck = 20;

struct ActionLook {
    // Points at a string literal, so it stays valid for the whole run; it is read as Latin-1 when
    // painted.
    const char *icon;
    QColor color;
};

// Looks up icon and colour by action label. An unknown label gets a grey tile with an empty icon
// name rather than an error. WhatsApp also has an empty name here, because paintCard takes its
// icon from Icons::kWhatsApp.
ActionLook lookOf(const QString &action)
{
    // Static because this is asked for each button on each paint; the table is built once, at the
    // first call.
    static const QHash<QString, ActionLook> looks{
        {QStringLiteral("Download"), {"download", QColor(0x8B, 0x5C, 0xF6)}},
        {QStringLiteral("Print"), {"print", kPrimary}},
        {QStringLiteral("Reminder"), {"notifications", QColor(0x14, 0xB8, 0xA6)}},
        {QStringLiteral("Edit"), {"edit", kActionOrange}},
        {QStringLiteral("Call"), {"call", kGreen}},
        {QStringLiteral("WhatsApp"), {"", kGreen}},
        {QStringLiteral("Share"), {"share", kActionOrange}},
        {QStringLiteral("More"), {"more_horiz", kGrey}},
    };
    return looks.value(action, ActionLook{"", kGrey});
}




} // namespace

// ---- Face ----

InvoiceCardFace InvoiceCardFace::of(const Invoice &invoice, bool wide, bool duplicate)
{
    InvoiceCardFace face;
    face.name = invoice.clientName;
    // The narrow card shows no phone text. An empty phone, whether from the narrow form or from
    // the bill, makes geometry() leave out the phone line.
    if (wide)
        face.phone = invoice.clientPhone;
    face.duplicate = duplicate;
    face.number = QStringLiteral("#")
        + (duplicate ? NumberClashes::marked(invoice.invoiceNumber) : invoice.invoiceNumber);
    // Money to give back is tested before the status, so an overpaid bill says OVERPAID even when
    // its status is also paid. A missing paid amount counts as 0.
    if (const double change = InvoiceTotals::change(invoice.total, invoice.paidAmount.value_or(0)); change > 0)
        face.badge = QStringLiteral("OVERPAID ") + Money::screen(change); // the badge keeps to the card's narrow column
    else if (invoice.status.toLower() == QLatin1String("paid"))
        face.badge = invoice.status.toUpper();
    // Month names follow the application's default QLocale, so the width of this text can differ
    // between languages and is measured in geometry().
    face.date = QLocale().toString(invoice.date, QStringLiteral("dd MMM, yyyy"));
    face.total = QStringLiteral("₹") + Numbers::fixed2(invoice.total);
    if (wide) {
        // The count covers the whole bill while the chips stop at three: 5 items give "5 Items"
        // and three descriptions, 1 item gives "1 Item" and one.
        const int n = int(invoice.items.size());
        face.count = QString::number(n) + (n == 1 ? QStringLiteral(" Item") : QStringLiteral(" Items"));
        for (int i = 0; i < std::min(n, 3); ++i)
            face.chips << invoice.items.at(i).description;
        // The order is the order on screen from left to right, the last label ending at the card's
        // right edge.
        face.actions = {QStringLiteral("Download"), QStringLiteral("Print"), QStringLiteral("Reminder"),
                        QStringLiteral("Edit")};
    } else {
        // Call is offered only when there is a number to dial; the other three stay in place
        // because the row is filled from the right.
        if (!invoice.clientPhone.isEmpty())
            face.actions << QStringLiteral("Call");
        face.actions << QStringLiteral("WhatsApp") << QStringLiteral("Share") << QStringLiteral("More");
    }
    return face;
}

// ---- Delegate ----

struct InvoiceCardDelegate::Geometry {
    // Rectangles that do not apply are left default-constructed, which Qt reports as invalid;
    // paintCard and zoneAt test that instead of asking again for the mode.
    QRect check;
    QRect avatar;
    QRect name;
    QRect phone;
    QRect number;
    QRect badge;
    QRect date;
    QRect summary; // wide: the box with count, total and chips
    int divider = -1; // narrow: the line above the total
    QRect total;
    // Keyed by label, so two actions with the same label on one card would collapse into one
    // button.
    QHash<QString, QRect> actions;
};

InvoiceCardDelegate::InvoiceCardDelegate(QObject *parent) : CardDelegate(parent) {}

// Works out where the parts of a card go without painting, from the card's rectangle, the face and
// the two mode flags. Painting and hit testing both call it, so a button is found exactly where it
// was drawn.
InvoiceCardDelegate::Geometry InvoiceCardDelegate::geometry(const QRect &card, const InvoiceCardFace &face) const
{
    Geometry g;
    const QRect inner = card.adjusted(kPadX, kPadY, -kPadX, -kPadY);
    int x = inner.left();
    const int top = inner.top();
    if (selectionMode) {
        // Centred on the avatar's height: (40 - 20) / 2 puts it 10 px below the top. The avatar
        // and name then move 30 px to the right.
        g.check = QRect(x, top + (kAvatar - kCheck) / 2, kCheck, kCheck);
        x += kCheck + 10;
    }
    g.avatar = QRect(x, top, kAvatar, kAvatar);
    x += kAvatar + 10;

    // The right column: number, badge, date, one above the other.
    const int numberH = CardPainter::lineHeight(13, QFont::Bold);
    const int dateH = CardPainter::lineHeight(12);
    // A default QSize is -1 by -1, so without a badge it never wins the width comparison below and
    // isValid() skips its row.
    const QSize badge = face.badge.isEmpty() ? QSize()
                                             : CardPainter::chipSize(face.badge, 11, QFont::Bold, QMargins(6, 1, 6, 1));
    const int rightW = std::max({CardPainter::textWidth(face.number, 13, QFont::Bold), badge.width(),
                                 CardPainter::textWidth(face.date, 12)});
    int y = top;
    // QRect::right() is the last pixel inside, hence the + 1. With a card 300 wide at x = 0,
    // inner.right() is 285, and a column of 60 starts at 226 and ends on 285.
    g.number = QRect(inner.right() - rightW + 1, y, rightW, numberH);
    y += numberH + 2;
    if (badge.isValid()) {
        g.badge = QRect(QPoint(inner.right() - badge.width() + 1, y), badge);
        y += badge.height() + 2;
    }
    g.date = QRect(inner.right() - rightW + 1, y, rightW, dateH);
    // First free y below the taller of the avatar and the right column; a badge can push the
    // latter past the avatar, and what follows moves down with it.
    const int rowBottom = std::max(top + kAvatar, g.date.bottom() + 1);

    const int nameRight = g.number.left() - 10;
    // The name gets what the right column leaves, less a 10 px gap. In the 300 px example the name
    // runs from x = 64 to 216, so 152 px; a very wide number would make this negative, so it stops
    // at 0.
    g.name = QRect(x, top + 2, std::max(0, nameRight - x), CardPainter::lineHeight(15, QFont::Bold));
    if (!face.phone.isEmpty())
        g.phone = QRect(x, g.name.bottom() + 3, std::max(0, nameRight - x), CardPainter::lineHeight(12));

    // Places the buttons from the last label backwards so the row is flush right whatever their
    // number. With inner.right() at 285 the last button starts at 252 and the one before it at
    // 210, a step of 34 + 8.
    const auto placeActions = [&](int buttonsTop) {
        int right = inner.right() + 1;
        for (qsizetype i = face.actions.size() - 1; i >= 0; --i) {
            g.actions.insert(face.actions.at(i), QRect(right - kButton, buttonsTop, kButton, kButton));
            right -= kButton + kButtonGap;
        }
    };
    if (wide) {
        // Padding, one text row, padding: 8 + 20 + 8 = 36 px when the bold line is no taller than
        // 20. Chips add a 6 px gap and their own height. paintCard repeats the same paddings and
        // row height, so change both together.
        int boxH = 8 + std::max(20, CardPainter::lineHeight(15, QFont::Bold)) + 8;
        if (!face.chips.isEmpty())
            boxH += 6 + CardPainter::chipSize(QStringLiteral("A"), 11).height();
        g.summary = QRect(inner.left(), rowBottom + 8, inner.width(), boxH);
        // The actions sit at the foot of the cell, or under the box when the cell is short.
        placeActions(std::max(g.summary.bottom() + 9, inner.bottom() + 1 - kButton));
    } else {
        // The line lies 8 px under the upper part and the total row 9 px under the line: a
        // rowBottom of 60 gives the line at 68 and the row at 77.
        g.divider = rowBottom + 8;
        const int rowTop = g.divider + 9;
        g.total = QRect(inner.left(), rowTop, inner.width() / 2, kButton);
        placeActions(rowTop);
    }
    return g;
}

// The face as painted, including the mark for a repeated number. The repeat is looked up at each
// call, so a clash that appears or is resolved shows at the next repaint.
InvoiceCardFace InvoiceCardDelegate::faceOf(const Invoice &invoice) const
{
    // Numbers more than one bill carries (bills numbered on two devices while apart) are marked.
    return InvoiceCardFace::of(invoice, wide, NumberClashes::repeated(QStringLiteral("invoices"), invoice.invoiceNumber));
}

int InvoiceCardDelegate::cardHeight(const QModelIndex &index, int width) const
{
    const Invoice &invoice = RecordListModel<Invoice>::recordOf(index);
    const InvoiceCardFace face = faceOf(invoice);
    const Geometry g = geometry(QRect(0, 0, width, 1000), face);
    int bottom = 0;
    for (const QRect &r : g.actions)
        bottom = std::max(bottom, r.bottom() + 1);
    return std::max(bottom, g.summary.bottom() + 1) + kPadY;
}

// Paints from the back forwards: tile, texts, summary or total row, buttons, and last the veil,
// which must cover everything before it.
void InvoiceCardDelegate::paintCard(QPainter *p, const QRect &card, const QModelIndex &index, bool) const
{
    const Invoice &invoice = RecordListModel<Invoice>::recordOf(index);
    // A bill without an id is looked up as 0, so 0 in selected or processing would match such
    // bills.
    const qint64 id = invoice.id.value_or(0);
    const bool isSelected = selected.contains(id);
    const InvoiceCardFace face = faceOf(invoice);
    const Geometry g = geometry(card, face);

    // The tile: a primary border, thicker and on a light tint while selected.
    QColor border = kPrimary;
    if (!isSelected)
        border.setAlpha(90);
    CardPainter::card(p, card, 12, isSelected ? QColor(0xEF, 0xF6, 0xFF) : QColor(Qt::white), border, false);
    if (isSelected) {
        p->save();
        p->setPen(QPen(kPrimary, 2.5));
        p->setBrush(Qt::NoBrush);
        // Inset by half the pen width, 2.5 / 2 = 1.25, so the thick outline stays wholly inside
        // the card instead of spilling over its edge.
        p->drawRoundedRect(QRectF(card).adjusted(1.25, 1.25, -1.25, -1.25), 12, 12);
        p->restore();
    }

    if (g.check.isValid())
        CardPainter::checkBox(p, g.check, isSelected);
    // The photo callback is optional, and calling an empty std::function would throw. No callback
    // and a null picture end the same way, with the person icon.
    const QImage picture = photo ? photo(invoice, kAvatar) : QImage();
    if (!picture.isNull()) {
        CardPainter::avatar(p, g.avatar, invoice.clientName, picture);
    } else {
        CardPainter::avatar(p, g.avatar, QString(), QImage(), QColor(0x25, 0x63, 0xEB, 26), Qt::transparent);
        p->drawPixmap(g.avatar.center() - QPoint(11, 11), CardPainter::iconPixmap(QStringLiteral("person"), kPrimary, 22));
    }
    CardPainter::text(p, g.name, face.name, 15, QFont::Bold, QColor(0x11, 0x18, 0x27));
    if (g.phone.isValid()) {
        p->drawPixmap(QPoint(g.phone.left(), g.phone.center().y() - 6), CardPainter::iconPixmap(QStringLiteral("phone"), kGrey, 12));
        // Shifted by 16 px: the 12 px phone icon and a 4 px gap.
        CardPainter::text(p, g.phone.adjusted(16, 0, 0, 0), face.phone, 12, QFont::Normal, kGrey);
    }
    CardPainter::text(p, g.number, face.number, 13, QFont::Bold, face.duplicate ? Palette::kRed : kPrimary,
                      Qt::AlignRight | Qt::AlignVCenter);
    if (g.badge.isValid())
        CardPainter::chip(p, g.badge.topLeft(), face.badge, QColor(0xD1, 0xFA, 0xE5), kGreen, 11, QFont::Bold,
                          QMargins(6, 1, 6, 1));
    CardPainter::text(p, g.date, face.date, 12, QFont::Normal, kGrey, Qt::AlignRight | Qt::AlignVCenter);

    if (g.summary.isValid()) {
        CardPainter::roundedRect(p, g.summary, 8, QColor(0xF9, 0xFA, 0xFB));
        // Must match the padding and row height that geometry() used for the box, or the chips
        // below would run out of it.
        const QRect line(g.summary.left() + 10, g.summary.top() + 8, g.summary.width() - 20,
                         std::max(20, CardPainter::lineHeight(15, QFont::Bold)));
        p->drawPixmap(QPoint(line.left(), line.center().y() - 8), CardPainter::iconPixmap(QStringLiteral("shopping_bag"), kGrey, 16));
        CardPainter::text(p, line.adjusted(22, 0, 0, 0), face.count, 13, QFont::Normal, QColor(0x4B, 0x55, 0x63));
        // Count and total share this one rectangle, the count drawn from the left and the total
        // against the right edge.
        CardPainter::text(p, line, face.total, 15, QFont::Bold, QColor(0x11, 0x18, 0x27),
                          Qt::AlignRight | Qt::AlignVCenter);
        int chipX = line.left();
        const int chipY = line.bottom() + 7;
        for (const QString &c : face.chips) {
            // Each description at most 140 px wide, cut with an ellipsis.
            const QString cut = CardPainter::elided(c, 11, QFont::Normal, 124);
            // The first chip that does not fit ends the row, even if a shorter one after it would
            // have fitted, so the descriptions keep the bill's order.
            if (chipX + CardPainter::chipSize(cut, 11, QFont::Normal, QMargins(6, 1, 6, 1)).width() > line.right())
                break;
            const QRect r = CardPainter::chip(p, QPoint(chipX, chipY), cut, Qt::white, QColor(0x37, 0x41, 0x51), 11,
                                              QFont::Normal, QMargins(6, 1, 6, 1), 6, QColor(0xE5, 0xE7, 0xEB));
            // right() is the chip's last pixel, so + 7 leaves a gap of 6 px.
            chipX = r.right() + 7;
        }
    }
    // The divider is -1 on a wide card, where the total already stands in the summary box.
    if (g.divider >= 0) {
        p->fillRect(QRect(card.left() + kPadX, g.divider, card.width() - 2 * kPadX, 1), QColor(0xE5, 0xE7, 0xEB));
        CardPainter::text(p, g.total, face.total, 18, QFont::ExtraBold, QColor(0x11, 0x18, 0x27));
    }
    // A QHash has no fixed order, which does no harm here because the buttons do not overlap.
    for (auto it = g.actions.cbegin(); it != g.actions.cend(); ++it) {
        const ActionLook look = lookOf(it.key());
        const bool off = disabledActions.contains(it.key());
        // Keeps the faded opacity of a disabled button from reaching the next buttons and the
        // veil.
        p->save();
        if (off)
            p->setOpacity(0.4);
        QColor tile = look.color;
        tile.setAlpha(26);
        CardPainter::roundedRect(p, it.value(), 8, tile);
        const QString icon = it.key() == QLatin1String("WhatsApp") ? Icons::kWhatsApp : QString::fromLatin1(look.icon);
        // In a 34 px button center() is 16 px from the left, so the 18 px icon starts at 8 and
        // leaves 8 px on both sides.
        p->drawPixmap(it.value().center() - QPoint(8, 8), CardPainter::iconPixmap(icon, look.color, 18));
        p->restore();
    }

    // The veil while a guarded action runs.
    if (processing.contains(id)) {
        p->save();
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(255, 255, 255, 190));
        p->drawRoundedRect(card, 12, 12);
        p->setPen(QPen(kPrimary, 2.5, Qt::SolidLine, Qt::RoundCap));
        p->setBrush(Qt::NoBrush);
        // Qt counts arcs in sixteenths of a degree: this starts at twelve o'clock and runs 270
        // degrees clockwise, negative being clockwise.
        p->drawArc(QRect(card.center() - QPoint(11, 11), QSize(22, 22)), 90 * 16, -270 * 16);
        p->restore();
    }
}

// Gives the rectangle of a zone that zoneAt can name. An unknown zone, an action this card does
// not offer, or "check" outside selection mode gives a null rectangle.
QRect InvoiceCardDelegate::zoneRect(const QRect &card, const QModelIndex &index, const QString &zone) const
{
    // The repeat mark is left out here and in zoneAt: it can only change the width of the number,
    // while the check box and buttons depend on row heights and the card's edges.
    const InvoiceCardFace face = InvoiceCardFace::of(RecordListModel<Invoice>::recordOf(index), wide);
    const Geometry g = geometry(card, face);
    if (zone == QLatin1String("check"))
        return g.check;
    return g.actions.value(zone);
}

// Returns the control under the point, or an empty string when there is none. Disabled actions are
// still named, since only painting looks at disabledActions.
QString InvoiceCardDelegate::zoneAt(const QRect &card, const QModelIndex &index, const QPoint &pos) const
{
    const InvoiceCardFace face = InvoiceCardFace::of(RecordListModel<Invoice>::recordOf(index), wide);
    const Geometry g = geometry(card, face);
    // The check box answers 6 px beyond its edges, so its 20 px square takes clicks over 32 px.
    if (g.check.isValid() && g.check.adjusted(-6, -6, 6, 6).contains(pos))
        return QStringLiteral("check");
    for (auto it = g.actions.cbegin(); it != g.actions.cend(); ++it) {
        if (it.value().contains(pos))
            return it.key();
    }
    return {};
}

// ---- Actions ----

namespace InvoiceCardActions {

// Reloads before reading so that a document carries the shop details as they are now. Without a
// provider tree or a stored profile it falls back to the empty profile, so callers need no check
// of their own.
ShopProfile loadProfile()
{
    AppProviders *tree = AppProviders::current();
    if (!tree)
        return ShopProfile::empty();
    ProfileProvider *profiles = tree->get<ProfileProvider>();
    profiles->loadProfile();
    return profiles->profile().value_or(ShopProfile::empty());
}

// The bill is taken by value and the profile is a local, so both live in the coroutine's frame
// until the PDF is ready, even if the caller's copies are gone.
QCoro::Task<QByteArray> pdfBytes(Invoice invoice)
{
    const ShopProfile profile = loadProfile();
    co_return co_await PdfService::generateInvoiceBytes(invoice, profile);
}

// The file is written even if the screen closes while the PDF is being made; only the message and
// the viewer need the screen, so host is tested after saving.
QCoro::Task<void> download(QPointer<QWidget> host, Invoice invoice)
{
    const QString number = PrintingHelper::flatFileName(invoice.invoiceNumber);
    const QByteArray bytes = co_await pdfBytes(invoice);
    // A second download of the same number is kept beside the first, never over it.
    const QString path =
        PrintingHelper::saveKeepingOld(PrintingHelper::documentsFolder(), bytes, number + QStringLiteral(".pdf"));
    if (!host)
        co_return;
    // Saved is said first; a viewer that does not open is said after it, as its own failure.
    SavedFile::announce(host, QStringLiteral("Invoice"), path, false);
    SavedFile::open(host, path);
}

// Closing the screen drops only the message; the print itself goes on, as it needs just the bytes
// and the file name.
QCoro::Task<void> print(QPointer<QWidget> host, Invoice invoice)
{
    const QString name =
        QStringLiteral("Invoice_") + PrintingHelper::flatFileName(invoice.invoiceNumber) + QStringLiteral(".pdf");
    const QByteArray bytes = co_await pdfBytes(invoice);
    if (host)
        SnackBar::show(host, QStringLiteral("Opening print preview"));
    co_await PrintingHelper::printPdf(bytes, name);
}

// The image maker is supplied through the home screen's routes. If none is set, the error travels
// through the task to whoever awaits it.
QCoro::Task<void> reminder(QPointer<QWidget> host, Invoice invoice)
{
    const auto &make = HomeScreen::routes().reminderImage;
    if (!make)
        throw AppError(QStringLiteral("Reminder images are not available"));
    const ShopProfile profile = loadProfile();
    const QString png = co_await make(invoice, profile);
    if (host)
        SavedFile::open(host, png);
}

QCoro::Task<void> share(QPointer<QWidget> host, Invoice invoice)
{
    const QString text = QStringLiteral("Invoice #") + invoice.invoiceNumber;
    const QByteArray bytes = co_await pdfBytes(invoice);
    // Each share gets a folder of its own, so a share running on another card never
    // rewrites the file handed over here.
    const QString folder = PrivateFolder::makeFresh(AppPaths::temporary(), QStringLiteral("invoice-share"));
    if (folder.isEmpty())
        throw AppError(QStringLiteral("No folder to share the invoice from"));
    // The fixed name cannot collide, because the folder is new for this share; the bill's number
    // goes into the accompanying text instead.
    const QString path = folder + QStringLiteral("/invoice.pdf");
    PrivateFolder::write(path, bytes);
    // The share facility answers where the file went; the user is told.
    const QString where = Share::instance().shareFiles({path}, QStringLiteral("application/pdf"), text);
    if (host)
        SnackBar::show(host, where);
}

// Tries the system's handler for tel: links, and counts it as done only if opening succeeds too.
// Either failure leads to the clipboard.
void call(QWidget *host, const Invoice &invoice)
{
    const QString phone = invoice.clientPhone;
    QUrl url;
    url.setScheme(QStringLiteral("tel"));
    url.setPath(phone);
    UrlLauncher &launcher = UrlLauncher::instance();
    if (launcher.canOpenUrl(url) && launcher.openUrl(url))
        return;
    // Without a handler for calls the number goes to the clipboard, and the user is told.
    if (QClipboard *clip = QGuiApplication::clipboard())
        clip->setText(phone);
    SnackBar::show(host, QStringLiteral("Phone number copied: ") + phone);
}

// Does nothing when the widget stands under no Navigator.
void viewDetails(QWidget *host, const Invoice &invoice)
{
    if (Navigator *nav = Navigator::of(host))
        nav->push(new InvoiceDetailScreen(invoice));
}

void edit(QWidget *host, const Invoice &invoice)
{
    if (Navigator *nav = Navigator::of(host))
        nav->pushBuilt([&] { return new InvoiceFormScreen(invoice, invoice.billType); });
}

// showMoreActions pairs these names with icons and colours by position and picks the action by the
// text, so a new or reworded entry needs changes there as well.
QStringList moreActions()
{
    return {QStringLiteral("View Details"), QStringLiteral("Edit Invoice"), QStringLiteral("Download PDF"),
            QStringLiteral("Bluetooth Print"), QStringLiteral("Delete Invoice")};
}

QString printerPickerTitle()
{
    return QStringLiteral("Select Printer");
}

// Shows the sheet, then starts the chosen action detached and ends without waiting for it. The
// results come back through messages on the screen, and the text given to startDetached describes
// a failure.
QCoro::Task<void> showMoreActions(QPointer<QWidget> host, Invoice invoice, Guard guard)
{
    QList<SheetAction> actions;
    const QStringList names = moreActions();
    const QStringList icons{QStringLiteral("visibility"), QStringLiteral("edit"), QStringLiteral("download"),
                            QStringLiteral("bluetooth"), QStringLiteral("delete")};
    const QList<QColor> colors{kPrimary, kActionOrange, QColor(0x8B, 0x5C, 0xF6), QColor(0x63, 0x66, 0xF1), Palette::kRed};
    for (int i = 0; i < names.size(); ++i)
        actions << SheetAction{names.at(i), icons.at(i), names.at(i) == QLatin1String("Delete Invoice"), colors.at(i)};
    // The answer is an index into names; 3, for instance, is "Bluetooth Print". Closing the sheet
    // without a choice gives no value, and the screen may have gone in the meantime, so both are
    // tested before use.
    const std::optional<int> chosen = co_await Dialogs::bottomSheet(host, QStringLiteral("More Actions"), actions);
    if (!host || !chosen || *chosen < 0 || *chosen >= names.size())
        co_return;
    const QString entry = names.at(*chosen);
    if (entry == QLatin1String("View Details")) {
        viewDetails(host, invoice);
    } else if (entry == QLatin1String("Edit Invoice")) {
        edit(host, invoice);
    } else if (entry == QLatin1String("Download PDF")) {
        // The lambda is a plain function that calls download, which copies both arguments into its
        // own frame; the running download does not depend on the lambda staying alive.
        Async::startDetached(guard([host, invoice] { return download(host, invoice); }),
                             QStringLiteral("Error running invoice action"));
    } else if (entry == QLatin1String("Bluetooth Print")) {
        // The guard is handed on instead of wrapped around the call, so the card is not held while
        // the user is choosing a printer; showPrinterPicker applies it to the print itself.
        Async::startDetached(bluetoothPrint(host, invoice, guard), QStringLiteral("Error printing to Bluetooth printer"));
    } else if (entry == QLatin1String("Delete Invoice")) {
        Async::startDetached(confirmDelete(host, invoice), QStringLiteral("Error deleting invoice"));
    }
}

// Tries the printer used last and asks the user only if that did not print. When the screen has
// closed there is nowhere to show the picker, so it ends quietly.
QCoro::Task<void> bluetoothPrint(QPointer<QWidget> host, Invoice invoice, Guard guard)
{
    const ShopProfile profile = loadProfile();
    const bool printed = co_await BluetoothPrintService::printToLastDevice(invoice, profile);
    if (printed || !host)
        co_return;
    co_await showPrinterPicker(host, invoice, guard);
}

// Runs in two stages: choose a device, from a ready answer or from a dialog filled by a scan, then
// save it and print under the guard. Leaving without a choice ends it before anything is saved.
QCoro::Task<void> showPrinterPicker(QPointer<QWidget> host, Invoice invoice, Guard guard)
{
    std::optional<PrinterDevice> picked;
    QVariant hooked;
    // An answer registered under this title replaces the dialog. It is read as an index into the
    // scan result, and one that is missing, not a number or out of range picks nothing.
    if (Dialogs::takeAnswer(printerPickerTitle(), &hooked)) {
        const QList<PrinterDevice> devices = co_await BluetoothPrintService::scan();
        bool ok = false;
        const int index = hooked.toInt(&ok);
        if (hooked.isValid() && ok && index >= 0 && index < devices.size())
            picked = devices.at(index);
    } else {
        if (!host)
            co_return;
        QBoxLayout *body = nullptr;
        QFrame *card = Dialogs::makeDialogCard(printerPickerTitle(), &body);
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("printerPickerContent"));
        content->setFixedHeight(250);
        auto *list = new QVBoxLayout(content);
        list->setContentsMargins(0, 0, 0, 0);
        auto *spinner = new Spinner(28);
        list->addWidget(spinner, 0, Qt::AlignCenter);
        body->addWidget(content);
        auto *overlay = new Overlay(host, card);
        // The overlay can be destroyed during the scan, and the spinner and list inside it would
        // go too; fill tests this pointer before touching them.
        QPointer<Overlay> guardOverlay(overlay);
        QList<PrinterDevice> found;
        auto fill = [guardOverlay, list, spinner, &found](const QList<PrinterDevice> &devices) {
            if (!guardOverlay)
                return;
            spinner->hide();
            found = devices;
            if (devices.isEmpty()) {
                list->addWidget(new QLabel(QStringLiteral("No devices found")), 0, Qt::AlignCenter);
                return;
            }
            for (int i = 0; i < devices.size(); ++i) {
                auto *row = new QPushButton(devices.at(i).name);
                row->setObjectName(QStringLiteral("printerRow"));
                row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 10px; border: none; }"
                                                  "QPushButton:hover { background: #F3F4F6; }"));
                // The overlay is the connection's context, so the connection ends with it. Each
                // row carries its own index by value, the same index later used in found.
                QObject::connect(row, &QPushButton::clicked, guardOverlay, [guardOverlay, i] {
                    if (guardOverlay)
                        guardOverlay->finish(i);
                });
                list->addWidget(row);
            }
            list->addStretch();
        };
        // Opened before the scan starts so the spinner is visible while the scan runs.
        overlay->open();
        const QList<PrinterDevice> devices = co_await BluetoothPrintService::scan();
        fill(devices);
        // Tapping outside during the scan closed it already.
        if (guardOverlay && !guardOverlay->isFinished()) {
            // Waits for a row to be clicked or the dialog to be closed. With three devices only 0
            // to 2 count as a choice; any other result leaves picked empty.
            const QVariant result = co_await Overlay::run(overlay);
            bool ok = false;
            const int index = result.toInt(&ok);
            if (result.isValid() && ok && index >= 0 && index < found.size())
                picked = found.at(index);
        }
    }
    if (!host || !picked)
        co_return;
    const PrinterDevice device = *picked;
    const ShopProfile profile = loadProfile();
    // A named function, not a temporary in the awaited call: the compiler would end it twice.
    std::function<QCoro::Task<void>()> run = [device, invoice, profile]() -> QCoro::Task<void> {
        // Saved before printing, so this device is the one bluetoothPrint tries next time, even if
        // the present receipt fails.
        co_await BluetoothPrintService::saveLastDevice(device);
        // A receipt the printer did not take is said, not only logged.
        const bool printed = co_await BluetoothPrintService::printToDevice(device, invoice, profile);
        if (!printed)
            throw AppError(QStringLiteral("The receipt could not be printed on %1").arg(device.name));
    };
    // The action carries copies of the device, bill and profile. Its AppError leaves through the
    // guard, which has to keep the function alive until its task has finished.
    co_await guard(std::move(run));
}

// Asks first, then deletes through the invoice provider, which is also given the item provider.
// Once confirmed, the deletion goes ahead even if the screen has closed, and only the error
// message needs it.
QCoro::Task<void> confirmDelete(QPointer<QWidget> host, Invoice invoice)
{
    // What the prompt shows is what the user deletes: a pull while it stands is told after.
    const DeleteSights::Hold shown(QStringLiteral("invoices"), invoice.remoteId);
    const bool yes = co_await Dialogs::confirm(
        host, QStringLiteral("Delete Invoice"),
        QStringLiteral("Are you sure you want to delete invoice #") + invoice.invoiceNumber + QStringLiteral("?"),
        QStringLiteral("Delete"), QStringLiteral("Cancel"), true);
    // A bill without a local id has no stored record to name, so it ends here even after a yes.
    if (!yes || !invoice.id)
        co_return;
    AppProviders *tree = AppProviders::current();
    if (!tree)
        co_return;
    // Failures are caught, logged and shown here, so they do not reach the detached task's own
    // error text.
    try {
        tree->get<InvoiceProvider>()->deleteInvoice(*invoice.id, tree->get<ItemProvider>());
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error deleting invoice"), e);
        if (host)
            SnackBar::showError(host, QStringLiteral("Error deleting invoice"), AppError::textOf(e));
    }
}

} // namespace InvoiceCardActions
