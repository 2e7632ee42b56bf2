/*
 * Tells a caller whether the profile is complete and, when it is not, offers to open the profile
 * screen. True comes only from the check right after the reload; past the dialog each path answers
 * false, so the caller has to ask again once the form is saved. Widgets used after the wait are
 * held as QPointer, since they can be destroyed meanwhile.
 */
#include "screens/home/profile_gate.h"

#include "providers/profile_provider.h"
#include "screens/home/profile_screen.h"
#include "widgets/dialogs.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"

#include <QPointer>

namespace {

Overlay *overlayAround(QWidget *w)
{
    for (QWidget *p = w; p; p = p->parentWidget()) {
        if (auto *o = qobject_cast<Overlay *>(p))
            return o;
    }
    return nullptr;
}

} // namespace

QCoro::Task<bool> requireCompleteProfile(QWidget *context, ProfileProvider *profile, QString message,
                                         QWidget *opener)
{
    QPointer<QWidget> self(context);
    QPointer<QWidget> page0(opener ? opener : context);
    QPointer<ProfileProvider> holder(profile);
    if (!holder)
        co_return false;
    holder->loadProfile();
    if (holder->isProfileComplete())
        co_return true;
    const bool go = co_await Dialogs::confirm(context, QStringLiteral("Profile Required"), message,
                                              QStringLiteral("Go to Profile"), QStringLiteral("Cancel"));
    if (!go || !self)
        co_return false;
    Overlay *overlay = overlayAround(self);
    Navigator *nav = page0 ? Navigator::of(page0) : nullptr;
    if (!nav)
        co_return false;
    auto *screen = new ProfileScreen(false);
    QPointer<QWidget> page(screen);
    nav->push(screen);
    if (overlay) {
        // Pages lie under overlays: the form waits hidden until the profile page is gone.
        QPointer<Overlay> asking(overlay);
        asking->hide();
        // Shared with the lambda, which can drop its own connection only through a handle that is
        // filled after the lambda is made.
        auto link = std::make_shared<QMetaObject::Connection>();
        *link = QObject::connect(nav, &Navigator::stackChanged, asking, [asking, page, nav, link] {
            // Pages pushed over the profile page change the stack too; they leave it listed, so
            // the overlay stays hidden.
            if (page && nav->screens().contains(page.data()))
                return;
            QObject::disconnect(*link);
            if (asking && !asking->isFinished()) {
                asking->show();
                asking->raise();
            }
        });
    }
    co_return false;
}
