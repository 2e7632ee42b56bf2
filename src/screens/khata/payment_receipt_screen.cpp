/*
 * Shows the receipt of one khata entry as a card and turns that card into a PNG to download or
 * share. buildCard() lays the card out once and leaves it in m_card; _captureReceiptPng() later
 * renders that very widget, so the image carries the same texts as the screen. Downloading keeps a
 * lasting copy, while both share actions write a temporary file and open it. Drawing and encoding
 * failures are thrown as AppError, and the three action coroutines catch them and show them in a
 * snack bar.
 */
#include "screens/khata/payment_receipt_screen.h"

#include "platform/app_error.h"
#include "platform/async.h"
#include "screens/khata/khata_look.h"
#include "services/billing/khata_figures.h"
#include "services/printing/printing_helper.h"
#include "utils/format.h"
#include "widgets/app_avatar.h"
#include "widgets/icons.h"
#include "widgets/section_card.h"
#include "widgets/saved_file.h"
#include "widgets/snack_bar.h"

#include <QBuffer>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScopeGuard>
#include <QToolButton>

namespace {
using KhataLook::hex;
using KhataLook::kBlue;
using KhataLook::kGreen;
using KhataLook::kGrey;
using KhataLook::kRed;
using KhataLook::glyph;
using KhataLook::rgba;

// `style` has to be bare declarations ending in a semicolon, without a selector, because two more
// are appended to it. They keep the label from painting over the coloured boxes it sits in. `name`
// is given to texts that are to be found by object name.
QLabel *receiptText(const QString &t, const QString &style, const char *name = nullptr)
{
    auto *l = new QLabel(t);
    l->setStyleSheet(style + QStringLiteral(" background: transparent; border: none;"));
    // The image shows every text whole: long names and addresses wrap, never clip.
    l->setWordWrap(true);
    if (name)
        l->setObjectName(QLatin1String(name));
    return l;
}


// The label takes all the width the icon leaves, which gives a long name or address room to wrap.
// The row has no parent until the caller adds it to a layout.
QHBoxLayout *iconLine(const QString &icon, QLabel *label)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(glyph(icon, kGrey, 18));
    row->addWidget(label, 1);
    return row;
}
} // namespace

// An entry with id 57 is receipt "57". One without an id is numbered by its date down to the
// minute, twelve digits in all, so two such entries of the same minute share a number. The card
// and the file name both use this, which keeps them in agreement.
QString PaymentReceiptScreen::receiptNumber(const TransactionEntry &entry)
{
    if (entry.id)
        return QString::number(*entry.id);
    return Dates::format(entry.date, QStringLiteral("yyyyMMddHHmm"));
}

// The customer's name goes through FileNames::clientPart() before it becomes part of the name.
// Entry 57 gives "PaymentReceipt_", that part, then "_57.png".
QString PaymentReceiptScreen::receiptFileName(const Customer &customer, const TransactionEntry &entry)
{
    return QStringLiteral("PaymentReceipt_") + FileNames::clientPart(customer.name) + QLatin1Char('_')
        + receiptNumber(entry) + QStringLiteral(".png");
}

PaymentReceiptScreen::PaymentReceiptScreen(const TransactionEntry &entry, const Customer &customer,
                                           const ShopProfile &profile, double balance, QWidget *parent)
    : PageScaffold(QStringLiteral("Payment Receipt"), parent), m_entry(entry), m_customer(customer), m_profile(profile),
      m_balance(balance)
{
    setObjectName(QStringLiteral("paymentReceiptScreen"));
    QToolButton *download = appBar()->addAction(QStringLiteral("download"), QStringLiteral("Download"));
    // The three actions are coroutines started detached from their clicks. Each reports the
    // exceptions it expects by itself; the text here names the action for whatever still gets out.
    connect(download, &QToolButton::clicked, this,
            [this] { Async::startDetached(_downloadReceipt(), QStringLiteral("Error saving receipt")); });
    QToolButton *share = appBar()->addAction(QStringLiteral("share"), QStringLiteral("Share"));
    connect(share, &QToolButton::clicked, this,
            [this] { Async::startDetached(_shareReceipt(), QStringLiteral("Error sharing receipt")); });
    QToolButton *whatsApp = appBar()->addAction(Icons::kWhatsApp, QStringLiteral("WhatsApp"));
    connect(whatsApp, &QToolButton::clicked, this,
            [this] { Async::startDetached(_shareReceiptWhatsApp(), QStringLiteral("Error sharing to WhatsApp")); });
    setMaxBodyWidth(680);
    body()->addWidget(buildCard());
    body()->addSpacing(12);
    body()->addStretch();
}

