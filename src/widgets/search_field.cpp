/*
 * A line edit whose trailing clear icon follows the text: shown while there is some, hidden when
 * there is none.
 */
#include "widgets/search_field.h"

#include "widgets/icons.h"

#include <QAction>

SearchField::SearchField(const QString &hint, QWidget *parent) : QLineEdit(parent)
{
    setObjectName(QStringLiteral("searchField"));
    setPlaceholderText(hint);
    setStyleSheet(QStringLiteral("QLineEdit#searchField { border-radius: 12px; padding: 10px 8px; }"));
    addAction(Icons::icon(QStringLiteral("search"), QColor(0x6B, 0x72, 0x80), 20), QLineEdit::LeadingPosition);
    m_clear = addAction(Icons::icon(QStringLiteral("clear"), QColor(0x6B, 0x72, 0x80), 20),
                        QLineEdit::TrailingPosition);
    m_clear->setToolTip(QStringLiteral("Clear"));
    // An empty field sends no textChanged at the start, so the icon is hidden by hand.
    m_clear->setVisible(false);
    connect(this, &QLineEdit::textChanged, this, [this](const QString &t) { m_clear->setVisible(!t.isEmpty()); });
    connect(m_clear, &QAction::triggered, this, [this] {
        // Sends textChanged first, so cleared finds the box already empty.
        clear();
        emit cleared();
    });
}
