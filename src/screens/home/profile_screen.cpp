/*
 * Builds the shop profile form, fills it from the profile holder and saves it back. The
 * constructor lays out the cards and queues _loadProfileData; _saveProfile later validates,
 * gathers the fields into a new ShopProfile and leaves. Text fields are found by their label, so a
 * label is also a key. The two pictures live outside the form in _logoPath and _signaturePath, and
 * refreshImages must run after either changes. Coroutines that wait for a dialog hold the screen
 * in a QPointer and test it before touching members again. A setup screen can leave for home only
 * after setHomeRoute.
 */
#include "screens/home/profile_screen.h"

#include "utils/gstin.h"
#include "models/shop_profile.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/url_launcher.h"
#include "providers/app_providers.h"
#include "providers/profile_provider.h"
#include "screens/home/home_screen.h"
#include "platform/app_error.h"
#include "utils/contact_helper.h"
#include "utils/image_utils.h"
#include "widgets/dialogs.h"
#include "widgets/file_picker.h"
#include "widgets/form_sheet.h"
#include "widgets/icons.h"
#include "widgets/lazy_image.h"
#include "widgets/navigator.h"
#include "widgets/network_image.h"
#include "widgets/overlay.h"
#include "widgets/page_scaffold.h"
#include "widgets/section_card.h"
#include "widgets/signature_pad.h"
#include "widgets/snack_bar.h"
#include "widgets/spinner.h"
#include "widgets/success_popup.h"
#include "widgets/text_field.h"
#include "widgets/palette.h"

#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// One factory shared by all profile screens of the process. As a static inside a function it is
// built on first use, so it can be set or read at any point of start-up; until it is set it is
// empty, which leaveToHome tests.
std::function<QWidget *()> &homeRoute()
{
    static std::function<QWidget *()> make;
    return make;
}

using Palette::kPrimary;

// A plain area that reports a click anywhere on it.
class ClickableArea : public QFrame {
public:
    std::function<void()> onClick;
    explicit ClickableArea(QWidget *parent = nullptr) : QFrame(parent) { setCursor(Qt::PointingHandCursor); }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The release counts only while the pointer is still inside, so pressing and then dragging
        // out cancels the click. Without a handler in onClick the click is ignored.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick)
            onClick();
    }
};

QLabel *profileIcon(const QString &name, const QColor &color, int size)
{
    // The label is made without a parent; the layout that a caller adds it to gives it one and
    // with that its owner.
    auto *l = new QLabel;
    l->setPixmap(Icons::icon(name, color, size).pixmap(size, size));
    l->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    return l;
}

std::optional<QString> optionalText(const TextField *field)
{
    // Blank input means "not given": "  " becomes nullopt, while " a@upi " becomes "a@upi".
    // _saveProfile uses this for the fields that may stay empty.
    const QString t = field->text().trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

// The stored URL of a picture stays only while the picture is the one it was uploaded from.
std::optional<QString> keptUrl(const std::optional<QString> &path, const std::optional<QString> &heldPath,
                               const std::optional<QString> &heldUrl)
{
    // With "a.png" held together with its URL: no path or "a.png" again keeps the URL, while
    // "b.png" drops it. An empty path means the picture was removed, so it drops the URL even when
    // the held path is empty too; that is why emptiness is tested before the comparison.
    const bool unchanged = !path || (!path->isEmpty() && path == heldPath);
    return unchanged ? heldUrl : std::nullopt;
}

} // namespace

// A picture scaled to fit its area, from a local file or a URL.
class FitImage : public QWidget {
public:
    explicit FitImage(QWidget *parent = nullptr) : QWidget(parent) {}

    void showFile(const QString &path)
    {
        // Clearing the URL also cancels the effect of a download still under way: its handler
        // compares its own URL with m_url, finds them different and leaves the file's picture
        // alone.
        m_url.clear();
        m_path = path;
        m_image = picture();
        update();
    }
    void showUrl(const QString &url)
    {
        // refreshImages calls this on every change of the provider, so a URL already shown or
        // still loading must not blank the picture and start another request.
        if (url == m_url)
            return;
        m_url = url;
        m_path.clear();
        // The former picture goes at once, so the area stays empty until the new one has arrived
        // instead of showing an image that belongs to another URL.
        m_image = QImage();
        auto *req = NetworkImageRequest::start(url, this);
        // The handler keeps a copy of the URL it was started for. If a second URL or a local file
        // was chosen meanwhile, the late answer is dropped. Having this widget as the context ends
        // the connection when the widget is destroyed.
        QObject::connect(req, &NetworkImageRequest::loaded, this, [this, url](const QImage &image) {
            if (url == m_url) {
                m_image = image;
                update();
            }
        });
        update();
    }
    const QImage &image() const { return m_image; }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // Only a local file is decoded again for the new size. A downloaded picture is kept as it
        // came and is just scaled when painted.
        if (!m_path.isEmpty())
            m_image = picture();
    }
    void paintEvent(QPaintEvent *) override
    {
        if (m_image.isNull())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The picture keeps its proportions and is centred in what is left over. A 600x400 picture
        // in an area of 300x104 becomes 156x104 and is drawn at x = (300 - 156) / 2 = 72, y = 0.
        const QSize target = m_image.size().scaled(size(), Qt::KeepAspectRatio);
        p.drawImage(QRect(QPoint((width() - target.width()) / 2, (height() - target.height()) / 2), target),
                    m_image);
    }

