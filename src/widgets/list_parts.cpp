#include "widgets/list_parts.h"

#include "widgets/icons.h"
#include "widgets/spinner.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Watches the row: a press and a release of the left button on it make a tap.
class RowTap : public QObject {
public:
    RowTap(QWidget *row, QAbstractButton *check) : QObject(row), m_row(row), m_check(check) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_row || !m_check || !m_check->isEnabled())
            return false;
        if (event->type() == QEvent::MouseButtonPress) {
            m_pressed = static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
            return m_pressed;
        }
        if (event->type() == QEvent::MouseButtonRelease && m_pressed) {
            m_pressed = false;
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton && m_row->rect().contains(mouse->position().toPoint()))
                m_check->click();
            return true;
        }
        return false;
    }

private:
    QWidget *m_row;
    QPointer<QAbstractButton> m_check;
    bool m_pressed = false;
};
} // namespace

namespace ListParts {

void toggleOnTap(QWidget *row, QAbstractButton *check)
{
    row->installEventFilter(new RowTap(row, check));
    row->setCursor(Qt::PointingHandCursor);
}

QToolButton *menuButton(const QString &icon, const QString &tooltip)
{
    auto *b = new QToolButton;
    b->setIcon(Icons::icon(icon, QColor(0x37, 0x41, 0x51), 22));
    b->setIconSize(QSize(22, 22));
    b->setToolTip(tooltip);
    b->setAutoRaise(true);
    b->setPopupMode(QToolButton::InstantPopup);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QToolButton { padding: 8px; border-radius: 8px; background: white; "
                                    "border: 1px solid #E5E7EB; } QToolButton::menu-indicator { image: none; }"));
    return b;
}

QWidget *spinnerRow(int diameter, int margin)
{
    auto *w = new QWidget;
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, margin, 0, margin);
    row->addStretch();
    row->addWidget(new Spinner(diameter));
    row->addStretch();
    return w;
}

Column addColumn(QVBoxLayout *body, int hostSpacing, const QString &emptyIcon, int emptyMargin)
{
    Column c;
    c.loading = spinnerRow(40, 64);
    body->addWidget(c.loading);

    c.host = new QWidget;
    auto *cards = new QVBoxLayout(c.host);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(hostSpacing);
    body->addWidget(c.host);

    c.more = spinnerRow(28, 32);
    c.more->setObjectName(QStringLiteral("moreIndicator"));
    body->addWidget(c.more);

    c.empty = new ListEmptyState(emptyIcon, emptyMargin);
    body->addWidget(c.empty);
    body->addSpacing(12);
    body->addStretch();
    return c;
}

} // namespace ListParts

ListEmptyState::ListEmptyState(const QString &icon, int margin, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("emptyState"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, margin, 0, margin);
    col->setSpacing(8);
    auto *picture = new QLabel;
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(Icons::icon(icon, QColor(0xD1, 0xD5, 0xDB), 96).pixmap(96, 96));
    m_title = new QLabel;
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setStyleSheet(QStringLiteral("font-size: 18px; color: #6B7280; font-weight: 600;"));
    m_hint = new QLabel;
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setStyleSheet(QStringLiteral("color: #9CA3AF;"));
    col->addWidget(picture);
    col->addWidget(m_title);
    col->addWidget(m_hint);
}

void ListEmptyState::setTexts(bool searching, const QString &title, const QString &hint)
{
    if (!searching) {
        m_title->setText(title);
        m_hint->setText(hint);
        m_hint->show();
    } else {
        m_title->setText(QStringLiteral("No results found"));
        m_hint->hide();
    }
}

QStringList ListEmptyState::texts() const
{
    if (isHidden())
        return {};
    QStringList out{m_title->text()};
    if (!m_hint->isHidden())
        out << m_hint->text();
    return out;
}
