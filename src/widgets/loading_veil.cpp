/*
 * Puts a card with a spinner, and a label when there is text, into an overlay opened by the
 * constructor. Only a guarded pointer to the overlay is kept, so it may vanish first without harm
 * to hide or isShown.
 */
#include "widgets/loading_veil.h"

#include "widgets/overlay.h"
#include "widgets/spinner.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

// Without a context no overlay is made, and the later calls do nothing.
LoadingVeil::LoadingVeil(QWidget *context, const QString &text)
{
    if (!context)
        return;
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("loadingVeil"));
    card->setStyleSheet(QStringLiteral("QFrame#loadingVeil { background: white; border-radius: 16px; }"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    layout->addWidget(new Spinner(40), 0, Qt::AlignHCenter);
    if (!text.isEmpty()) {
        auto *label = new QLabel(text);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    m_overlay = new Overlay(context, card);
    m_overlay->setDismissible(false);
    m_overlay->setMaxContentWidth(text.isEmpty() ? 96 : 260);
    m_overlay->open();
}

LoadingVeil::~LoadingVeil() { hide(); }

void LoadingVeil::hide()
{
    if (m_overlay)
        m_overlay->finish();
    // Makes a second hide, such as the destructor's, a no-op.
    m_overlay.clear();
}

bool LoadingVeil::isShown() const { return m_overlay && !m_overlay->isFinished(); }