private:
    // The file decoded at the size it is drawn (kept by path and size: a repaint decodes nothing).
    QImage picture() const
    {
        // The size is raised to at least 1x1, so a widget without an area does not ask for an
        // empty picture. It is then turned into device pixels: 200x100 on a screen with ratio 2
        // asks for 400x200, which keeps the picture sharp.
        const QSize area = size().expandedTo(QSize(1, 1)) * devicePixelRatioF();
        return ImageUtils::storedPicture(m_path, area, Qt::KeepAspectRatio);
    }

    QImage m_image;
    QString m_url;
    QString m_path;
};

void ProfileScreen::setHomeRoute(std::function<QWidget *()> makeHome)
{
    homeRoute() = std::move(makeHome);
}

ProfileScreen::ProfileScreen(bool isSetup, QWidget *parent)
    : QWidget(parent), m_isSetup(isSetup), m_form(new FormValidator)
{
    setObjectName(QStringLiteral("profileScreen"));
    // Without a current AppProviders the form still opens, but stays empty. The code below tests
    // m_provider before using it, and _saveProfile then reports an error instead of saving.
    if (AppProviders *providers = AppProviders::current())
        m_provider = providers->get<ProfileProvider>();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new PageScaffold(isSetup ? QStringLiteral("Profile Setup") : QStringLiteral("Edit Profile"));
    m_scaffold->appBar()->setTitleStyle(20, 700);
    m_scaffold->setMaxBodyWidth(800);
    layout->addWidget(m_scaffold);
    // Only the setup mode offers a way past the form. In editing mode the screen sits on top of
    // another page and is left by popping it.
    if (isSetup) {
        m_skipButton = m_scaffold->appBar()->addTextAction(QStringLiteral("Skip"));
        m_skipButton->setObjectName(QStringLiteral("skipButton"));
        connect(m_skipButton, &QPushButton::clicked, this, &ProfileScreen::_skip);
    }

    QVBoxLayout *body = m_scaffold->body();
    if (isSetup) {
        auto *banner = new QFrame;
        banner->setObjectName(QStringLiteral("setupBanner"));
        banner->setStyleSheet(QStringLiteral(
            "QFrame#setupBanner { background: #EFF6FF; border: 1px solid #BFDBFE; border-radius: 12px; }"));
        auto *row = new QHBoxLayout(banner);
        row->setContentsMargins(16, 12, 16, 12);
        row->addWidget(profileIcon(QStringLiteral("info"), kPrimary, 22));
        auto *text = new QLabel(QStringLiteral("If you already have a profile, you can skip this step."));
        text->setWordWrap(true);
        text->setStyleSheet(QStringLiteral("color: #1E40AF; border: none; background: transparent;"));
        row->addWidget(text, 1);
        body->addWidget(banner);
    }

    body->addWidget(buildBrandingCard());

    auto req = [](const QString &message) {
        FieldOptions o;
        o.required = true;
        o.requiredMessage = message;
        return o;
    };
    TextField *name = _buildModernTextField(QStringLiteral("Business Name"), QStringLiteral("e.g. My Awesome Shop"),
                                            QStringLiteral("store"), req(QStringLiteral("Please enter business name")));
    TextField *owner = _buildModernTextField(QStringLiteral("Owner Name"), QStringLiteral("e.g. Rajesh Kumar"),
                                             QStringLiteral("person"), req(QStringLiteral("Please enter proprietor name")));
    TextField *mobile = _buildModernTextField(QStringLiteral("Mobile Number"), QStringLiteral("10-digit mobile number"),
                                              QStringLiteral("phone"), req(QStringLiteral("Please enter mobile number")));
    // The one phone rule of every phone field: "+91 98765 43210" typed or pasted is 9876543210.
    mobile->setInputFilter(InputFilters::phone(mobile));
    mobile->lineEdit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    QToolButton *contacts = mobile->setSuffixButton(QStringLiteral("contacts"), QStringLiteral("Pick from Contacts"));
    contacts->setObjectName(QStringLiteral("pickContactButton"));
    connect(contacts, &QToolButton::clicked, this,
            [this] { Async::startDetached(_pickContact(), QStringLiteral("Error picking contact")); });
    FieldOptions addressOptions = req(QStringLiteral("Please enter full address"));
    addressOptions.maxLines = 3;
    TextField *address = _buildModernTextField(QStringLiteral("Full Address"),
                                               QStringLiteral("Shop No, Street, City, State, Zip"),
                                               QStringLiteral("location_on"), addressOptions);
    body->addWidget(_buildSectionCard(QStringLiteral("Business & Contact"), QStringLiteral("business"),
                                      {name, owner, mobile, address}));

    TextField *upi = _buildModernTextField(QStringLiteral("UPI ID (For QR Code)"), QStringLiteral("e.g. shopname@upi"),
                                           QStringLiteral("qr_code"), {});
    TextField *payee = _buildModernTextField(QStringLiteral("Payee Name (Optional)"), QStringLiteral("e.g. Shop Name"),
                                             QStringLiteral("badge"), {});
    body->addWidget(_buildSectionCard(QStringLiteral("Payment Details"), QStringLiteral("account_balance_wallet"),
                                      {upi, payee}));

    TextField *gst = _buildModernTextField(QStringLiteral("GST Number"), QStringLiteral("Optional"),
                                           QStringLiteral("receipt_long"), {});
    // The field has already joined the form, and the form asks the validator only when it runs.
    // _buildModernTextField sets a validator just for required fields, so none is replaced here.
    gst->setValidator(Validators::gstin());
    FieldOptions panOptions;
    // The filter and the length limit act while typing. The field has no validator, so an empty
    // PAN passes the form and is saved as absent.
    panOptions.inputChars = QStringLiteral("[A-Za-z0-9]");
    panOptions.maxLength = 10;
    TextField *pan = _buildModernTextField(QStringLiteral("PAN Number"), QStringLiteral("ABCDE1234F"),
                                           QStringLiteral("credit_card"), panOptions);
    FieldOptions descriptionOptions;
    descriptionOptions.maxLines = 3;
    TextField *description = _buildModernTextField(QStringLiteral("Business Description"),
                                                   QStringLiteral("Short description of your business (Optional)"),
                                                   QStringLiteral("description"), descriptionOptions);
    body->addWidget(_buildSectionCard(QStringLiteral("Business Details"), QStringLiteral("article"),
                                      {gst, pan, description}));

    TextField *email = _buildModernTextField(QStringLiteral("Email Address"), QStringLiteral("e.g. shop@example.com"),
                                             QStringLiteral("email"), {});
    email->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    TextField *website = _buildModernTextField(QStringLiteral("Website"), QStringLiteral("e.g. www.myshop.com"),
                                               QStringLiteral("language"), {});
    website->lineEdit()->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    body->addWidget(_buildSectionCard(QStringLiteral("Contact & Online"), QStringLiteral("alternate_email"),
                                      {email, website}));

    body->addWidget(buildSignatureCard());
    body->addWidget(buildPromotionCard());

    m_saveButton = new QPushButton;
    m_saveButton->setObjectName(QStringLiteral("saveProfileButton"));
    m_saveButton->setMinimumHeight(52);
    m_saveButton->setCursor(Qt::PointingHandCursor);
    m_saveButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: #2563EB; color: white; border: none; border-radius: 12px;"
        " font-size: 16px; font-weight: 700; }"
        "QPushButton:disabled { background: #93C5FD; }"));
    // The spinner sits in a layout inside the button itself, so it appears in the middle of the
    // button where the text was. setSaving swaps the two.
    auto *saveRow = new QHBoxLayout(m_saveButton);
    saveRow->setContentsMargins(0, 0, 0, 0);
    m_saveSpinner = new Spinner(22);
    m_saveSpinner->setColor(Qt::white);
    m_saveSpinner->hide();
    saveRow->addWidget(m_saveSpinner, 0, Qt::AlignCenter);
    connect(m_saveButton, &QPushButton::clicked, this,
            [this] { Async::startDetached(_saveProfile(), QStringLiteral("Error saving profile")); });
    // Gives the button its first text. It has to come after both the button and the spinner exist,
    // since setSaving touches both.
    setSaving(false);
    body->addSpacing(8);
    body->addWidget(m_saveButton);

    // A change in the holder redraws the pictures only. The text fields are deliberately not
    // connected, because refilling them would overwrite what the user is typing.
    if (m_provider)
        connect(m_provider, &ProfileProvider::changed, this, &ProfileScreen::refreshImages);
    // Run once before any data is loaded, so that the remove button, the hint and the signature
    // preview start with the right visibility and do not appear first and vanish later.
    refreshImages();
    // Started without waiting: the gate that shows this screen listens to the same holder.
    QMetaObject::invokeMethod(this, &ProfileScreen::_loadProfileData, Qt::QueuedConnection);
}