// Looks an action up by its tooltip, compared letter for letter. The result is null when none
// matches, so a caller has to check it.
QAbstractButton *PaymentReceiptScreen::button(const QString &name) const
{
    for (QWidget *w : appBar()->actions())
        if (auto *b = qobject_cast<QAbstractButton *>(w); b && b->toolTip() == name)
            return b;
    return nullptr;
}

// Builds the whole card from the members, so they must be set before it runs; the constructor
// calls it last for that reason. Nothing here updates the card afterwards: a changed entry or
// balance needs a new screen.
QWidget *PaymentReceiptScreen::buildCard()
{
    auto *card = new QFrame;
    m_card = card;
    card->setObjectName(QStringLiteral("receiptCard"));
    card->setStyleSheet(QStringLiteral("QFrame#receiptCard { background: white; border-radius: 16px; }"));
    auto *shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 40));
    card->setGraphicsEffect(shadow);
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(14);

    // Shop.
    auto *shop = new QHBoxLayout;
    shop->setSpacing(14);
    auto *logo = new AppAvatar(m_profile.name, 28, 14);
    logo->setLocalPhotoPath(m_profile.localLogoPath);
    logo->setPhotoUrl(m_profile.logoUrl);
    logo->setChild(glyph(QStringLiteral("store"), QColor(0xF5, 0x9E, 0x0B), 28));
    shop->addWidget(logo, 0, Qt::AlignTop);
    auto *shopTexts = new QVBoxLayout;
    shopTexts->setSpacing(2);
    // A shop without a name gets a placeholder because the heading must not be blank. Its address
    // and phone are simply left out when empty, and take no space.
    shopTexts->addWidget(receiptText(m_profile.name.isEmpty() ? QStringLiteral("Business Name") : m_profile.name,
                              QStringLiteral("font-size: 20px; font-weight: 700; color: #1F2937;"), "shopName"));
    if (!m_profile.address.isEmpty()) {
        shopTexts->addWidget(receiptText(m_profile.address, QStringLiteral("font-size: 13px; color: #4B5563;"), "shopAddress"));
    }
    if (!m_profile.phone.isEmpty())
        shopTexts->addWidget(receiptText(Phone::printed(m_profile.phone), QStringLiteral("font-size: 13px; color: #6B7280;"), "shopPhone"));
    shop->addLayout(shopTexts, 1);
    col->addLayout(shop);
    col->addWidget(makeDivider());

    // Title bar.
    auto *bar = new QFrame;
    bar->setObjectName(QStringLiteral("titleBar"));
    bar->setStyleSheet(QStringLiteral("QFrame#titleBar { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #EFF6FF, stop:1 #DBEAFE);"
                                      " border: 1px solid #BFDBFE; border-radius: 12px; }"));
    auto *b = new QHBoxLayout(bar);
    b->setContentsMargins(14, 10, 14, 10);
    b->addWidget(glyph(QStringLiteral("receipt"), kBlue, 20));
    b->addWidget(receiptText(QStringLiteral("Payment Receipt"), QStringLiteral("font-size: 15px; font-weight: 700; color: #1E3A8A;")), 1);
    b->addWidget(receiptText(QStringLiteral("#") + receiptNumber(m_entry), QStringLiteral("font-size: 14px; font-weight: 600; color: #6B7280;"),
                      "receiptNumber"));
    col->addWidget(bar);

    // Customer.
    col->addLayout(iconLine(QStringLiteral("person"), receiptText(m_customer.name, QStringLiteral("font-size: 15px; font-weight: 600; color: #1F2937;"), "customerName")));
    col->addLayout(iconLine(QStringLiteral("phone"), receiptText(Phone::printed(m_customer.phone), QStringLiteral("font-size: 14px; color: #374151;"), "customerPhone")));
    if (!m_customer.address.isEmpty())
        col->addLayout(iconLine(QStringLiteral("location_on"), receiptText(m_customer.address, QStringLiteral("font-size: 14px; color: #374151;"), "customerAddress")));

    // Amount box.
    const bool debit = Khata::isDebit(m_entry);
    const QColor typeColour = debit ? kRed : kGreen;
    // A balance above 0 is owed by the customer and one below 0 is paid ahead. So 250 reads "Total
    // Due" in red, -250 "Total Advance" in green, and 0 "Settled" in grey.
    const QColor statusColour = m_balance > 0 ? kRed : m_balance < 0 ? kGreen : kGrey;
    // The whole balance, named as the whole, so the receipt and the reminder agree.
    const QString status = m_balance > 0   ? QStringLiteral("Total Due")
                           : m_balance < 0 ? QStringLiteral("Total Advance")
                                           : QStringLiteral("Settled");
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("amountBox"));
    box->setStyleSheet(QStringLiteral("QFrame#amountBox { background: white; border: 1px solid #E5E7EB; border-radius: 12px; }"));
    auto *bc = new QVBoxLayout(box);
    bc->setContentsMargins(16, 14, 16, 14);
    bc->setSpacing(12);
    auto *top = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    left->addWidget(receiptText(QStringLiteral("Amount"), QStringLiteral("font-size: 13px; color: #6B7280;")));
    left->addWidget(receiptText(Money::screen(m_entry.amount), QStringLiteral("font-size: 18px; font-weight: 800; color: #111827;"), "amount"));
    top->addLayout(left, 1);
    auto *right = new QVBoxLayout;
    right->addWidget(receiptText(QStringLiteral("Date"), QStringLiteral("font-size: 13px; color: #6B7280;")), 0, Qt::AlignRight);
    right->addWidget(receiptText(Dates::format(m_entry.date, QStringLiteral("yMMMd")) + QStringLiteral(" • ")
                              + Dates::format(m_entry.date, QStringLiteral("jm")),
                          QStringLiteral("font-size: 14px; font-weight: 600; color: #1F2937;"), "date"),
                     0, Qt::AlignRight);
    top->addLayout(right);
    bc->addLayout(top);
    auto *bottom = new QHBoxLayout;
    auto *chip = new QFrame;
    chip->setObjectName(QStringLiteral("typeChip"));
    // One colour serves the whole chip: at 0.08 opacity for the fill, 0.25 for the border, and in
    // full for the arrow and the text.
    chip->setStyleSheet(QStringLiteral("QFrame#typeChip { background: %1; border: 1px solid %2; border-radius: 12px; }")
                            .arg(rgba(typeColour, 0.08), rgba(typeColour, 0.25)));
    auto *cr = new QHBoxLayout(chip);
    cr->setContentsMargins(8, 4, 10, 4);
    cr->setSpacing(4);
    cr->addWidget(glyph(debit ? QStringLiteral("arrow_upward") : QStringLiteral("arrow_downward"), typeColour, 14));
    cr->addWidget(receiptText(debit ? QStringLiteral("PAID") : QStringLiteral("RECEIVED"),
                       QStringLiteral("font-size: 12px; font-weight: 700; color: %1;").arg(hex(typeColour)), "typeChipText"));
    bottom->addWidget(chip);
    bottom->addStretch();
    bottom->addWidget(receiptText(status + QStringLiteral(": "), QStringLiteral("font-size: 14px; color: #6B7280;"), "status"));
    // The sign is dropped because the status before it already gives the direction: -250 is
    // printed as an advance of 250.
    bottom->addWidget(receiptText(Money::screen(std::abs(m_balance)),
                           QStringLiteral("font-size: 14px; font-weight: 700; color: %1;").arg(hex(statusColour)), "balance"));
    bc->addLayout(bottom);
    // A note can be missing or present but empty. Both are tested, so that no empty frame is
    // drawn.
    if (m_entry.note && !m_entry.note->isEmpty()) {
        auto *noteBox = new QFrame;
        noteBox->setObjectName(QStringLiteral("noteBox"));
        noteBox->setStyleSheet(QStringLiteral("QFrame#noteBox { background: white; border: 1px solid #E5E7EB; border-radius: 8px; }"));
        auto *nl = new QVBoxLayout(noteBox);
        nl->setContentsMargins(12, 8, 12, 8);
        nl->addWidget(receiptText(*m_entry.note, QStringLiteral("font-size: 13px; color: #374151;"), "note"));
        bc->addWidget(noteBox);
    }
    col->addWidget(box);

    // Signature.
    col->addSpacing(16);
    auto *line = new QFrame;
    line->setFixedSize(140, 1);
    line->setStyleSheet(QStringLiteral("background: #1F2937; border: none;"));
    col->addWidget(line, 0, Qt::AlignRight);
    QLabel *proprietor = receiptText(m_profile.proprietor, QStringLiteral("font-size: 14px; font-weight: 700; color: #1F2937;"), "proprietor");
    // Under the signature line at the right; a long name wraps across the card's width.
    proprietor->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    col->addWidget(proprietor);
    const QString description = m_profile.description.value_or(QString());
    // The divider belongs to the description and is added only with it, so a card without one ends
    // at the proprietor's name.
    if (!description.isEmpty()) {
        col->addWidget(makeDivider());
        col->addWidget(receiptText(description, QStringLiteral("font-size: 12px; color: #6B7280;"), "description"));
    }
    return card;
}

