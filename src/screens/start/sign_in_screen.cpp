/*
 * Builds the sign-in page and carries a user from the button click to the next screen. A click
 * marks the page busy and starts a detached coroutine, which waits for the AuthProvider, asks the
 * routes whether a profile exists, shows the welcome dialog and then replaces the navigator's
 * pages with home or profile setup. The routes sit in one slot shared by the whole process, so
 * they have to be set before a sign-in reaches them. The busy flag ties together the button, the
 * address panel and the property that the splash gate reads.
 */
#include "screens/start/sign_in_screen.h"

#include "platform/async.h"
#include "platform/log.h"
#include "providers/auth_provider.h"
#include "screens/start/splash_gate.h"
#include "services/storage/account_storage.h"
#include "widgets/dialogs.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"
#include "widgets/snack_bar.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QLineEdit>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Filled from defaultRoutes() on first use, so routes() has a working loadProfile even when
// setRoutes() was never called.
SignInScreen::Routes &signInRouteSlot()
{
    static SignInScreen::Routes r = SignInScreen::defaultRoutes();
    return r;
}

// The application's mark: a blue "T" inside the white circle.
class LogoBadge : public QWidget {
public:
    LogoBadge() { setFixedSize(100, 100); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(rect());
        QPainterPath clip;
        // The inset of 10 on each side leaves an 80 pixel disc for the gradient, with the white
        // circle showing around it as a ring.
        clip.addEllipse(QRectF(rect()).adjusted(10, 10, -10, -10));
        p.setClipPath(clip);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, QColor(0x15, 0x65, 0xC0));
        g.setColorAt(1, QColor(0x42, 0xA5, 0xF5));
        p.fillRect(rect(), g);
        QFont f = font();
        f.setPixelSize(44);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("T"));
    }
};

// Google's "G" in its four colours.
QIcon googleIcon()
{
    QPixmap pm(48, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The 7 pixel pen reaches 3.5 pixels outside this square, to 2.5 from the edge of the pixmap,
    // so the stroke is not cut off.
    const QRectF r(6, 6, 36, 36);
    const QColor colors[] = {QColor(0xEA, 0x43, 0x35), QColor(0xFB, 0xBC, 0x05), QColor(0x34, 0xA8, 0x53),
                             QColor(0x42, 0x85, 0xF4)};
    // Start angle and length in degrees, counterclockwise from three o'clock; drawArc takes
    // sixteenths of a degree, hence the factor 16. Red runs from 45 to 140, yellow to 220, green
    // to 315 and blue to 360, which leaves 0 to 45 open as the mouth of the letter.
    const int spans[][2] = {{45, 95}, {140, 80}, {220, 95}, {315, 45}};
    for (int i = 0; i < 4; ++i) {
        p.setPen(QPen(colors[i], 7, Qt::SolidLine, Qt::FlatCap));
        p.drawArc(r, spans[i][0] * 16, spans[i][1] * 16);
    }
    p.setPen(QPen(colors[3], 7, Qt::SolidLine, Qt::FlatCap));
    // The bar runs from the centre to x = 42, the right side of the arc's square (6 + 36), where
    // the blue arc ends.
    p.drawLine(QPointF(24, 24), QPointF(42, 24));
    return QIcon(pm);
}
} // namespace

// A stored profile counts as a profile here. The home and profileSetup routes are not set, so a
// sign-in with these defaults ends with a log line and stays on this screen.
SignInScreen::Routes SignInScreen::defaultRoutes()
{
    Routes r;
    r.loadProfile = []() -> QCoro::Task<bool> { co_return AccountStorage::getProfileJson().has_value(); };
    return r;
}

// Replaces the whole set: a route left empty is not filled from the defaults, and an empty
// loadProfile makes _runSignIn treat the user as having no profile.
void SignInScreen::setRoutes(Routes routes)
{
    signInRouteSlot() = std::move(routes);
}

const SignInScreen::Routes &SignInScreen::routes()
{
    return signInRouteSlot();
}