SignaturePad *ProfileScreen::signaturePad() const
{
    return m_pad;
}

ProfileScreen::~ProfileScreen()
{
    // The form was created without a parent, so it is deleted by hand. This body runs before
    // QWidget deletes its children, which means the form goes before the fields it refers to.
    delete m_form;
}

TextField *ProfileScreen::_buildModernTextField(const QString &label, const QString &hint, const QString &icon,
                                                const FieldOptions &options)
{
    auto *field = new TextField(label);
    field->setObjectName(label);
    field->setHint(hint);
    field->setLeadingIcon(icon);
    // The zero or empty values of a default FieldOptions mean "no limit", so each setting is
    // applied only when a caller has filled it in. Fields passed with {} get a label, a hint and
    // an icon and nothing more.
    if (options.maxLines > 1)
        field->setMultiLine(options.maxLines);
    if (!options.inputChars.isEmpty())
        field->setInputFilter(InputFilters::allowedChars(options.inputChars));
    if (options.maxLength > 0)
        field->setMaxLength(options.maxLength);
    if (options.required)
        field->setValidator(Validators::required(options.requiredMessage));
    m_form->add(field);
    // The label is the key under which the field is looked up later. Rewording a label here means
    // changing the same string in _loadProfileData and _saveProfile, and for the owner and mobile
    // fields in _pickContact; two fields with one label would replace each other in the map.
    m_fields.insert(label, field);
    return field;
}