// Draws m_card into an image in memory and returns it as PNG bytes, throwing AppError when that
// fails. The card's present size decides the picture, so it must have been laid out.
QByteArray PaymentReceiptScreen::_captureReceiptPng()
{
    // Twice the card's size whatever the screen's own pixel ratio.
    const QSize logical = m_card->size();
    // A card of 600 by 800 gives an image of 1200 by 1600. An empty card, or one too large to
    // allocate, gives a null image, which is refused below before anything is painted on it.
    QImage image(logical * 2, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        throw AppError(QStringLiteral("The receipt could not be drawn"));
    // Set before the painter is created, so that it works in the card's own coordinates and the
    // drawing fills the doubled image, not just a quarter of it.
    image.setDevicePixelRatio(2.0);
    // A new QImage holds undefined pixels. Clearing it also leaves the area outside the card's
    // rounded corners transparent.
    image.fill(Qt::transparent);
    {
        // A widget whose graphics effect is on renders nothing into an image: the card is
        // drawn without its on-screen shadow.
        QGraphicsEffect *effect = m_card->graphicsEffect();
        const bool shadowOn = effect && effect->isEnabled();
        if (shadowOn)
            effect->setEnabled(false);
        // Brings the shadow back however the block is left, but only if it was on before. It is
        // declared ahead of the painter, so the painter is destroyed first and has finished when
        // the effect returns.
        const auto restore = qScopeGuard([&] {
            if (shadowOn)
                effect->setEnabled(true);
        });
        QPainter p(&image);
        // Without the flag for the window background, nothing is filled in behind the card, and
        // its corners stay transparent in the PNG.
        m_card->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The block above has ended the painter by now, so the image is complete. The bytes are tested
    // as well as the result of save(), so a caller never receives an empty file.
    if (!image.save(&buffer, "PNG") || bytes.isEmpty())
        throw AppError(QStringLiteral("The receipt image could not be encoded"));
    return bytes;
}

// The temporary file gets the same name as a download, so the program that opens it shows which
// receipt it is.
QString PaymentReceiptScreen::_writeTempFile(const QByteArray &bytes)
{
    return PrintingHelper::writeTempFile(bytes, receiptFileName(m_customer, m_entry));
}

// Both share actions go through here. The answer is that of SavedFile::open(), while failures in
// drawing or writing are thrown on to the caller.
bool PaymentReceiptScreen::captureAndOpen()
{
    return SavedFile::open(this, _writeTempFile(_captureReceiptPng()));
}

QCoro::Task<void> PaymentReceiptScreen::_downloadReceipt()
{
    // A download is a lasting copy where the user keeps files, not a temporary one.
    QString path;
    // Only drawing and saving are guarded. On failure the coroutine ends in the handler, so a path
    // that was never filled is neither announced nor opened.
    try {
        path = PrintingHelper::saveDownload(_captureReceiptPng(), receiptFileName(m_customer, m_entry));
    } catch (const std::exception &e) {
        SnackBar::showError(this, QStringLiteral("Error saving receipt"), AppError::textOf(e));
        co_return;
    }
    SavedFile::announce(this, QStringLiteral("Receipt"), path, false);
    SavedFile::open(this, path);
}

QCoro::Task<void> PaymentReceiptScreen::_shareReceipt()
{
    try {
        // The message appears only when opening reported success; a false answer adds no message
        // here.
        if (captureAndOpen())
            SnackBar::show(this, QStringLiteral("Opening image..."));
    } catch (const std::exception &e) {
        SnackBar::showError(this, QStringLiteral("Error sharing receipt"), AppError::textOf(e));
    }
    // Nothing is awaited, but this statement is what makes the function a coroutine and lets it
    // return a Task. The work itself runs straight through.
    co_return;
}

// Takes the same steps as _shareReceipt(), with its own title for errors, so a change to the way
// receipts are shared belongs in captureAndOpen(), where both pick it up.
QCoro::Task<void> PaymentReceiptScreen::_shareReceiptWhatsApp()
{
    try {
        if (captureAndOpen())
            SnackBar::show(this, QStringLiteral("Opening image..."));
    } catch (const std::exception &e) {
        SnackBar::showError(this, QStringLiteral("Error sharing to WhatsApp"), AppError::textOf(e));
    }
    co_return;
}
