/*
 * Lets the user pick a print template from a list, see it drawn with sample data and make it the
 * default. A choice goes through select() to refresh(), which marks the cards and starts
 * showPreview(); that gets the PDF from the cache or draws it through _getBytes(). Much of this
 * runs in coroutines that may end after a newer choice or after the screen is gone, so a
 * generation number and QPointer checks guard what they write. The selected key and the thermal
 * paper width are shared state: together they decide the highlighted row, the cache entry and what
 * is stored on apply.
 */
#include "screens/invoices/template_screen.h"

#include "platform/app_error.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "providers/app_providers.h"
#include "providers/profile_provider.h"
#include "services/documents/print_format_catalog.h"
#include "services/documents/print_format_dispatcher.h"
#include "services/printing/receipt_paper.h"
#include "widgets/chips.h"
#include "widgets/icons.h"
#include "widgets/pdf_preview.h"
#include "widgets/snack_bar.h"
#include "widgets/spinner.h"
#include "widgets/palette.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using Palette::kAmber;

// Covers the plain key and both fixed widths. In storage they are a single format, "thermal", with
// the width kept apart.
bool isThermalRow(const QString &key)
{
    return key == QLatin1String("thermal") || key == QLatin1String("thermal58") || key == QLatin1String("thermal80");
}

// One template row: its name, and when highlighted an amber frame, tint and check.
class TemplateCard : public QAbstractButton {
public:
    explicit TemplateCard(const QString &name, QWidget *parent = nullptr) : QAbstractButton(parent)
    {
        setText(name);
        // A click flips the checked state before clicked is sent, so clicking the chosen card
        // would switch it off; refresh() then sets every card from the selected key and puts that
        // right.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(52);
    }
    // A bare QAbstractButton brings no size of its own for its text, so the layout needs one from
    // here.
    QSize sizeHint() const override { return {280, 52}; }

protected:
    // Draws the whole card by hand, as QAbstractButton has no look of its own; the checked state
    // alone picks the colours, weight and check mark.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool on = isChecked();
        // Pulled in by 1 pixel because a pen is centred on its path: the 2 pixel frame reaches 1
        // pixel outwards and would be cut off at the edge of the widget.
        QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        QColor fill = on ? kAmber : QColor(Qt::white);
        if (on)
            fill.setAlpha(26);
        p.setBrush(fill);
        p.setPen(QPen(on ? kAmber : QColor(0xE5, 0xE7, 0xEB), on ? 2 : 1));
        p.drawRoundedRect(r, 10, 10);
        QFont f = font();
        f.setPixelSize(14);
        f.setBold(on);
        p.setFont(f);
        p.setPen(on ? kAmber : QColor(0x11, 0x18, 0x27));
        // The 40 pixels left free on the right hold the check mark, so a long name does not run
        // into it.
        p.drawText(r.adjusted(14, 0, -40, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
        if (on) {
            QFont icon = Icons::font(20);
            p.setFont(icon);
            // The icon is drawn as text: its name, set in the icon font.
            p.drawText(r.adjusted(0, 0, -12, 0), Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("check_circle"));
        }
    }
};

// Keeps its child at 1 : 1.414, centred, at most 800 wide, 40 from every side.
class PaperBox : public QWidget {
public:
    // Taking the child as its own also makes the box delete it.
    explicit PaperBox(QWidget *child) : m_child(child) { child->setParent(this); }

protected:
    // The tightest of three limits sets the width, and the height follows from it. A box of 1000
    // by 800 leaves 920 by 720; 720 / 1.414 is about 509, less than 920 and 800, so the child
    // becomes 509 wide and 720 high, at x 245 and y 40.
    void resizeEvent(QResizeEvent *) override
    {
        // Both margins together take 80. The floor of 0 keeps a very small window from giving a
        // negative size.
        const double availW = std::max(0, width() - 80);
        const double availH = std::max(0, height() - 80);
        double w = std::min({availW, 800.0, availH / 1.414});
        double h = w * 1.414;
        m_child->setGeometry(int((width() - w) / 2), int((height() - h) / 2), int(w), int(h));
    }

private:
    QWidget *m_child;
};

} // namespace

