#include "widgets/section_card.h"

#include "widgets/icons.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

QFrame *makeDivider()
{
    auto *line = new QFrame;
    line->setProperty("divider", true);
    line->setFixedHeight(1);
    return line;
}

SectionCard::SectionCard(const QString &title, const QString &iconName, QWidget *parent) : QFrame(parent)
{
    setProperty("card", true);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 13));
    setGraphicsEffect(shadow);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    if (!title.isEmpty()) {
        m_header = new QHBoxLayout;
        m_header->setSpacing(8);
        if (!iconName.isEmpty()) {
            auto *icon = new QLabel;
            icon->setPixmap(Icons::icon(iconName, QColor(0x25, 0x63, 0xEB), 20).pixmap(20, 20));
            m_header->addWidget(icon);
        }
        m_title = new QLabel(title);
        m_title->setObjectName(QStringLiteral("cardTitle"));
        m_title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700; border: none;"));
        m_header->addWidget(m_title);
        m_header->addStretch();
        layout->addLayout(m_header);
        layout->addWidget(makeDivider());
    }
    m_content = new QVBoxLayout;
    m_content->setSpacing(12);
    layout->addLayout(m_content);
}

void SectionCard::addWidget(QWidget *w) { m_content->addWidget(w); }
