/*
 * Builds a row of checkable buttons that act as one choice, and a coloured label-and-value badge.
 * Each button carries its value in the "chipValue" property, which selection, lookup and the
 * change signal all read, so no separate table needs to be kept in step.
 */
#include "widgets/chips.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

ChipGroup::ChipGroup(QWidget *parent) : QWidget(parent), m_group(new QButtonGroup(this))
{
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(8);
    m_row->addStretch();
    m_group->setExclusive(true);
    // Only clicks emit the signal; setSelected() and the automatic choice of the first chip stay
    // silent.
    connect(m_group, &QButtonGroup::buttonClicked, this,
            [this](QAbstractButton *b) { emit selectionChanged(b->property("chipValue")); });
}

QPushButton *ChipGroup::addChip(const QString &label, const QVariant &value)
{
    auto *b = new QPushButton(label);
    b->setProperty("chip", true);
    b->setProperty("chipValue", value);
    b->setCheckable(true);
    b->setCursor(Qt::PointingHandCursor);
    m_group->addButton(b);
    // Inserts before the trailing stretch, which must stay last to keep the chips at the left.
    m_row->insertWidget(m_row->count() - 1, b);
    m_chips << b;
    if (m_chips.size() == 1)
        b->setChecked(true);
    return b;
}

void ChipGroup::setSelected(const QVariant &value)
{
    // The first equal value wins; with no match the selection stays.
    for (QPushButton *b : m_chips) {
        if (b->property("chipValue") == value) {
            b->setChecked(true);
            return;
        }
    }
}

QVariant ChipGroup::selected() const
{
    auto *b = m_group->checkedButton();
    return b ? b->property("chipValue") : QVariant();
}

StatChip::StatChip(const QColor &color, const QString &label, const QString &value, QWidget *parent)
    : QWidget(parent)
{
    // A QWidget subclass needs this attribute to paint its style sheet background.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("StatChip { background: rgba(%1,%2,%3,25); border-radius: 12px; }")
                      .arg(color.red())
                      .arg(color.green())
                      .arg(color.blue()));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(0);
    m_label = new QLabel(label + QStringLiteral(": "));
    m_label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(color.name()));
    m_value = new QLabel(value);
    m_value->setStyleSheet(QStringLiteral("color: %1; font-size: 14px; font-weight: 700;").arg(color.name()));
    row->addWidget(m_label);
    row->addWidget(m_value);
}

void StatChip::setValue(const QString &value) { m_value->setText(value); }
// The label already ends in ": ", giving for example "Open: 3".
QString StatChip::text() const { return m_label->text() + m_value->text(); }