SignInScreen::SignInScreen(AuthProvider *auth, QWidget *parent) : QWidget(parent), _auth(auth)
{
    setObjectName(QStringLiteral("signInScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);

    auto *column = new QWidget;
    column->setMaximumWidth(420);
    auto *col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new LogoBadge, 0, Qt::AlignHCenter);
    col->addSpacing(24);

    auto *title = new QLabel(QStringLiteral("Tamrivo"));
    title->setObjectName(QStringLiteral("signInTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 32px; font-weight: 700;"));
    col->addWidget(title);
    col->addSpacing(8);

    auto *tagline = new QLabel(QStringLiteral("Create professional invoices in seconds"));
    tagline->setObjectName(QStringLiteral("signInTagline"));
    tagline->setAlignment(Qt::AlignCenter);
    tagline->setWordWrap(true);
    tagline->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 179); font-size: 16px;"));
    col->addWidget(tagline);
    col->addSpacing(48);

    _button = new QPushButton(googleIcon(), QStringLiteral("Sign in with Google"));
    _button->setObjectName(QStringLiteral("signInButton"));
    _button->setIconSize(QSize(24, 24));
    _button->setMinimumHeight(54);
    _button->setCursor(Qt::PointingHandCursor);
    _button->setStyleSheet(QStringLiteral(
        "QPushButton { background: white; color: #1F2937; border: none; border-radius: 12px;"
        " font-size: 16px; font-weight: 600; padding: 0 16px; }"
        "QPushButton:disabled { background: rgba(255, 255, 255, 200); color: #6B7280; }"));
    connect(_button, &QPushButton::clicked, this, &SignInScreen::_signIn);
    col->addWidget(_button);

    // Without a browser the user opens the consent page by hand; the sign-in waits for it.
    _addressPanel = new QFrame;
    _addressPanel->setObjectName(QStringLiteral("signInAddressPanel"));
    _addressPanel->setStyleSheet(QStringLiteral("#signInAddressPanel { background: white; border-radius: 12px; }"));
    auto *panel = new QVBoxLayout(_addressPanel);
    panel->setContentsMargins(16, 12, 16, 12);
    auto *explain = new QLabel(QStringLiteral("No browser could be opened. Open this address in a browser to sign in; "
                                              "Tamrivo is waiting for it."));
    explain->setWordWrap(true);
    explain->setStyleSheet(QStringLiteral("color: #1F2937; font-size: 14px;"));
    panel->addWidget(explain);
    auto *addressRow = new QHBoxLayout;
    _addressField = new QLineEdit;
    _addressField->setObjectName(QStringLiteral("signInAddress"));
    _addressField->setReadOnly(true);
    addressRow->addWidget(_addressField, 1);
    auto *copy = new QPushButton(QStringLiteral("Copy"));
    copy->setObjectName(QStringLiteral("copySignInAddress"));
    connect(copy, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(_addressField->text());
        SnackBar::show(this, QStringLiteral("Address copied"));
    });
    addressRow->addWidget(copy);
    panel->addLayout(addressRow);
    _addressPanel->hide();
    col->addSpacing(16);
    col->addWidget(_addressPanel);
    // The page can be built without a provider; a click then ends in the "not available" error of
    // _runSignIn.
    if (_auth)
        connect(_auth, &AuthProvider::addressToOpenByHand, this, &SignInScreen::_showAddress);

    // Why a user who was signed in sees this screen again (the saved sign-in was lost).
    const QString notice = _auth ? _auth->sessionMessage() : QString();
    if (!notice.isEmpty()) {
        auto *label = new QLabel(notice);
        label->setObjectName(QStringLiteral("signInNotice"));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("color: white; background: rgba(239, 68, 68, 200); border-radius: 8px;"
                                            " padding: 8px 12px; font-size: 14px;"));
        col->addSpacing(16);
        col->addWidget(label);
        // A non-empty notice implies that _auth is set. The message is cleared once it is on the
        // label, so the next sign-in screen does not repeat it.
        _auth->clearSessionMessage();
    }

    // The column's large stretch gives it nearly the full width on a narrow window; past its
    // maximum of 420 the two equal side stretches share the rest and keep it centred.
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(column, 100);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
}

void SignInScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QLinearGradient g(0, 0, width(), height());
    g.setColorAt(0, QColor(0x0D, 0x47, 0xA1));
    g.setColorAt(1, QColor(0x42, 0xA5, 0xF5));
    p.fillRect(rect(), g);
}

// Switches everything that depends on a running sign-in at once. Going busy does not show the
// address panel, which waits for _showAddress; ending busy hides it.
void SignInScreen::_setBusy(bool busy)
{
    _busy = busy;
    // The splash gate leaves this screen in place while the sign-in runs: after it, this
    // screen shows the welcome dialog and routes on its own.
    setProperty(SplashGate::kRoutesItself, busy);
    _button->setEnabled(!busy);
    _button->setText(busy ? QStringLiteral("Signing in...") : QStringLiteral("Sign in with Google"));
    if (!busy)
        _addressPanel->hide();
}

void SignInScreen::_showAddress(const QUrl &url)
{
    // An address that arrives while no sign-in runs here is dropped, since the panel would stay up
    // until a later sign-in ended.
    if (!_busy)
        return;
    // The encoded form keeps the percent escapes, so the copied text can be pasted into a browser
    // as it is.
    _addressField->setText(url.toString(QUrl::FullyEncoded));
    // A long address would otherwise be scrolled to its end.
    _addressField->setCursorPosition(0);
    _addressPanel->show();
}

void SignInScreen::_signIn()
{
    if (_busy)
        return;
    // Set before the coroutine starts, so a second click finds the flag and returns instead of
    // starting another sign-in.
    _setBusy(true);
    Async::startDetached(_runSignIn(), QStringLiteral("Sign-in failed"));
}

