#pragma once

#include <QFrame>

class QLabel;
class QHBoxLayout;
class QVBoxLayout;

// A white card (radius 12, 1 px border #E5E7EB, soft shadow) with an optional
// heading (icon and bold title) over a divider, and a column for its content.
class SectionCard : public QFrame {
    Q_OBJECT
public:
    explicit SectionCard(const QString &title = {}, const QString &iconName = {}, QWidget *parent = nullptr);
    QVBoxLayout *content() const { return m_content; }
    // The heading row, for a trailing button ("Add Item").
    QHBoxLayout *header() const { return m_header; }
    QLabel *titleLabel() const { return m_title; }
    void addWidget(QWidget *w);

private:
    QVBoxLayout *m_content;
    QHBoxLayout *m_header = nullptr;
    QLabel *m_title = nullptr;
};

// A thin horizontal line in the divider colour.
QFrame *makeDivider();
