#include "screens/invoices/invoice_card.h"

#include "platform/app_error.h"
#include "platform/async.h"
#include "platform/file_opener.h"
#include "platform/log.h"
#include "platform/share.h"
#include "platform/url_launcher.h"
#include "platform/uuid.h"
#include "providers/app_providers.h"
#include "providers/customer_provider.h"
#include "providers/invoice_provider.h"
#include "providers/item_provider.h"
#include "providers/profile_provider.h"
#include "screens/billing/invoice_form_screen.h"
#include "screens/home/home_screen.h"
#include "screens/invoices/invoice_detail_screen.h"
#include "services/documents/pdf_service.h"
#include "services/printing/bluetooth_print_service.h"
#include "services/printing/printing_helper.h"
#include "utils/format.h"
#include "widgets/app_avatar.h"
#include "widgets/dialogs.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"
#include "widgets/saved_file.h"
#include "widgets/snack_bar.h"
#include "widgets/spinner.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QColor kPrimary(0x25, 0x63, 0xEB);

QString rupees(double value)
{
    return QStringLiteral("₹") + Numbers::fixed2(value);
}

QString folderOf(QStandardPaths::StandardLocation where)
{
    const QString folder = QStandardPaths::writableLocation(where);
    if (folder.isEmpty())
        throw AppError(QStringLiteral("No folder to write to"));
    QDir().mkpath(folder);
    return folder;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw AppError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    file.close();
}

QLabel *text(const QString &t, const QString &style)
{
    auto *l = new QLabel(t);
    l->setStyleSheet(style);
    return l;
}

} // namespace

