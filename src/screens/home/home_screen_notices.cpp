// The home screen's way to the notices of other counters' work: the app bar's button with the
// number not yet seen, and the message that tells a notice as it comes.
#include "providers/app_providers.h"
#include "providers/notice_store.h"
#include "screens/home/home_screen.h"
#include "widgets/navigator.h"
#include "widgets/page_scaffold.h"
#include "widgets/snack_bar.h"

#include <QLabel>
#include <QPointer>
#include <QToolButton>

void HomeScreen::setUpNotices()
{
    if (m_providers)
        m_notices = m_providers->get<NoticeStore>();
    m_noticesButton = m_appBar->addAction(QStringLiteral("notifications"), QStringLiteral("Notices"));
    m_noticesButton->setObjectName(QStringLiteral("noticesButton"));
    m_noticesButton->setEnabled(bool(routes().notices));
    connect(m_noticesButton, &QToolButton::clicked, this, &HomeScreen::openNotices);
    // A red round count over the bell's upper right.
    m_noticeBadge = new QLabel(m_noticesButton);
    m_noticeBadge->setObjectName(QStringLiteral("noticeBadge"));
    m_noticeBadge->setAlignment(Qt::AlignCenter);
    m_noticeBadge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_noticeBadge->setStyleSheet(QStringLiteral("QLabel#noticeBadge { background: #DC2626; color: white; border: 1px solid "
                                                "white; border-radius: 9px; font-size: 11px; font-weight: 700; "
                                                "padding: 0 4px; }"));
    m_noticeBadge->setMinimumSize(18, 18);
    m_noticeBadge->move(18, 0);
    if (m_notices)
        connect(m_notices, &NoticeStore::changed, this, &HomeScreen::refreshNoticeBadge);
    refreshNoticeBadge();
}

void HomeScreen::refreshNoticeBadge()
{
    const int unseen = m_notices ? m_notices->unseenCount() : 0;
    m_noticeBadge->setText(unseen > 99 ? QStringLiteral("99+") : QString::number(unseen));
    m_noticeBadge->adjustSize();
    m_noticeBadge->setVisible(unseen > 0);
    m_noticesButton->setToolTip(unseen > 0 ? QStringLiteral("Notices (%1 new)").arg(unseen) : QStringLiteral("Notices"));
}

void HomeScreen::openNotices()
{
    const auto &make = routes().notices;
    if (!make)
        return;
    // Over whatever screen is open: a message tapped on a bill form opens the list there.
    if (m_noticeShown.size())
        SnackBar::withdraw(this, m_noticeShown);
    m_noticeShown.clear();
    if (Navigator *nav = Navigator::of(this))
        nav->push(make());
}

void HomeScreen::tellNotices(const QStringList &lines)
{
    if (!m_noticeShown.isEmpty())
        SnackBar::withdraw(this, m_noticeShown);
    m_noticeShown = lines.join(QLatin1Char('\n'));
    SnackBar::show(this, m_noticeShown, SnackBar::Kind::Warning, {QStringLiteral("View"), [self = QPointer<HomeScreen>(this)] {
                                                                  if (self)
                                                                      self->openNotices();
                                                              }},
                   SnackBar::kUntilDismissed);
}