QCoro::Task<> SignInScreen::_runSignIn()
{
    // The screen can be deleted while a co_await is pending. This pointer lives in the coroutine's
    // own frame and then reads null, so it is tested after a wait before members are used.
    QPointer<SignInScreen> self(this);
    // Stays null unless something was thrown; the isNull test below still reports an exception
    // whose text is empty but not null.
    QString failure;
    try {
        // Caught below in this same function, so a missing provider is reported in the same snack
        // bar as a failed sign-in.
        if (!_auth)
            throw AppError(QStringLiteral("The sign-in is not available"));
        co_await _auth->signInWithGoogle();
        const Routes &r = routes();
        const bool hasProfile = r.loadProfile ? co_await r.loadProfile() : false;
        if (!self)
            co_return;
        co_await _SuccessDialog::show(this, hasProfile);
        if (!self)
            co_return;
        const auto &make = hasProfile ? r.home : r.profileSetup;
        Navigator *nav = Navigator::of(this);
        if (nav && make) {
            // Made before anything is torn down: if the factory throws, this screen is still in
            // place and shows the error.
            QWidget *next = make();
            // Has to come before replaceAll, because the button and the panel it touches go away
            // with this screen.
            _setBusy(false);
            nav->replaceAll(next); // this screen goes away here
            co_return;
        }
        Log::line(QStringLiteral("Sign-in: no screen to open after sign-in"));
    } catch (...) {
        failure = Log::currentExceptionText();
    }
    if (!self)
        co_return;
    if (!failure.isNull())
        SnackBar::show(this, QStringLiteral("Sign-in failed: Exception: ") + failure, SnackBar::Kind::Error);
    // Reached after a failure or when there was no screen to open; the button works again for
    // another try.
    _setBusy(false);
}

namespace _SuccessDialog {

namespace {
class CheckBadge : public QWidget {
public:
    CheckBadge() { setFixedSize(80, 80); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xE8, 0xF5, 0xE9));
        p.drawEllipse(rect());
        p.setBrush(QColor(0x4C, 0xAF, 0x50));
        // An inset of 18 on each side of the 80 pixel badge leaves a green disc of 44.
        const QRectF inner = QRectF(rect()).adjusted(18, 18, -18, -18);
        p.drawEllipse(inner);
        p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF c = inner.center();
        // The tick is placed from the centre (40, 40): it runs from (30, 40) down to (37, 48) and
        // up to (51, 32), well inside the green disc.
        p.drawPolyline(QList<QPointF>{c + QPointF(-10, 0), c + QPointF(-3, 8), c + QPointF(11, -8)});
    }
};
} // namespace

QString text(bool hasProfile)
{
    return hasProfile ? QStringLiteral("Welcome back! Your Tamrivo dashboard is ready. "
                                       "Let's manage your business efficiently.")
                      : QStringLiteral("Your Tamrivo account has been created. "
                                       "Set up your business profile to start billing.");
}

// Builds the card without showing it. The button comes back through enterButton, which must not be
// null, and the caller connects it.
QFrame *build(QPushButton **enterButton, bool hasProfile)
{
    QBoxLayout *body = nullptr;
    QFrame *card = Dialogs::makeDialogCard(QString(), &body);
    card->setMaximumWidth(450);
    body->addWidget(new CheckBadge, 0, Qt::AlignHCenter);
    auto *t = new QLabel(title());
    t->setObjectName(QStringLiteral("successTitle"));
    t->setAlignment(Qt::AlignCenter);
    t->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 700; color: #1F2937;"));
    body->addWidget(t);
    auto *message = new QLabel(text(hasProfile));
    message->setObjectName(QStringLiteral("successText"));
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    message->setStyleSheet(QStringLiteral("color: #4B5563; font-size: 15px;"));
    body->addWidget(message);
    auto *enter = new QPushButton(hasProfile ? QStringLiteral("Enter Dashboard") : QStringLiteral("Set Up Profile"));
    enter->setObjectName(QStringLiteral("enterDashboardButton"));
    enter->setIcon(Icons::icon(QStringLiteral("arrow_forward"), Qt::white, 20));
    enter->setLayoutDirection(Qt::RightToLeft); // the arrow after the label
    enter->setMinimumHeight(48);
    enter->setCursor(Qt::PointingHandCursor);
    enter->setStyleSheet(QStringLiteral("QPushButton { background: #1565C0; color: white; border: none;"
                                        " border-radius: 12px; font-size: 16px; font-weight: 600; }"));
    body->addWidget(enter);
    *enterButton = enter;
    return card;
}

QCoro::Task<> show(QWidget *context, bool hasProfile)
{
    QVariant hooked;
    // An answer already supplied for this title stands in for the dialog: nothing is shown and its
    // value is not used, so _runSignIn goes straight on to the next screen.
    if (Dialogs::takeAnswer(title(), &hooked))
        co_return;
    QPushButton *enter = nullptr;
    QFrame *card = build(&enter, hasProfile);
    auto *overlay = new Overlay(context, card);
    // The user is meant to leave through the button, whose click finishes the overlay and lets the
    // waiting sign-in continue.
    overlay->setDismissible(false);
    overlay->setMaxContentWidth(450);
    // With the overlay as the context object, the connection ends with it and the lambda cannot
    // run on a deleted overlay.
    QObject::connect(enter, &QPushButton::clicked, overlay, [overlay] { overlay->finish(); });
    co_await Overlay::run(overlay);
}

} // namespace _SuccessDialog
