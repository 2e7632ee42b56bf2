/*
 * Builds the update card, shows it in an overlay and logs what the user does with it. install()
 * registers a presenter with VersionCheckService, which calls show() with the result and texts of
 * a check. show() suspends until the overlay finishes; the button handlers run meanwhile and
 * either finish it or leave it open. Whether the update is compulsory decides which buttons exist
 * and whether a successful launch closes the card. The quit action sits in one process-wide slot
 * that setQuitHandler() fills and the Quit button reads.
 */
#include "screens/start/update_dialog.h"

#include "platform/analytics.h"
#include "platform/url_launcher.h"
#include "screens/home/home_screen.h"
#include "platform/app_info.h"
#include "widgets/dialogs.h"
#include "widgets/icons.h"
#include "widgets/overlay.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace {

// A function-local static is constructed on first use, so a handler can be set at any point in
// start-up. It begins empty, which the Quit button takes as a plain application quit.
std::function<void()> &quitSlot()
{
    static std::function<void()> quit;
    return quit;
}

QLabel *plainLabel(const QString &text, const char *name, const QString &style)
{
    auto *l = new QLabel(text);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText); // texts from the cloud are never read as markup
    l->setWordWrap(true);
    l->setStyleSheet(style);
    return l;
}

// The fields common to all the events logged here. Each handler that needs more adds its key to a
// copy: "stage" for a failed launch, "action" for Cancel, "via" for a closing without a button.
QVariantMap eventParameters(const VersionCheckResult &r, bool isAndroid)
{
    return {{QStringLiteral("platform"), isAndroid ? QStringLiteral("android") : QStringLiteral("windows")},
            {QStringLiteral("current_version"), r.currentVersion},
            {QStringLiteral("new_version"), r.newVersion},
            {QStringLiteral("force_update"), r.forceUpdate}};
}

} // namespace