QWidget *ProfileScreen::_buildSectionCard(const QString &title, const QString &icon, const QList<QWidget *> &fields)
{
    auto *card = new SectionCard(title, icon);
    for (QWidget *f : fields)
        card->addWidget(f);
    return card;
}

QWidget *ProfileScreen::buildBrandingCard()
{
    auto *card = new SectionCard(QStringLiteral("Business Branding"), QStringLiteral("storefront"));
    auto *circle = new ClickableArea;
    circle->setObjectName(QStringLiteral("logoCircle"));
    circle->setFixedSize(150, 150);
    circle->setToolTip(QStringLiteral("Tap to upload your shop logo"));
    circle->onClick = [this] { Async::startDetached(_pickLogo(), QStringLiteral("Error picking logo")); };

    auto *placeholder = new QWidget;
    auto *ph = new QVBoxLayout(placeholder);
    ph->setAlignment(Qt::AlignCenter);
    ph->addWidget(profileIcon(QStringLiteral("add_a_photo"), QColor(0x9C, 0xA3, 0xAF), 36), 0, Qt::AlignHCenter);
    auto *upload = new QLabel(QStringLiteral("Upload\nLogo"));
    upload->setObjectName(QStringLiteral("uploadLogoText"));
    upload->setAlignment(Qt::AlignCenter);
    upload->setStyleSheet(QStringLiteral("color: #6B7280; font-weight: 600; border: none; background: transparent;"));
    ph->addWidget(upload, 0, Qt::AlignHCenter);
    m_logoImage = new LazyImage(placeholder, circle);
    // The radius is half of the 150 pixel circle. The two numbers must change together, and the
    // position of the badge below depends on the 150 as well.
    m_logoImage->setCircular(true, 75);
    m_logoImage->move(0, 0);

    auto *badge = new QLabel(circle);
    badge->setFixedSize(40, 40);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(Icons::icon(QStringLiteral("edit"), Qt::white, 20).pixmap(20, 20));
    badge->setStyleSheet(QStringLiteral("background: #2563EB; border: 3px solid white; border-radius: 20px;"));
    // The badge is 40 pixels wide, so placed at 150 - 44 = 106 it ends at 146 and leaves 4 pixels
    // to the right and bottom edges.
    badge->move(150 - 44, 150 - 44);
    // The badge lies over the clickable circle. Passing the mouse through lets a click on the
    // pencil open the logo picker like a click beside it.
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);

    card->content()->addWidget(circle, 0, Qt::AlignHCenter);
    m_removeLogo = new QPushButton(QStringLiteral("Remove Logo"));
    m_removeLogo->setObjectName(QStringLiteral("removeLogoButton"));
    m_removeLogo->setProperty("variant", QStringLiteral("text"));
    m_removeLogo->setStyleSheet(QStringLiteral("color: #EF4444;"));
    m_removeLogo->setIcon(Icons::icon(QStringLiteral("delete"), QColor(0xEF, 0x44, 0x44), 18));
    m_removeLogo->setCursor(Qt::PointingHandCursor);
    connect(m_removeLogo, &QPushButton::clicked, this, [this] {
        // An empty path, not nullopt: nullopt would make refreshImages fall back to the stored URL
        // and the logo would come back. The profile itself changes only when the form is saved.
        _logoPath = QString();
        refreshImages();
    });
    card->content()->addWidget(m_removeLogo, 0, Qt::AlignHCenter);
    m_logoHint = new QLabel(QStringLiteral("Tap to upload your shop logo"));
    m_logoHint->setObjectName(QStringLiteral("logoHint"));
    m_logoHint->setStyleSheet(QStringLiteral("color: #6B7280; border: none;"));
    card->content()->addWidget(m_logoHint, 0, Qt::AlignHCenter);
    return card;
}

