#pragma once

#include <QStringList>
#include <QWidget>

class QComboBox;
class QLineEdit;

// A unit drop-down whose "Other" entry reveals a field for a custom unit.
class UnitCombo : public QWidget {
    Q_OBJECT
public:
    static QString otherUnit() { return QStringLiteral("Other"); }

    explicit UnitCombo(const QStringList &units, QWidget *parent = nullptr);
    QString unit() const;
    // The custom unit's text while "Other" is chosen, else empty.
    QString customUnit() const;
    // A unit missing from the list is added to it, so a stored value is never lost.
    void setUnit(const QString &unit, const QString &customUnit = {});
    QComboBox *combo() const { return m_combo; }
    QLineEdit *customField() const { return m_custom; }

signals:
    void unitChanged(const QString &unit);
    void customUnitChanged(const QString &text);

private:
    QComboBox *m_combo;
    QLineEdit *m_custom;
};