// The formats must be copied before buildPage(), which makes one card for each. The start-up reads
// are put off to the event loop, so the page exists before opening() marks a card in it.
TemplateScreen::TemplateScreen(QWidget *parent) : PageScaffold(QStringLiteral("Template Settings"), parent)
{
    setObjectName(QStringLiteral("templateScreen"));
    for (const PrintFormat &f : PrintFormatCatalog::all())
        _formats << Format{f.key, f.name};
    _invoice = _dummyInvoice(Clock::now());
    _profile = sampleProfile();
    buildPage();
    QTimer::singleShot(0, this, [this] { Async::startDetached(opening(), QStringLiteral("Error opening templates")); });
}

// Makes the bill that previews are drawn with. Only its dates depend on now; the due date lies
// seven days later. The amounts are written to agree with one another, so a change to one of them
// must be carried through the rest.
Invoice TemplateScreen::_dummyInvoice(const QDateTime &now)
{
    Invoice inv;
    inv.invoiceNumber = QStringLiteral("TMP-0001");
    inv.date = now;
    inv.dueDate = now.addDays(7);
    inv.clientName = QStringLiteral("Velmira");
    inv.clientEmail = QStringLiteral("www.velmira.example");
    inv.clientPhone = QStringLiteral("+91 31234 56789");
    inv.clientAddress = QStringLiteral("456 Park Mumbai, City, State 123456");
    inv.companyName = QStringLiteral("Velmira");
    inv.companyEmail = QStringLiteral("hello@velmira.example");
    inv.companyPhone = QStringLiteral("+91 18765 43210");
    inv.companyAddress = QStringLiteral("123 Market Street, City, State 12345");
    auto line = [](const char *d, double q, double price) {
        InvoiceItem l;
        l.description = QString::fromLatin1(d);
        l.quantity = q;
        l.quantityType = QStringLiteral("Pcs");
        l.unitPrice = price;
        l.total = q * price;
        l.itemGstRate = 18;
        return l;
    };
    inv.items = {line("Premium Widget", 2, 1499), line("Service Package", 1, 1999), line("Installation", 3, 499)};
    // The sum of the lines, entered by hand: 2 x 1499 + 1 x 1999 + 3 x 499 = 6494. Change it
    // together with them.
    inv.subtotal = 6494;
    inv.taxRate = 18;
    // 18 percent of 6494 is 1168.92, which makes the total 7662.92.
    inv.taxAmount = inv.subtotal * 18 / 100;
    inv.total = inv.subtotal + inv.taxAmount;
    inv.notes = QStringLiteral("Thank you for your business.");
    inv.status = QStringLiteral("Paid");
    inv.cgstRate = 9;
    inv.sgstRate = 9;
    // The two halves of 9 percent are 584.46 each and add up to the tax amount above.
    inv.cgstAmount = 0.09 * inv.subtotal;
    inv.sgstAmount = 0.09 * inv.subtotal;
    inv.clientGstNumber = QStringLiteral("27ABCDE1234F1Z0");
    // Fully paid with nothing due, in line with the "Paid" status.
    inv.paidAmount = inv.total;
    inv.dueAmount = 0;
    inv.discountType = QStringLiteral("none");
    inv.printFormat = QStringLiteral("a4");
    inv.syncState = QStringLiteral("synced");
    return inv;
}

// Stands in for the shop in previews; opening() takes only the default format from the real
// profile, so the preview does not show the user's own shop details.
ShopProfile TemplateScreen::sampleProfile()
{
    ShopProfile p;
    p.name = QStringLiteral("Acme Corp");
    p.address = QStringLiteral("123 Market Street, City, State 123456");
    p.phone = QStringLiteral("+91 9876543210");
    p.proprietor = QStringLiteral("John Doe");
    p.gstNumber = QStringLiteral("27ABCDE1234F1Z0");
    p.description = QStringLiteral("Quality products and services");
    return p;
}