InvoiceListCard::InvoiceListCard(const Invoice &invoice, bool isSelected, bool isSelectionMode, bool wide,
                                 std::function<void()> onToggleSelect, QWidget *parent)
    : QWidget(parent), m_invoice(invoice), m_isSelected(isSelected), m_isSelectionMode(isSelectionMode), m_wide(wide),
      m_onToggleSelect(std::move(onToggleSelect)), m_longPress(new QTimer(this))
{
    setObjectName(QStringLiteral("invoiceListCard"));
    setCursor(Qt::PointingHandCursor);
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(kLongPressMs);
    connect(m_longPress, &QTimer::timeout, this, [this] {
        m_longPressed = true;
        longPress();
    });

    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(14, 12, 14, 12);
    v->setSpacing(8);

    // Top row: check box, avatar, name (and phone), number, badge and date.
    auto *top = new QHBoxLayout;
    top->setSpacing(10);
    if (m_isSelectionMode) {
        m_check = new QCheckBox;
        m_check->setObjectName(QStringLiteral("selectBox"));
        m_check->setChecked(m_isSelected);
        connect(m_check, &QCheckBox::clicked, this, [this] {
            if (m_onToggleSelect)
                m_onToggleSelect();
        });
        top->addWidget(m_check);
    }
    m_avatar = new AppAvatar(m_invoice.clientName, 20, 16);
    auto *person = new QLabel;
    person->setPixmap(Icons::icon(QStringLiteral("person"), Qt::white, 22).pixmap(22, 22));
    person->setAlignment(Qt::AlignCenter);
    m_avatar->setChild(person);
    top->addWidget(m_avatar, 0, Qt::AlignTop);
    auto *who = new QVBoxLayout;
    who->setSpacing(2);
    auto *name = text(m_invoice.clientName, QStringLiteral("font-weight: 700; font-size: 15px; color: #111827;"));
    name->setMinimumWidth(40);
    name->setTextFormat(Qt::PlainText);
    m_labels.insert(QStringLiteral("name"), name);
    who->addWidget(name);
    if (m_wide && !m_invoice.clientPhone.isEmpty()) {
        auto *phoneRow = new QHBoxLayout;
        phoneRow->setSpacing(4);
        auto *icon = new QLabel;
        icon->setPixmap(Icons::icon(QStringLiteral("phone"), QColor(0x6B, 0x72, 0x80), 12).pixmap(12, 12));
        phoneRow->addWidget(icon);
        auto *phone = text(m_invoice.clientPhone, QStringLiteral("color: #6B7280; font-size: 12px;"));
        m_labels.insert(QStringLiteral("phone"), phone);
        phoneRow->addWidget(phone);
        phoneRow->addStretch();
        who->addLayout(phoneRow);
    }
    who->addStretch();
    top->addLayout(who, 1);
    auto *right = new QVBoxLayout;
    right->setSpacing(2);
    auto *number = text(QStringLiteral("#") + m_invoice.invoiceNumber,
                        QStringLiteral("color: #2563EB; font-weight: 700; font-size: 13px;"));
    number->setAlignment(Qt::AlignRight);
    m_labels.insert(QStringLiteral("number"), number);
    right->addWidget(number);
    if (m_invoice.status.toLower() == QLatin1String("paid")) {
        auto *badge = text(m_invoice.status.toUpper(),
                           QStringLiteral("color: #10B981; background: #D1FAE5; border-radius: 6px;"
                                          " padding: 1px 6px; font-size: 11px; font-weight: 700;"));
        badge->setAlignment(Qt::AlignCenter);
        m_labels.insert(QStringLiteral("badge"), badge);
        right->addWidget(badge, 0, Qt::AlignRight);
    }
    auto *date = text(QLocale().toString(m_invoice.date, QStringLiteral("dd MMM, yyyy")),
                      QStringLiteral("color: #6B7280; font-size: 12px;"));
    date->setAlignment(Qt::AlignRight);
    m_labels.insert(QStringLiteral("date"), date);
    right->addWidget(date);
    top->addLayout(right);
    v->addLayout(top);

    if (m_wide) {
        // Summary box: count and total, then the first three descriptions.
        auto *box = new QFrame;
        box->setObjectName(QStringLiteral("summaryBox"));
        box->setStyleSheet(QStringLiteral("QFrame#summaryBox { background: #F9FAFB; border-radius: 8px; }"));
        auto *bv = new QVBoxLayout(box);
        bv->setContentsMargins(10, 8, 10, 8);
        bv->setSpacing(6);
        auto *line = new QHBoxLayout;
        auto *bag = new QLabel;
        bag->setPixmap(Icons::icon(QStringLiteral("shopping_bag"), QColor(0x6B, 0x72, 0x80), 16).pixmap(16, 16));
        line->addWidget(bag);
        const int n = int(m_invoice.items.size());
        auto *count = text(QString::number(n) + (n == 1 ? QStringLiteral(" Item") : QStringLiteral(" Items")),
                           QStringLiteral("color: #4B5563; font-size: 13px;"));
        m_labels.insert(QStringLiteral("count"), count);
        line->addWidget(count);
        line->addStretch();
        auto *total = text(rupees(m_invoice.total), QStringLiteral("color: #111827; font-weight: 700; font-size: 15px;"));
        m_labels.insert(QStringLiteral("total"), total);
        line->addWidget(total);
        bv->addLayout(line);
        if (n > 0) {
            auto *chips = new QHBoxLayout;
            chips->setSpacing(6);
            for (int i = 0; i < std::min(n, 3); ++i) {
                const QString d = m_invoice.items.at(i).description;
                m_chips << d;
                auto *chip = text(d, QStringLiteral("background: white; border: 1px solid #E5E7EB; border-radius: 6px;"
                                                    " padding: 1px 6px; color: #374151; font-size: 11px;"));
                chip->setTextFormat(Qt::PlainText);
                chip->setMaximumWidth(140);
                chips->addWidget(chip);
            }
            chips->addStretch();
            bv->addLayout(chips);
        }
        v->addWidget(box);
        v->addStretch();
        auto *actions = new QHBoxLayout;
        actions->setSpacing(8);
        actions->addStretch();
        auto add = [this, actions](const char *icon, const char *label, QColor color) {
            actions->addWidget(addAction(QString::fromLatin1(icon), QString::fromLatin1(label), color));
        };
        add("download", "Download", QColor(0x8B, 0x5C, 0xF6));
        add("print", "Print", kPrimary);
        add("notifications", "Reminder", QColor(0x14, 0xB8, 0xA6));
        add("edit", "Edit", QColor(0xF9, 0x73, 0x16));
        v->addLayout(actions);
        connect(action(QStringLiteral("Download")), &QAbstractButton::clicked, this,
                [this] { startGuarded(&InvoiceListCard::download); });
        connect(action(QStringLiteral("Print")), &QAbstractButton::clicked, this,
                [this] { startGuarded(&InvoiceListCard::print); });
        connect(action(QStringLiteral("Reminder")), &QAbstractButton::clicked, this,
                [this] { startGuarded(&InvoiceListCard::reminder); });
        connect(action(QStringLiteral("Edit")), &QAbstractButton::clicked, this, [this] { edit(); });
        // The reminder image comes with the khata ledger; without it the button stays off.
        action(QStringLiteral("Reminder"))->setEnabled(bool(HomeScreen::routes().reminderImage));
    } else {
        auto *divider = new QFrame;
        divider->setFixedHeight(1);
        divider->setStyleSheet(QStringLiteral("background: #E5E7EB;"));
        v->addWidget(divider);
        auto *row = new QHBoxLayout;
        auto *total = text(rupees(m_invoice.total), QStringLiteral("color: #111827; font-weight: 800; font-size: 18px;"));
        m_labels.insert(QStringLiteral("total"), total);
        row->addWidget(total);
        row->addStretch();
        auto add = [this, row](const QString &icon, const char *label, QColor color) {
            row->addWidget(addAction(icon, QString::fromLatin1(label), color));
        };
        const QColor green(0x10, 0xB9, 0x81);
        if (!m_invoice.clientPhone.isEmpty())
            add(QStringLiteral("call"), "Call", green);
        add(Icons::kWhatsApp, "WhatsApp", green);
        add(QStringLiteral("share"), "Share", QColor(0xF9, 0x73, 0x16));
        add(QStringLiteral("more_horiz"), "More", QColor(0x6B, 0x72, 0x80));
        v->addLayout(row);
        if (QAbstractButton *c = action(QStringLiteral("Call")))
            connect(c, &QAbstractButton::clicked, this, [this] { call(); });
        connect(action(QStringLiteral("WhatsApp")), &QAbstractButton::clicked, this,
                [this] { startGuarded(&InvoiceListCard::share); });
        connect(action(QStringLiteral("Share")), &QAbstractButton::clicked, this,
                [this] { startGuarded(&InvoiceListCard::share); });
        connect(action(QStringLiteral("More")), &QAbstractButton::clicked, this, [this] {
            Async::startDetached(_showMoreActions(), QStringLiteral("Error showing invoice actions"));
        });
    }

    // The veil over the tile while a guarded action runs; it takes every click.
    m_veil = new QWidget(this);
    m_veil->setObjectName(QStringLiteral("cardVeil"));
    m_veil->setAttribute(Qt::WA_StyledBackground);
    m_veil->setStyleSheet(QStringLiteral("QWidget#cardVeil { background: rgba(255,255,255,190); border-radius: 12px; }"));
    auto *vl = new QVBoxLayout(m_veil);
    vl->addWidget(new Spinner(22), 0, Qt::AlignCenter);
    m_veil->hide();

    if (AppProviders *tree = AppProviders::current()) {
        CustomerProvider *customers = tree->get<CustomerProvider>();
        connect(customers, &CustomerProvider::changed, this, &InvoiceListCard::refreshAvatar);
    }
    refreshAvatar();
}