QWidget *ProfileScreen::buildSignatureCard()
{
    auto *card = new SectionCard(QStringLiteral("Digital Signature"), QStringLiteral("draw"));
    auto *row = new ClickableArea;
    row->setObjectName(QStringLiteral("addSignatureRow"));
    row->onClick = [this] { Async::startDetached(_showSignaturePad(), QStringLiteral("Error saving signature")); };
    auto *r = new QHBoxLayout(row);
    r->setContentsMargins(4, 4, 4, 4);
    r->addWidget(profileIcon(QStringLiteral("edit"), kPrimary, 22));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new QLabel(QStringLiteral("Add Signature"));
    title->setStyleSheet(QStringLiteral("font-weight: 600; color: #1F2937; border: none;"));
    auto *sub = new QLabel(QStringLiteral("Tap to draw or update"));
    sub->setStyleSheet(QStringLiteral("color: #6B7280; font-size: 12px; border: none;"));
    texts->addWidget(title);
    texts->addWidget(sub);
    r->addLayout(texts, 1);
    r->addWidget(profileIcon(QStringLiteral("chevron_right"), QColor(0x9C, 0xA3, 0xAF), 22));
    card->addWidget(row);

    m_signaturePreview = new QFrame;
    m_signaturePreview->setObjectName(QStringLiteral("signaturePreview"));
    m_signaturePreview->setFixedHeight(120);
    m_signaturePreview->setStyleSheet(QStringLiteral(
        "QFrame#signaturePreview { background: white; border: 1px solid #E5E7EB; border-radius: 8px; }"));
    auto *pv = new QGridLayout(m_signaturePreview);
    pv->setContentsMargins(8, 8, 8, 8);
    m_signatureImage = new FitImage;
    pv->addWidget(m_signatureImage, 0, 0);
    auto *remove = new QToolButton;
    remove->setObjectName(QStringLiteral("removeSignatureButton"));
    remove->setToolTip(QStringLiteral("Remove Signature"));
    remove->setIcon(Icons::icon(QStringLiteral("close"), QColor(0xEF, 0x44, 0x44), 18));
    remove->setCursor(Qt::PointingHandCursor);
    remove->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    // The button shares grid cell 0,0 with the picture and is added after it, so it lies on top in
    // the upper right corner and stays clickable.
    pv->addWidget(remove, 0, 0, Qt::AlignTop | Qt::AlignRight);
    connect(remove, &QToolButton::clicked, this, [this] {
        // As with the logo, the empty path marks the signature as removed, which hides the preview
        // even though the holder may still have a URL.
        _signaturePath = QString();
        refreshImages();
    });
    card->addWidget(m_signaturePreview);
    return card;
}