// Builds the template list on the left and the preview with its apply bar on the right. Needs
// _formats to be filled; nothing is selected or drawn here.
void TemplateScreen::buildPage()
{
    m_styles = new ChipGroup;
    m_styles->setObjectName(QStringLiteral("viewStyles"));
    for (const char *label : {"Carousel", "Grid", "List"})
        m_styles->addChip(QString::fromLatin1(label), QString::fromLatin1(label));
    m_styles->setSelected(_viewStyle);
    connect(m_styles, &ChipGroup::selectionChanged, this,
            [this](const QVariant &value) { _viewStyle = value.toString(); });
    appBar()->addActionWidget(m_styles);

    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("templateBody"));
    body->setAttribute(Qt::WA_StyledBackground);
    body->setStyleSheet(QStringLiteral("QWidget#templateBody { background: #F3F4F6; }"));
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // The rows.
    auto *panel = new QScrollArea;
    panel->setObjectName(QStringLiteral("templateList"));
    panel->setFixedWidth(320);
    panel->setWidgetResizable(true);
    panel->setFrameShape(QFrame::NoFrame);
    auto *listHost = new QWidget;
    listHost->setObjectName(QStringLiteral("templateListHost"));
    listHost->setStyleSheet(QStringLiteral("QWidget#templateListHost { background: white; }"));
    auto *list = new QVBoxLayout(listHost);
    list->setContentsMargins(12, 12, 12, 12);
    list->setSpacing(8);
    for (const Format &f : _formats) {
        auto *c = new TemplateCard(f.name);
        c->setObjectName(f.key);
        m_cards.insert(f.key, c);
        list->addWidget(c);
        // The key is captured by value, since f refers to the list entry only while the loop runs.
        connect(c, &QAbstractButton::clicked, this, [this, key = f.key] { select(key); });
    }
    list->addStretch();
    panel->setWidget(listHost);
    row->addWidget(panel);

    // The preview and the bar under it.
    auto *right = new QVBoxLayout;
    right->setSpacing(0);
    auto *area = new QWidget;
    // refresh() and showPreview() switch these pages by number, in the order they are added: 0 the
    // hint, 1 the spinner, 2 the preview, 3 the failure. A page put in between would shift the
    // later ones.
    m_previewStack = new QStackedLayout(area);
    auto *hint = new QLabel(QStringLiteral("Select a template to preview"));
    hint->setObjectName(QStringLiteral("previewHint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(QStringLiteral("color: #6B7280; font-size: 16px;"));
    m_previewStack->addWidget(hint);
    auto *loading = new QWidget;
    auto *lv = new QVBoxLayout(loading);
    lv->addWidget(new Spinner(36), 0, Qt::AlignCenter);
    m_previewStack->addWidget(loading);
    m_preview = new PdfPreview;
    m_preview->setObjectName(QStringLiteral("templatePreview"));
    m_previewStack->addWidget(new PaperBox(m_preview));
    // A preview that could not be drawn says so and why, instead of loading for ever.
    auto *failed = new QWidget;
    failed->setObjectName(QStringLiteral("previewFailed"));
    auto *fv = new QVBoxLayout(failed);
    fv->setAlignment(Qt::AlignCenter);
    fv->setSpacing(8);
    auto *failedIcon = new QLabel;
    failedIcon->setPixmap(Icons::icon(QStringLiteral("error_outline"), QColor(0xEF, 0x44, 0x44), 40).pixmap(40, 40));
    failedIcon->setAlignment(Qt::AlignCenter);
    fv->addWidget(failedIcon);
    auto *failedTitle = new QLabel(QStringLiteral("Preview unavailable"));
    failedTitle->setObjectName(QStringLiteral("previewFailedTitle"));
    failedTitle->setAlignment(Qt::AlignCenter);
    failedTitle->setStyleSheet(QStringLiteral("color: #111827; font-size: 16px; font-weight: 700;"));
    fv->addWidget(failedTitle);
    m_failureReason = new QLabel;
    m_failureReason->setObjectName(QStringLiteral("previewFailedReason"));
    m_failureReason->setAlignment(Qt::AlignCenter);
    m_failureReason->setWordWrap(true);
    m_failureReason->setStyleSheet(QStringLiteral("color: #6B7280; font-size: 14px;"));
    fv->addWidget(m_failureReason);
    auto *again = new QLabel(QStringLiteral("Select the template again to retry."));
    again->setAlignment(Qt::AlignCenter);
    again->setStyleSheet(QStringLiteral("color: #6B7280; font-size: 13px;"));
    fv->addWidget(again);
    m_previewStack->addWidget(failed);
    right->addWidget(area, 1);

    m_bar = new QWidget;
    m_bar->setObjectName(QStringLiteral("applyBar"));
    m_bar->setAttribute(Qt::WA_StyledBackground);
    m_bar->setStyleSheet(QStringLiteral("QWidget#applyBar { background: white; border-top: 1px solid #E5E7EB; }"));
    auto *bh = new QHBoxLayout(m_bar);
    bh->setContentsMargins(24, 12, 24, 12);
    m_barName = new QLabel;
    m_barName->setObjectName(QStringLiteral("barName"));
    m_barName->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700; color: #111827;"));
    bh->addWidget(m_barName);
    bh->addStretch();
    m_apply = new QPushButton(Icons::icon(QStringLiteral("check_circle_outline"), Qt::white, 20),
                              QStringLiteral("Apply This Template"));
    m_apply->setObjectName(QStringLiteral("applyTemplate"));
    m_apply->setCursor(Qt::PointingHandCursor);
    m_apply->setStyleSheet(QStringLiteral("QPushButton { background: #F59E0B; color: white; border: none;"
                                          " border-radius: 10px; padding: 10px 18px; font-weight: 700; }"));
    // The name is looked up for the message shown afterwards; a key that is not in the list is
    // used as its own name. Both go into the coroutine by value, so a later choice does not alter
    // what is being applied.
    connect(m_apply, &QPushButton::clicked, this, [this] {
        if (!_selectedKey)
            return;
        QString name = *_selectedKey;
        for (const Format &f : _formats)
            if (f.key == *_selectedKey)
                name = f.name;
        Async::startDetached(_applyTemplate(*_selectedKey, name), QStringLiteral("Error applying template"));
    });
    bh->addWidget(m_apply);
    right->addWidget(m_bar);
    // There is nothing to apply until a template is selected; refresh() brings the bar up.
    m_bar->hide();
    row->addLayout(right, 1);
    setBodyWidget(body);
}

// Reads the stored paper width first and the default template second, because a stored "thermal"
// can be turned into one of the width rows only once the width is known.
QCoro::Task<void> TemplateScreen::opening()
{
    QPointer<TemplateScreen> self(this);
    try {
        // The width receipts really print on, so the highlighted row is the one in use.
        const QString stored = ReceiptPaper::stored().value_or(QString());
        // Any other stored text, or none, leaves the width the screen started with.
        if (stored == QLatin1String("58") || stored == QLatin1String("80"))
            _thermalPaperSize = stored;
    } catch (const std::exception &e) {
        // Not fatal: the default template is still looked up below with the width already held.
        Log::error(QStringLiteral("Error reading the receipt paper size"), e);
    }
    try {
        AppProviders *tree = AppProviders::current();
        if (!tree)
            co_return;
        ProfileProvider *profiles = tree->get<ProfileProvider>();
        profiles->loadProfile();
        // Checked before any member is touched, in case the screen went away during the profile
        // load.
        if (!self)
            co_return;
        const std::optional<QString> stored = profiles->defaultPrintFormat();
        if (stored && *stored == QLatin1String("thermal"))
            _selectedKey = _thermalPaperSize == QLatin1String("58") ? QStringLiteral("thermal58")
                                                                    : QStringLiteral("thermal80");
        else
            _selectedKey = stored;
        refresh();
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error loading the default template"), e);
    }
    co_return;
}

// Tells whether a card is to be highlighted. The width rows also depend on the paper size: with
// "thermal" selected and a width of 80, "thermal80" matches and "thermal58" does not. A plain
// "thermal" row matches any of the three thermal keys, and other keys must be equal.
bool TemplateScreen::_isSelectedCardKey(const QString &key) const
{
    if (!_selectedKey)
        return false;
    const QString &s = *_selectedKey;
    if (key == QLatin1String("thermal58"))
        return (s == QLatin1String("thermal") || s == QLatin1String("thermal58")) && _thermalPaperSize == QLatin1String("58");
    if (key == QLatin1String("thermal80"))
        return (s == QLatin1String("thermal") || s == QLatin1String("thermal80")) && _thermalPaperSize == QLatin1String("80");
    if (key == QLatin1String("thermal"))
        return isThermalRow(s);
    return s == key;
}

// Refreshes even when the key is unchanged; that is how a second click retries a preview that
// failed.
void TemplateScreen::select(const QString &key)
{
    _selectedKey = key;
    refresh();
}

// Brings cards, bar and preview in line with _selectedKey, so call it after changing the key or
// the paper width. It returns while the preview may still be in the making; showPreview() finishes
// the job.
void TemplateScreen::refresh()
{
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it)
        it.value()->setChecked(_isSelectedCardKey(it.key()));
    if (!_selectedKey) {
        m_previewStack->setCurrentIndex(0);
        m_previewState = QStringLiteral("none");
        m_bar->hide();
        return;
    }
    QString name = *_selectedKey; // a key from elsewhere shows itself
    for (const Format &f : _formats)
        if (f.key == *_selectedKey)
            name = f.name;
    m_barName->setText(name);
    m_bar->show();
    // Each refresh takes a new number, and a preview may show itself only while its number is the
    // latest. If A starts as 1 and B as 2, A ending late finds 2 here and leaves the page to B.
    const int generation = ++m_generation;
    m_previewState = QStringLiteral("loading");
    m_previewStack->setCurrentIndex(1);
    Async::startDetached(showPreview(*_selectedKey, generation), QStringLiteral("Error previewing template"));
}