QStringList InvoiceListCard::moreActions()
{
    return {QStringLiteral("View Details"), QStringLiteral("Edit Invoice"), QStringLiteral("Download PDF"),
            QStringLiteral("Bluetooth Print"), QStringLiteral("Delete Invoice")};
}

QAbstractButton *InvoiceListCard::addAction(const QString &icon, const QString &name, const QColor &color)
{
    auto *b = new QToolButton;
    b->setObjectName(name);
    b->setToolTip(name);
    b->setIcon(Icons::icon(icon, color, 18));
    b->setFixedSize(34, 34);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QToolButton { background: rgba(%1,%2,%3,26); border: none; border-radius: 8px; }"
                                    "QToolButton:hover { background: rgba(%1,%2,%3,51); }")
                         .arg(color.red())
                         .arg(color.green())
                         .arg(color.blue()));
    m_actions.insert(name, b);
    m_actionOrder << name;
    return b;
}

void InvoiceListCard::refreshAvatar()
{
    AppProviders *tree = AppProviders::current();
    if (!tree)
        return;
    std::optional<Customer> match;
    const QList<Customer> &all = tree->get<CustomerProvider>()->customers();
    for (const Customer &c : all) {
        if (c.phone == m_invoice.clientPhone) {
            match = c;
            break;
        }
    }
    if (!match) {
        for (const Customer &c : all) {
            if (c.name == m_invoice.clientName) {
                match = c;
                break;
            }
        }
    }
    m_avatar->setLocalPhotoPath(match ? match->localPhotoPath : std::nullopt);
    m_avatar->setPhotoUrl(match ? match->photoUrl : std::nullopt);
}

void InvoiceListCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal pen = m_isSelected ? 2.5 : 1.0;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2), 12, 12);
    p.fillPath(path, m_isSelected ? QColor(0xEF, 0xF6, 0xFF) : Qt::white);
    QColor border = kPrimary;
    if (!m_isSelected)
        border.setAlpha(90);
    p.setPen(QPen(border, pen));
    p.drawPath(path);
}

void InvoiceListCard::resizeEvent(QResizeEvent *)
{
    m_veil->setGeometry(rect());
}

void InvoiceListCard::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        longPress();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_longPressed = false;
        m_longPress->start();
    }
}

void InvoiceListCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const bool wasLong = m_longPressed || !m_longPress->isActive();
    m_longPress->stop();
    if (!wasLong && rect().contains(event->position().toPoint()))
        tap();
}

void InvoiceListCard::tap()
{
    if (m_isSelectionMode) {
        if (m_onToggleSelect)
            m_onToggleSelect();
        return;
    }
    viewDetails();
}

void InvoiceListCard::longPress()
{
    if (m_onToggleSelect)
        m_onToggleSelect();
}

void InvoiceListCard::setProcessing(bool on)
{
    _isProcessing = on;
    m_veil->setVisible(on);
    if (on)
        m_veil->raise();
}

// ---- Actions ----

void InvoiceListCard::startGuarded(QCoro::Task<void> (InvoiceListCard::*action)())
{
    std::function<QCoro::Task<void>()> run = [this, action] { return (this->*action)(); };
    Async::startDetached(_handleAction(std::move(run)), QStringLiteral("Error running invoice action"));
}

QCoro::Task<void> InvoiceListCard::_handleAction(std::function<QCoro::Task<void>()> action)
{
    // One guarded action per card at a time.
    if (_isProcessing)
        co_return;
    QPointer<InvoiceListCard> self(this);
    setProcessing(true);
    try {
        QCoro::Task<void> running = action();
        co_await std::move(running);
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Invoice card action failed"), e);
        if (self)
            SnackBar::show(this, QStringLiteral("Error: ") + AppError::textOf(e), SnackBar::Kind::Error);
    }
    if (self)
        setProcessing(false);
}

ShopProfile InvoiceListCard::loadProfile()
{
    AppProviders *tree = AppProviders::current();
    if (!tree)
        return ShopProfile::empty();
    ProfileProvider *profiles = tree->get<ProfileProvider>();
    profiles->loadProfile();
    return profiles->profile().value_or(ShopProfile::empty());
}

QCoro::Task<QByteArray> InvoiceListCard::_generatePdf()
{
    const ShopProfile profile = loadProfile();
    const Invoice invoice = m_invoice;
    co_return co_await PdfService::generateInvoiceBytes(invoice, profile);
}