QWidget *ProfileScreen::buildPromotionCard()
{
    auto *card = new ClickableArea;
    card->setObjectName(QStringLiteral("promotionCard"));
    // The icons and labels on the card do not handle mouse events, so a click on them travels up
    // to the card and the whole surface works as one button.
    card->onClick = [this] { _openMobileEdition(); };
    card->setStyleSheet(QStringLiteral(
        "QFrame#promotionCard { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #ECFDF5, stop:1 #EFF6FF);"
        " border: 1px solid #D1FAE5; border-radius: 12px; }"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 16, 12);
    row->addWidget(profileIcon(QStringLiteral("phone_android"), QColor(0x10, 0xB9, 0x81), 28));
    auto *texts = new QVBoxLayout;
    auto *title = new QLabel(QStringLiteral("Get Tamrivo for Android"));
    title->setStyleSheet(QStringLiteral("font-weight: 700; color: #1F2937; border: none; background: transparent;"));
    auto *sub = new QLabel(QStringLiteral("Mobile app with barcode scanning"));
    sub->setStyleSheet(QStringLiteral("color: #6B7280; font-size: 12px; border: none; background: transparent;"));
    texts->addWidget(title);
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    row->addWidget(profileIcon(QStringLiteral("arrow_forward"), QColor(0x10, 0xB9, 0x81), 22));
    return card;
}

void ProfileScreen::_openMobileEdition()
{
    const QString address = HomeScreen::links().storeListing;
    // A refused launch and an exception end the same way: the flag stays false, the cause goes to
    // the log and the user sees a single message.
    bool opened = false;
    try {
        opened = UrlLauncher::instance().openUrl(QUrl(address));
        if (!opened)
            Log::line(QStringLiteral("Could not launch URL: ") + address);
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Failed to launch app store"), e);
    }
    if (!opened)
        SnackBar::show(this, QStringLiteral("Could not open browser."));
}

void ProfileScreen::refreshImages()
{
    // Each picture path has three states. No value means nothing local is set, so the URL of the
    // held profile is shown; an empty string means the user removed the picture; other text is a
    // local file, which wins over the URL. Without a provider or a profile the URLs count as
    // empty.
    const std::optional<ShopProfile> held = m_provider ? m_provider->profile() : std::nullopt;
    const QString logoUrl = held ? held->logoUrl.value_or(QString()) : QString();
    m_logoImage->setLocalPath(_logoPath);
    // The URL is passed on only when there is no local value at all. After a removal both sources
    // are therefore empty.
    m_logoImage->setNetworkUrl(_logoPath ? QString() : logoUrl);
    // Follows the same three states: a file path gives true, a removed logo gives false even with
    // a stored URL, and no local value gives true only if there is a URL. The remove button and
    // the hint are never shown together.
    const bool hasLogo = (_logoPath && !_logoPath->isEmpty()) || (!_logoPath && !logoUrl.isEmpty());
    m_removeLogo->setVisible(hasLogo);
    m_logoHint->setVisible(!hasLogo);

    const QString signatureUrl = held ? held->signatureUrl.value_or(QString()) : QString();
    if (_signaturePath && !_signaturePath->isEmpty()) {
        m_signatureImage->showFile(*_signaturePath);
        m_signaturePreview->show();
    } else if (!_signaturePath && !signatureUrl.isEmpty()) {
        m_signatureImage->showUrl(signatureUrl);
        m_signaturePreview->show();
    } else {
        // Reached when the signature was removed or none exists. Hiding the frame hides the remove
        // button inside it too.
        m_signaturePreview->hide();
    }
}

void ProfileScreen::_loadProfileData()
{
    if (!m_provider)
        return;
    // A failed load is only logged. Whatever profile the holder still has is used to fill the
    // form, and if it has none the fields are left as they are.
    try {
        m_provider->loadProfile();
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error loading profile"), e);
    }
    const std::optional<ShopProfile> p = m_provider ? m_provider->profile() : std::nullopt;
    if (!p)
        return;
    field(QStringLiteral("Business Name"))->setText(p->name);
    field(QStringLiteral("Full Address"))->setText(p->address);
    field(QStringLiteral("Mobile Number"))->setText(p->phone);
    field(QStringLiteral("Owner Name"))->setText(p->proprietor);
    field(QStringLiteral("GST Number"))->setText(p->gstNumber.value_or(QString()));
    // A GSTIN kept before it was checked opens marked with what is wrong with it.
    if (!p->gstNumber.value_or(QString()).trimmed().isEmpty())
        field(QStringLiteral("GST Number"))->validate();
    field(QStringLiteral("Business Description"))->setText(p->description.value_or(QString()));
    field(QStringLiteral("UPI ID (For QR Code)"))->setText(p->upiId.value_or(QString()));
    field(QStringLiteral("Payee Name (Optional)"))->setText(p->upiName.value_or(QString()));
    field(QStringLiteral("Email Address"))->setText(p->email.value_or(QString()));
    field(QStringLiteral("Website"))->setText(p->website.value_or(QString()));
    field(QStringLiteral("PAN Number"))->setText(p->panNumber.value_or(QString()));
    // The paths are copied with their three states intact, before refreshImages reads them. A
    // refresh set off by the holder during the load would still have seen the old paths, so the
    // call below is needed.
    _logoPath = p->localLogoPath;
    _signaturePath = p->localSignaturePath;
    refreshImages();
}

void ProfileScreen::setSaving(bool saving)
{
    _isSaving = saving;
    m_saveButton->setEnabled(!saving);
    // The text is emptied while saving because the spinner is drawn in the same place. The flag
    // set above is what _saveProfile tests to refuse a second run.
    m_saveButton->setText(saving ? QString() : QStringLiteral("Save Profile"));
    m_saveSpinner->setVisible(saving);
}

QCoro::Task<void> ProfileScreen::_saveProfile()
{
    if (_isSaving)
        co_return;
    // Checked before setSaving, so a form with errors returns with the button still enabled.
    if (!m_form->validate())
        co_return;
    QPointer<ProfileScreen> self(this);
    setSaving(true);
    QString failure;
    try {
        if (!m_provider)
            throw AppError(QStringLiteral("no profile holder"));
        // A copy taken before saving. Whether it has a value decides between "Updated" and "Saved"
        // in the popup, and its paths are what keptUrl compares with; read after saveProfile, both
        // could already reflect the new record.
        const std::optional<ShopProfile> held = m_provider->profile();
        // The record starts from a default ShopProfile, not from the held one. A field added to
        // the form must therefore be copied here as well as in _loadProfileData.
        ShopProfile profile;
        profile.name = field(QStringLiteral("Business Name"))->text().trimmed();
        profile.address = field(QStringLiteral("Full Address"))->text().trimmed();
        profile.phone = field(QStringLiteral("Mobile Number"))->text().trimmed();
        profile.proprietor = field(QStringLiteral("Owner Name"))->text().trimmed();
        profile.gstNumber = optionalText(field(QStringLiteral("GST Number")));
        // Blank input has already become nullopt, so only a number that was really entered is
        // normalised.
        if (profile.gstNumber)
            profile.gstNumber = Gstin::normalised(*profile.gstNumber);
        profile.description = optionalText(field(QStringLiteral("Business Description")));
        profile.upiId = optionalText(field(QStringLiteral("UPI ID (For QR Code)")));
        profile.upiName = optionalText(field(QStringLiteral("Payee Name (Optional)")));
        profile.email = optionalText(field(QStringLiteral("Email Address")));
        profile.website = optionalText(field(QStringLiteral("Website")));
        profile.panNumber = optionalText(field(QStringLiteral("PAN Number")));
        profile.localLogoPath = _logoPath;
        profile.localSignaturePath = _signaturePath;
        profile.logoUrl = keptUrl(_logoPath, held ? held->localLogoPath : std::nullopt,
                                  held ? held->logoUrl : std::nullopt);
        profile.signatureUrl = keptUrl(_signaturePath, held ? held->localSignaturePath : std::nullopt,
                                       held ? held->signatureUrl : std::nullopt);
        m_provider->saveProfile(profile);
        // The screen is tested after the save and again after the popup, because it can be
        // destroyed at either point. The popup is awaited first, so the user sees the result
        // before the page goes; the button stays disabled meanwhile.
        if (self) {
            co_await showSuccessPopup(this, held ? QStringLiteral("Profile Updated Successfully")
                                                 : QStringLiteral("Profile Saved Successfully"));
        }
        if (self) {
            // Setup replaces the whole stack with the home screen, while editing removes just this
            // screen and uncovers the page that opened it.
            if (m_isSetup) {
                leaveToHome();
            } else if (Navigator *nav = Navigator::of(this)) {
                nav->popScreen(Navigator::screenOf(this));
            }
        }
    } catch (...) {
        failure = Log::currentExceptionText();
        Log::error(QStringLiteral("Error saving profile"), failure);
    }
    // Leaving may already have destroyed the screen, so nothing below may run without this test.
    // If it still exists, the button is made usable again, both after a failure and after a
    // success that could not leave.
    if (!self)
        co_return;
    // A null string means nothing was thrown. Testing isNull instead of isEmpty lets an exception
    // with an empty but non-null text still be reported.
    if (!failure.isNull())
        SnackBar::showError(this, QStringLiteral("Error saving profile"), failure);
    setSaving(false);
}

void ProfileScreen::leaveToHome()
{
    Navigator *nav = Navigator::of(this);
    const auto &make = homeRoute();
    // With no navigator or no factory the screen stays open and only a log line is written. The
    // factory is called after this test, so no home screen is created without a navigator to take
    // it.
    if (!nav || !make) {
        Log::line(QStringLiteral("Profile: no home screen to open"));
        return;
    }
    // The gate below this screen has done its part: the home screen becomes the only route.
    nav->replaceAll(make());
}

void ProfileScreen::_skip()
{
    // Nothing is validated or saved on this way out; text already typed is dropped.
    leaveToHome();
}

QCoro::Task<void> ProfileScreen::_pickLogo()
{
    QPointer<ProfileScreen> self(this);
    const std::optional<QString> picked = co_await FilePicker::pickImage(this, QStringLiteral("Select shop logo"));
    // No value means that nothing was picked. The screen is tested first because it may have been
    // closed while the picker was open.
    if (!self || !picked)
        co_return;
    const std::optional<QString> saved =
        FormSheet::keepPickedPicture(this, *picked, ImageUtils::kMarkEdge, QStringLiteral("profile"), QStringLiteral("logo"));
    // When the picture could not be kept, the former logo stays as it was. On success only the
    // form takes the new path; the profile gets it with the next save.
    if (!saved)
        co_return;
    _logoPath = *saved;
    refreshImages();
}

QCoro::Task<void> ProfileScreen::_pickContact()
{
    QPointer<ProfileScreen> self(this);
    const std::optional<ContactDetails> details = co_await ContactHelper::pickContactDetails(this);
    if (!self || !details)
        co_return;
    // A contact replaces what was typed, but a missing phone or name leaves its field untouched.
    if (details->phone && !details->phone->isEmpty())
        field(QStringLiteral("Mobile Number"))->setText(*details->phone);
    if (details->name && !details->name->isEmpty())
        field(QStringLiteral("Owner Name"))->setText(*details->name);
}

QCoro::Task<void> ProfileScreen::_showSignaturePad()
{
    QPointer<ProfileScreen> self(this);
    QBoxLayout *body = nullptr;
    QFrame *card = Dialogs::makeDialogCard(QStringLiteral("Draw Signature"), &body);
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("padFrame"));
    frame->setStyleSheet(QStringLiteral("QFrame#padFrame { background: white; border: 1px solid #D1D5DB; border-radius: 8px; }"));
    auto *fl = new QVBoxLayout(frame);
    // The margin of one pixel keeps the pad from covering the border of the frame.
    fl->setContentsMargins(1, 1, 1, 1);
    auto *pad = new SignaturePad;
    pad->setFixedSize(350, 250);
    pad->setPenColor(QColor(0x1F, 0x29, 0x37));
    pad->setPenWidth(3);
    pad->clear(); // every opening starts empty
    fl->addWidget(pad);
    body->addWidget(frame, 0, Qt::AlignHCenter);
    auto *storing = new Spinner(24);
    storing->setObjectName(QStringLiteral("storingIndicator"));
    storing->hide();
    body->addWidget(storing, 0, Qt::AlignHCenter);
    auto *clear = new QPushButton(QStringLiteral("Clear"));
    clear->setObjectName(QStringLiteral("clearSignatureButton"));
    clear->setProperty("variant", QStringLiteral("text"));
    auto *save = new QPushButton(QStringLiteral("Save"));
    save->setObjectName(QStringLiteral("saveSignatureButton"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(clear);
    buttons->addWidget(save);
    body->addLayout(buttons);

    auto *overlay = new Overlay(this, card);
    overlay->setMaxContentWidth(420);
    connect(clear, &QPushButton::clicked, pad, &SignaturePad::clear);
    // The pointers are captured by value because the lambda outlives this stretch of the
    // coroutine. The overlay is the context, so the connection ends with it.
    connect(save, &QPushButton::clicked, overlay, [=] {
        // Saving an empty pad just closes the dialog without a path, so the earlier signature is
        // kept and not replaced by a blank picture.
        if (pad->isEmpty()) {
            overlay->finish();
            return;
        }
        // A second click while the picture is being stored would write it twice, and Clear would
        // empty the pad that has to survive a failure.
        clear->setEnabled(false);
        save->setEnabled(false);
        storing->show();
        // Errors must be caught inside the slot, since Qt does not support exceptions that pass
        // through its event loop.
        try {
            const QByteArray png = pad->toPngBytes();
            if (png.isEmpty()) {
                overlay->finish();
                return;
            }
            QString why;
            const std::optional<QByteArray> kept = ImageUtils::preparePicked(png, ImageUtils::kMarkEdge, &why);
            if (!kept)
                throw AppError(why);
            // The time in the name gives a new drawing its own file instead of overwriting the
            // former one. A path that differs from the held one is also what makes keptUrl drop
            // the URL of the old signature on saving.
            const std::optional<QString> path =
                ImageUtils::saveLocally(*kept, QStringLiteral("profile"), QStringLiteral("signature_%1").arg(Clock::nowMs()));
            if (!path)
                throw AppError(QStringLiteral("The signature image could not be written"));
            overlay->finish(QVariant(*path));
        } catch (const std::exception &e) {
            // The pad stays open with the drawing, so nothing drawn is lost.
            Log::error(QStringLiteral("Error saving signature"), e);
            SnackBar::showError(overlay, QStringLiteral("Error saving signature"), AppError::textOf(e));
        }
        // Also reached after a successful finish, where the buttons stay disabled. They are
        // enabled again only when an error has left the dialog open.
        if (!overlay->isFinished()) {
            clear->setEnabled(true);
            save->setEnabled(true);
            storing->hide();
        }
    });
    // Set before the wait, so signaturePad() returns this pad while the dialog is open.
    m_pad = pad;
    const QVariant result = co_await Overlay::run(overlay);
    if (!self)
        co_return;
    // Closing the dialog without saving gives an empty path here, and _signaturePath is then left
    // alone. The empty string that means "removed" is set only by the remove button, never by a
    // cancelled dialog.
    const QString path = result.toString();
    if (!path.isEmpty()) {
        _signaturePath = path;
        refreshImages();
    }
}