// Waits for the bytes and then shows either the document or the reason for the failure. The key is
// taken by value because the coroutine can outlive the string it was called with.
QCoro::Task<void> TemplateScreen::showPreview(QString key, int generation)
{
    QPointer<TemplateScreen> self(this);
    QByteArray bytes;
    try {
        bytes = co_await _getBytes(key);
    } catch (const std::exception &e) {
        // Nothing is cached; selecting the card again tries again.
        Log::error(QStringLiteral("Error generating template preview"), e);
        // A failure of an outdated preview is logged but not shown, so it cannot cover the newer
        // one.
        if (self && generation == m_generation) {
            m_previewFailure = AppError::textOf(e);
            m_failureReason->setText(m_previewFailure);
            m_previewStack->setCurrentIndex(3);
            m_previewState = QStringLiteral("failed");
        }
        co_return;
    }
    // self has to be tested first; reading m_generation on a destroyed screen would touch freed
    // memory. Bytes that come too late to be shown are still in the cache for the next choice.
    if (!self || generation != m_generation)
        co_return;
    m_previewFailure.clear();
    m_shownBytes = bytes;
    m_preview->setPdfBytes(bytes);
    m_previewStack->setCurrentIndex(2);
    m_previewState = QStringLiteral("ready");
}

namespace {
// Holds the replacement drawing function, empty at first. Being a function static, it is made on
// first use and shared by all template screens.
TemplateScreen::Generator &generatorSlot()
{
    static TemplateScreen::Generator generator;
    return generator;
}
} // namespace

