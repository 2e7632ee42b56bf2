/*
 * Assembles the shared page body as a stack of spinner, failure line and scroll area, and hands
 * back pointers through which the caller fills the content and switches pages.
 */
#include "screens/invoices/state_page.h"

#include "widgets/spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

StatePage StatePage::make(const QString &name)
{
    StatePage p;
    p.outer = new QWidget;
    p.outer->setObjectName(name + QStringLiteral("Body"));
    p.outer->setAttribute(Qt::WA_StyledBackground);
    // The selector names this one widget, so the grey does not spread to the widgets inside it.
    p.outer->setStyleSheet(QStringLiteral("QWidget#%1Body { background: #F3F4F6; }").arg(name));
    auto *oh = new QHBoxLayout(p.outer);
    oh->setContentsMargins(0, 0, 0, 0);
    p.column = new QWidget;
    oh->addWidget(p.column, 1);
    p.stack = new QStackedLayout(p.column);

    auto *loading = new QWidget;
    auto *lv = new QVBoxLayout(loading);
    lv->addWidget(new Spinner(36), 0, Qt::AlignCenter);
    // The order of the addWidget() calls sets the page numbers callers switch by; the first page
    // added is shown at the start.
    p.stack->addWidget(loading);

    p.failure = new QLabel;
    p.failure->setObjectName(name + QStringLiteral("Failure"));
    p.failure->setAlignment(Qt::AlignCenter);
    p.failure->setWordWrap(true);
    p.failure->setStyleSheet(QStringLiteral("color: #EF4444; font-size: 15px;"));
    p.stack->addWidget(p.failure);

    p.scroll = new QScrollArea;
    // Lets the content follow the width of the view.
    p.scroll->setWidgetResizable(true);
    p.scroll->setFrameShape(QFrame::NoFrame);
    p.content = new QWidget;
    p.content->setObjectName(name + QStringLiteral("Content"));
    p.content->setStyleSheet(QStringLiteral("QWidget#%1Content { background: #F3F4F6; }").arg(name));
    p.scroll->setWidget(p.content);
    p.stack->addWidget(p.scroll);
    return p;
}