QCoro::Task<void> InvoiceListCard::download()
{
    QPointer<InvoiceListCard> self(this);
    const QString number = PrintingHelper::flatFileName(m_invoice.invoiceNumber);
    const QByteArray bytes = co_await _generatePdf();
    // A second download of the same number is kept beside the first, never over it.
    const QString path = PrintingHelper::saveKeepingOld(PrintingHelper::documentsFolder(), bytes, number + QStringLiteral(".pdf"));
    if (!self)
        co_return;
    // Saved is said first; a viewer that does not open is said after it, as its own failure.
    SavedFile::announce(this, QStringLiteral("Invoice"), path, false);
    SavedFile::open(this, path);
}

QCoro::Task<void> InvoiceListCard::print()
{
    QPointer<InvoiceListCard> self(this);
    const QString name = QStringLiteral("Invoice_") + PrintingHelper::flatFileName(m_invoice.invoiceNumber)
        + QStringLiteral(".pdf");
    const QByteArray bytes = co_await _generatePdf();
    if (self)
        SnackBar::show(this, QStringLiteral("Opening print preview"));
    co_await PrintingHelper::printPdf(bytes, name);
}

QCoro::Task<void> InvoiceListCard::reminder()
{
    const auto &make = HomeScreen::routes().reminderImage;
    if (!make)
        throw AppError(QStringLiteral("Reminder images are not available"));
    const ShopProfile profile = loadProfile();
    const Invoice invoice = m_invoice;
    QPointer<InvoiceListCard> self(this);
    const QString png = co_await make(invoice, profile);
    if (self)
        SavedFile::open(this, png);
}

QCoro::Task<void> InvoiceListCard::share()
{
    QPointer<InvoiceListCard> self(this);
    const QString text = QStringLiteral("Invoice #") + m_invoice.invoiceNumber;
    const QByteArray bytes = co_await _generatePdf();
    // Each share gets a folder of its own, so a share running on another card never
    // rewrites the file handed over here.
    const QString folder =
        folderOf(QStandardPaths::TempLocation) + QStringLiteral("/invoice-share-") + Uuid::v4();
    if (!QDir().mkpath(folder))
        throw AppError(QStringLiteral("Cannot create %1").arg(folder));
    const QString path = folder + QStringLiteral("/invoice.pdf");
    writeFile(path, bytes);
    // The share facility answers where the file went; the user is told.
    const QString where = Share::instance().shareFiles({path}, QStringLiteral("application/pdf"), text);
    if (self)
        SnackBar::show(this, where);
}

void InvoiceListCard::call()
{
    const QString phone = m_invoice.clientPhone;
    QUrl url;
    url.setScheme(QStringLiteral("tel"));
    url.setPath(phone);
    UrlLauncher &launcher = UrlLauncher::instance();
    if (launcher.canOpenUrl(url) && launcher.openUrl(url))
        return;
    // Without a handler for calls the number goes to the clipboard, and the user is told.
    if (QClipboard *clip = QGuiApplication::clipboard())
        clip->setText(phone);
    SnackBar::show(this, QStringLiteral("Phone number copied: ") + phone);
}

void InvoiceListCard::viewDetails()
{
    if (Navigator *nav = Navigator::of(this))
        nav->push(new InvoiceDetailScreen(m_invoice));
}

void InvoiceListCard::edit()
{
    if (Navigator *nav = Navigator::of(this))
        nav->push(new InvoiceFormScreen(m_invoice, m_invoice.billType));
}

QCoro::Task<void> InvoiceListCard::_showMoreActions()
{
    QPointer<InvoiceListCard> self(this);
    QList<SheetAction> actions;
    const QStringList names = moreActions();
    const QStringList icons{QStringLiteral("👁"), QStringLiteral("✎"), QStringLiteral("⬇"), QStringLiteral("🖨"),
                            QStringLiteral("🗑")};
    for (int i = 0; i < names.size(); ++i)
        actions << SheetAction{names.at(i), icons.at(i), names.at(i) == QLatin1String("Delete Invoice")};
    const std::optional<int> chosen = co_await Dialogs::bottomSheet(this, QStringLiteral("More Actions"), actions);
    if (!self || !chosen || *chosen < 0 || *chosen >= names.size())
        co_return;
    const QString entry = names.at(*chosen);
    if (entry == QLatin1String("View Details"))
        viewDetails();
    else if (entry == QLatin1String("Edit Invoice"))
        edit();
    else if (entry == QLatin1String("Download PDF"))
        startGuarded(&InvoiceListCard::download);
    else if (entry == QLatin1String("Bluetooth Print"))
        Async::startDetached(_handleBluetoothPrint(), QStringLiteral("Error printing to Bluetooth printer"));
    else if (entry == QLatin1String("Delete Invoice"))
        Async::startDetached(_confirmDelete(), QStringLiteral("Error deleting invoice"));
}