// Takes effect for previews not yet cached; a screen keeps the bytes it already has. Passing an
// empty function goes back to the built-in drawing.
void TemplateScreen::setGenerator(Generator generator) { generatorSlot() = std::move(generator); }

// Names the cache entry by what is drawn rather than by the row: "thermal" on 58 paper and
// "thermal58" both give "thermal_58", while "thermal80" gives "thermal_80" whatever the paper.
// Keys that do not start with "thermal" are used unchanged.
QString TemplateScreen::cacheKey(const QString &key, const QString &paper)
{
    if (!key.startsWith(QLatin1String("thermal")))
        return key;
    if (key == QLatin1String("thermal"))
        return QStringLiteral("thermal_") + paper;
    return QStringLiteral("thermal_") + (key == QLatin1String("thermal58") ? QStringLiteral("58") : QStringLiteral("80"));
}

// Returns cached bytes at once, otherwise draws and stores them. An exception from the drawing
// leaves before the insert, so a failure is not remembered and the next call draws again.
QCoro::Task<QByteArray> TemplateScreen::_getBytes(QString key)
{
    QPointer<TemplateScreen> self(this);
    // Worked out before the wait, so the bytes are filed under the width they were drawn for even
    // if the width changes meanwhile.
    const QString cached = cacheKey(key, _thermalPaperSize);
    if (_bytesCache.contains(cached))
        co_return _bytesCache.value(cached);
    // Copies for the drawing, which may still be running when the screen and its members are gone.
    const Invoice invoice = _invoice;
    const ShopProfile profile = _profile;
    const QString paper = _thermalPaperSize;
    const Generator draw = generatorSlot();
    QByteArray bytes;
    if (draw)
        bytes = co_await draw(key, invoice, profile, paper);
    else
        bytes = co_await _generateBytesFor(key, invoice, profile, paper);
    // If the screen is gone there is no cache to write to, but the bytes still go to the caller.
    if (self) {
        ++m_generated;
        _bytesCache.insert(cached, bytes);
    }
    co_return bytes;
}