namespace UpdateDialog {

void setQuitHandler(std::function<void()> quit) { quitSlot() = std::move(quit); }

QUrl updateUrl(bool isAndroid)
{
    if (!isAndroid)
        return QUrl(HomeScreen::links().website);
    QUrl web(QStringLiteral("https://play.google.com/store/apps/details"));
    QUrlQuery q;
    // For a package named com.example.app the address ends in details?id=com.example.app. Going
    // through QUrlQuery keeps the id a proper query item.
    q.addQueryItem(QStringLiteral("id"), AppInfo::packageName());
    web.setQuery(q);
    return web;
}

// The store application first on Android, its web page when that fails.
bool launchUpdateUrl(bool isAndroid)
{
    UrlLauncher &launcher = UrlLauncher::instance();
    if (isAndroid) {
        const QUrl market(QStringLiteral("market://details?id=") + AppInfo::packageName());
        // Both calls must succeed. If no application takes market: addresses, or opening one
        // fails, control falls through to the web page.
        if (launcher.canOpenUrl(market) && launcher.openUrl(market))
            return true;
    }
    return launcher.openUrl(updateUrl(isAndroid));
}

// The result and texts are taken by value because the coroutine outlives the caller's temporaries.
// The context widget is only pointed to and is used before the first suspension, as the overlay's
// parent window.
QCoro::Task<void> show(QWidget *context, VersionCheckResult result, UpdateDialogTexts texts, bool isAndroid)
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("updateDialog"));
    card->setStyleSheet(QStringLiteral("QFrame#updateDialog { background: white; border-radius: 22px; }"));
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(18, 18, 18, 18);
    col->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *badge = new QLabel;
    badge->setFixedSize(44, 44);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("background: #DBE4FB; border-radius: 14px;"));
    badge->setPixmap(Icons::icon(QStringLiteral("system_update"), QColor(0x0B, 0x1E, 0x4A), 24).pixmap(24, 24));
    header->addWidget(badge, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(6);
    titles->addWidget(plainLabel(texts.title, "updateTitle", QStringLiteral("font-size: 22px; font-weight: 600; color: #1F2937;")));
    titles->addWidget(plainLabel(texts.message, "updateMessage", QStringLiteral("font-size: 14px; color: #374151;")));
    header->addLayout(titles, 1);
    col->addLayout(header);

    // An empty changelog leaves out the whole box with its heading and spacing, so no empty grey
    // panel appears.
    if (!texts.changelog.isEmpty()) {
        col->addSpacing(14);
        auto *box = new QFrame;
        box->setObjectName(QStringLiteral("changelogBox"));
        box->setStyleSheet(QStringLiteral("QFrame#changelogBox { background: #E3E5EC; border-radius: 16px; }"));
        auto *boxCol = new QVBoxLayout(box);
        boxCol->setContentsMargins(12, 12, 12, 12);
        boxCol->setSpacing(8);
        boxCol->addWidget(plainLabel(texts.changelogTitle, "changelogTitle",
                                     QStringLiteral("font-size: 14px; font-weight: 600; color: #1F2937;")));
        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // A long changelog scrolls inside 180 pixels, which keeps the buttons below it within
        // reach.
        scroll->setMaximumHeight(180);
        scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
        scroll->setWidget(plainLabel(texts.changelog, "changelogText", QStringLiteral("font-size: 12px; color: #374151;")));
        boxCol->addWidget(scroll);
        col->addWidget(box);
    }
    col->addSpacing(16);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    // later and quit exclude each other: an optional update creates later, a compulsory one quit.
    // The one not created stays null, and the connects further down test for that.
    QPushButton *later = nullptr;
    if (!result.forceUpdate) {
        later = new QPushButton(texts.later);
        later->setObjectName(QStringLiteral("laterButton"));
        later->setProperty("variant", QStringLiteral("outlined"));
        buttons->addWidget(later, 1);
    }
    auto *accept = new QPushButton(texts.updateNow);
    accept->setObjectName(QStringLiteral("updateButton"));
    buttons->addWidget(accept, 1);
    col->addLayout(buttons);
    QPushButton *quit = nullptr;
    if (result.forceUpdate) {
        // The dialog cannot be left, so the app must still be closable from it.
        quit = new QPushButton(QStringLiteral("Quit"));
        quit->setObjectName(QStringLiteral("quitButton"));
        quit->setProperty("variant", QStringLiteral("text"));
        col->addSpacing(8);
        col->addWidget(quit, 0, Qt::AlignHCenter);
    }

    auto *overlay = new Overlay(context, card);
    overlay->setMaxContentWidth(520);
    overlay->setDismissible(false);
    // Built once and captured by copy in the handlers, so all events of one dialog carry the same
    // versions and platform.
    const QVariantMap params = eventParameters(result, isAndroid);
    QObject::connect(accept, &QPushButton::clicked, overlay, [overlay, params, result, isAndroid] {
        Analytics::logEvent(QStringLiteral("update_accepted"), params);
        // A failed launch logs update_error after update_accepted and leaves the card open, so the
        // user can press the button again.
        if (!launchUpdateUrl(isAndroid)) {
            QVariantMap error = params;
            error.insert(QStringLiteral("stage"), QStringLiteral("launch"));
            Analytics::logEvent(QStringLiteral("update_error"), error);
            return;
        }
        // A compulsory update stays on screen even after the store or site has opened; an optional
        // one finishes with true.
        if (!result.forceUpdate)
            overlay->finish(true);
    });
    if (later) {
        QObject::connect(later, &QPushButton::clicked, overlay, [overlay, params] {
            QVariantMap p = params;
            p.insert(QStringLiteral("action"), QStringLiteral("cancel"));
            Analytics::logEvent(QStringLiteral("update_deferred"), p);
            // The handler has logged the deferral itself. The false passed here is a valid answer,
            // so the check after the await does not log it a second time.
            overlay->finish(false);
        });
    }
    if (quit) {
        QObject::connect(quit, &QPushButton::clicked, overlay, [] {
            // The slot is read at the moment of the click, so a handler set while the dialog is
            // open still takes effect.
            if (quitSlot())
                quitSlot()();
            else
                QCoreApplication::quit();
        });
    }
    // The buttons end the wait with true or false. An invalid variant means the overlay ended
    // without either.
    const QVariant answer = co_await Overlay::run(overlay);
    // Counts such an ending as a deferral of an optional update. For a compulsory update nothing
    // is logged, since deferring was not on offer.
    if (!answer.isValid() && !result.forceUpdate) {
        QVariantMap p = params;
        p.insert(QStringLiteral("via"), QStringLiteral("back_or_outside"));
        Analytics::logEvent(QStringLiteral("update_deferred"), p);
    }
}

void install(QWidget *context)
{
    // The presenter is kept by the service and may be called long after this function returns. The
    // guarded pointer turns null when the window is destroyed, and the presenter then completes
    // without showing anything.
    QPointer<QWidget> window(context);
    VersionCheckService::setPresenter([window](VersionCheckResult result, UpdateDialogTexts texts,
                                               bool isAndroid) -> QCoro::Task<void> {
        if (!window)
            co_return;
        // Awaiting show() keeps the presenter's task unfinished until the dialog closes, so
        // whoever awaits it also waits for the user.
        co_await show(window, std::move(result), std::move(texts), isAndroid);
    });
}

} // namespace UpdateDialog
