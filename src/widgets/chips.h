#pragma once

#include <QColor>
#include <QList>
#include <QVariant>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QPushButton;

// A row of choice chips; exactly one is selected (or none with exclusive off).
class ChipGroup : public QWidget {
    Q_OBJECT
public:
    explicit ChipGroup(QWidget *parent = nullptr);
    QPushButton *addChip(const QString &label, const QVariant &value);
    void setSelected(const QVariant &value);
    QVariant selected() const;
    QList<QPushButton *> chips() const { return m_chips; }

signals:
    void selectionChanged(const QVariant &value);

private:
    QHBoxLayout *m_row;
    QButtonGroup *m_group;
    QList<QPushButton *> m_chips;
};

// A rounded "<label>: <value>" badge in one colour (counts, statuses).
class StatChip : public QWidget {
    Q_OBJECT
public:
    StatChip(const QColor &color, const QString &label, const QString &value, QWidget *parent = nullptr);
    void setValue(const QString &value);
    QString text() const;

private:
    QLabel *m_label;
    QLabel *m_value;
};