QCoro::Task<void> InvoiceListCard::_handleBluetoothPrint()
{
    QPointer<InvoiceListCard> self(this);
    const ShopProfile profile = loadProfile();
    const Invoice invoice = m_invoice;
    const bool printed = co_await BluetoothPrintService::printToLastDevice(invoice, profile);
    if (printed || !self)
        co_return;
    co_await _showPrinterPicker(profile);
}

QCoro::Task<void> InvoiceListCard::_showPrinterPicker(ShopProfile profile)
{
    QPointer<InvoiceListCard> self(this);
    std::optional<PrinterDevice> picked;
    QVariant hooked;
    if (Dialogs::takeAnswer(printerPickerTitle(), &hooked)) {
        const QList<PrinterDevice> devices = co_await BluetoothPrintService::scan();
        bool ok = false;
        const int index = hooked.toInt(&ok);
        if (hooked.isValid() && ok && index >= 0 && index < devices.size())
            picked = devices.at(index);
    } else {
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
        auto *overlay = new Overlay(this, card);
        QPointer<Overlay> guard(overlay);
        QList<PrinterDevice> found;
        auto fill = [guard, list, spinner, &found](const QList<PrinterDevice> &devices) {
            if (!guard)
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
                QObject::connect(row, &QPushButton::clicked, guard, [guard, i] {
                    if (guard)
                        guard->finish(i);
                });
                list->addWidget(row);
            }
            list->addStretch();
        };
        overlay->open();
        const QList<PrinterDevice> devices = co_await BluetoothPrintService::scan();
        fill(devices);
        // Tapping outside during the scan closed it already.
        if (guard && !guard->isFinished()) {
            const QVariant result = co_await Overlay::run(overlay);
            bool ok = false;
            const int index = result.toInt(&ok);
            if (result.isValid() && ok && index >= 0 && index < found.size())
                picked = found.at(index);
        }
    }
    if (!self || !picked)
        co_return;
    const PrinterDevice device = *picked;
    const Invoice invoice = m_invoice;
    std::function<QCoro::Task<void>()> run = [device, invoice, profile]() -> QCoro::Task<void> {
        co_await BluetoothPrintService::saveLastDevice(device);
        // A receipt the printer did not take is said, not only logged.
        const bool printed = co_await BluetoothPrintService::printToDevice(device, invoice, profile);
        if (!printed)
            throw AppError(QStringLiteral("The receipt could not be printed on %1").arg(device.name));
    };
    co_await _handleAction(std::move(run));
}

QCoro::Task<void> InvoiceListCard::_confirmDelete()
{
    QPointer<InvoiceListCard> self(this);
    const std::optional<qint64> id = m_invoice.id;
    const bool yes = co_await Dialogs::confirm(
        this, QStringLiteral("Delete Invoice"),
        QStringLiteral("Are you sure you want to delete invoice #") + m_invoice.invoiceNumber + QStringLiteral("?"),
        QStringLiteral("Delete"), QStringLiteral("Cancel"), true);
    if (!yes || !id)
        co_return;
    AppProviders *tree = AppProviders::current();
    if (!tree)
        co_return;
    try {
        tree->get<InvoiceProvider>()->deleteInvoice(*id, tree->get<ItemProvider>());
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error deleting invoice"), e);
        if (self)
            SnackBar::showError(this, QStringLiteral("Error deleting invoice"), AppError::textOf(e));
    }
}
