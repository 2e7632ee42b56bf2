/*
 * Pairs a drop-down with a text field shown for "Other", and forwards both widgets' changes as
 * signals of its own.
 */
#include "widgets/unit_combo.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>

UnitCombo::UnitCombo(const QStringList &units, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_combo = new QComboBox;
    m_combo->addItems(units);
    if (!units.contains(otherUnit()))
        m_combo->addItem(otherUnit());
    m_custom = new QLineEdit;
    m_custom->setObjectName(QStringLiteral("customUnit"));
    m_custom->setPlaceholderText(QStringLiteral("Custom unit"));
    m_custom->hide();
    row->addWidget(m_combo, 1);
    row->addWidget(m_custom, 1);
    connect(m_combo, &QComboBox::currentTextChanged, this, [this](const QString &u) {
        m_custom->setVisible(u == otherUnit());
        emit unitChanged(u);
    });
    connect(m_custom, &QLineEdit::textChanged, this, &UnitCombo::customUnitChanged);
}

QString UnitCombo::unit() const { return m_combo->currentText(); }

QString UnitCombo::customUnit() const { return unit() == otherUnit() ? m_custom->text() : QString(); }

void UnitCombo::setUnit(const QString &unit, const QString &customUnit)
{
    // The new entry goes in before the last one, so an "Other" appended by the constructor stays
    // at the end.
    if (!unit.isEmpty() && m_combo->findText(unit) < 0)
        m_combo->insertItem(m_combo->count() - 1, unit);
    // Filled before the selection changes, so a unitChanged handler that calls customUnit() reads
    // the new text.
    m_custom->setText(customUnit);
    m_combo->setCurrentText(unit);
    // No currentTextChanged comes when the text stays the same, so visibility is set here too.
    m_custom->setVisible(m_combo->currentText() == otherUnit());
}
