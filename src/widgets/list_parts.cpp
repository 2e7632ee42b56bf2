/*
 * Builds the widgets list screens share: the body, rows that toggle a check box, the menu button
 * and the empty state. Two event filters carry on the work after building. One turns mouse events
 * on a row into a click of its check box, the other works out the tool row's margins again on each
 * resize of the body. Each filter is a child of the widget it watches, so it needs no other owner
 * and ends with that widget.
 */
#include "widgets/list_parts.h"

#include "widgets/card_list_view.h"
#include "widgets/icons.h"
#include "widgets/record_list_model.h"

#include <QAbstractButton>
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
        // With the box disabled or already deleted, the row's events go on as if there were no
        // filter.
        if (watched != m_row || !m_check || !m_check->isEnabled())
            return false;
        if (event->type() == QEvent::MouseButtonPress) {
            // A press of another button clears the flag, so only a release that follows a left
            // press can count as a tap.
            m_pressed = static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
            return m_pressed;
        }
        if (event->type() == QEvent::MouseButtonRelease && m_pressed) {
            m_pressed = false;
            auto *mouse = static_cast<QMouseEvent *>(event);
            // The release also arrives when the pointer has been dragged off the row; testing the
            // position lets the user call the tap off that way. click() makes the box emit its own
            // signals, so its listeners need not know about the row.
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
// Keeps a list body's tool row in line with its centred cards as the body is resized.
class ToolRowAlign : public QObject {
public:
    ToolRowAlign(QWidget *body, QWidget *toolRow, int side, int maxWidth)
        : QObject(body), m_toolRow(toolRow), m_side(side), m_maxWidth(maxWidth)
    {
        body->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && m_toolRow && m_toolRow->layout()) {
            // Half the spare width centres the row, but never less than the side margin. With a
            // side of 16 and a maximum of 1000, a body 1400 wide gives 200 on each side; one 800
            // wide gives -100, so 16 is used.
            const int margin = std::max(m_side, (static_cast<QWidget *>(watched)->width() - m_maxWidth) / 2);
            m_toolRow->layout()->setContentsMargins(margin, 0, margin, 0);
        }
        // The resize must still reach the body, so the event is not consumed.
        return false;
    }

private:
    QPointer<QWidget> m_toolRow;
    int m_side;
    int m_maxWidth;
};

} // namespace

namespace ListParts {

QWidget *listBody(QWidget *toolRow, CardListView *view, PagedListModel *model, ListEmptyState *empty, int side,
                  int spacing, int maxWidth)
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    // No side margins here: the view is given its own, and ToolRowAlign sets those of the tool
    // row. Margins here would be added to both.
    column->setContentsMargins(0, 16, 0, 0);
    column->setSpacing(12);
    column->addWidget(toolRow);
    view->setSpacing(spacing);
    view->setContentMargins(QMargins(side, 0, side, 12));
    view->setMaxContentWidth(maxWidth);
    view->setEmptyState(empty);
    view->setModel(model);
    column->addWidget(view, 1);
    new ToolRowAlign(body, toolRow, side, maxWidth);
    return body;
}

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
    // The hint is hidden during a search, so it has to be shown again explicitly once the search
    // is cleared.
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
    // isHidden asks about this widget's own state, whereas isVisible would also need every parent
    // to be on screen.
    if (isHidden())
        return {};
    QStringList out{m_title->text()};
    if (!m_hint->isHidden())
        out << m_hint->text();
    return out;
}
