/*
 * Restyles a given button in place and fixes its size to fit its label, so a later change of text
 * needs another call.
 */
#pragma once

#include <QFontMetrics>
#include <QPushButton>

// Turns the page's round floating button into a labelled pill ("Save Invoice", "New Invoice").
inline void extendFloatingButton(QPushButton *fab, const QString &text)
{
    fab->setText(text);
    fab->setStyleSheet(QStringLiteral("QPushButton { background: #2563EB; color: white; border: none;"
                                      " border-radius: 24px; padding: 0 20px 0 14px; font-size: 14px;"
                                      " font-weight: 600; }"
                                      "QPushButton:hover { background: #1D4ED8; }"));
    QFont f = fab->font();
    f.setPixelSize(14);
    f.setWeight(QFont::DemiBold);
    // The 34 matches the style's side padding, 14 + 20, and the font repeats its 14px and 600
    // weight.
    const int width = QFontMetrics(f).horizontalAdvance(text) + 24 + 8 + 34 + 8;
    fab->setFixedSize(width, 48);
}