// Touches no member of the screen, so it can run to its end without it. The paper is passed on
// only for the plain "thermal" key; for other keys it stays empty.
QCoro::Task<QByteArray> TemplateScreen::_generateBytesFor(QString key, Invoice invoice, ShopProfile profile,
                                                          QString fallbackPaper)
{
    std::optional<QString> paper;
    if (key == QLatin1String("thermal")) {
        QString stored = fallbackPaper;
        try {
            // The stored width wins over the one handed in, which serves when nothing is stored or
            // the read fails.
            stored = ReceiptPaper::stored().value_or(fallbackPaper);
        } catch (const std::exception &) {
            stored = fallbackPaper;
        }
        // Narrowed to the two known widths: anything that is not "58" counts as "80".
        paper = stored == QLatin1String("58") ? QStringLiteral("58") : QStringLiteral("80");
    }
    // The two fixed widths and every template go through the dispatcher; other keys draw
    // the default invoice.
    const bool known = PrintFormatCatalog::find(key).has_value();
    const QString dispatched = known ? key : PrintFormatCatalog::defaultKey();
    co_return co_await PrintFormatDispatcher::generateInvoiceBytes(dispatched, invoice, profile, paper);
}

// Stores the choice, then updates the screen and reports the outcome. An error is kept as text
// instead of leaving the coroutine, so that the steps after the try block run in both cases.
QCoro::Task<void> TemplateScreen::_applyTemplate(QString key, QString name)
{
    QPointer<TemplateScreen> self(this);
    QString failure;
    try {
        AppProviders *tree = AppProviders::current();
        if (!tree)
            throw AppError(QStringLiteral("The shop profile is not available"));
        ProfileProvider *profiles = tree->get<ProfileProvider>();
        if (!isThermalRow(key)) {
            profiles->setDefaultPrintFormat(key);
        } else {
            // The fixed rows carry their own width; the plain row keeps the current one.
            const QString width = key == QLatin1String("thermal58")   ? QStringLiteral("58")
                                  : key == QLatin1String("thermal80") ? QStringLiteral("80")
                                                                      : _thermalPaperSize;
            // The width is stored before the format, so if this throws the default format is left
            // as it was. _thermalPaperSize changes last, once both calls have gone through.
            ReceiptPaper::setWidth(width);
            // All thermal rows are stored as plain "thermal"; opening() joins it with the stored
            // width again to find the row.
            profiles->setDefaultPrintFormat(QStringLiteral("thermal"));
            _thermalPaperSize = width;
        }
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error applying template"), e);
        failure = AppError::textOf(e);
    }
    if (!self)
        co_return;
    _selectedKey = key;
    // Needed even when the key is the same, because the paper width may have changed and with it
    // the highlighted row. The preview usually comes straight from the cache.
    refresh();
    if (failure.isEmpty())
        SnackBar::show(this, QStringLiteral("Selected %1 as default template").arg(name));
    else
        SnackBar::showError(this, QStringLiteral("Error applying template"), failure);
    co_return;
}
