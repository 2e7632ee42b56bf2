#pragma once

#include "services/storage/database_helper.h"
#include "widgets/icons.h"
#include "widgets/page_scaffold.h"
#include "widgets/search_field.h"
#include "widgets/section_card.h"
#include "widgets/text_field.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <QtGlobal>

// What a start has done by the time the user can click on Home: the database opened (and what
// its opening starts) and a first window of text, icons, fields and cards drawn, so that the font
// database, the icon font, the style and the first paint are paid. The database's pages read
// for Home's own figures are not: the screens measured after it meet the file as cold as the
// bench left it. TAMRIVO_BENCH_BARE_START=1 measures from a bare process instead.
namespace AppStart {

inline bool bare() { return qEnvironmentVariableIntValue("TAMRIVO_BENCH_BARE_START") == 1; }

inline void openDatabase()
{
    if (!bare())
        DatabaseHelper::instance().database();
}

// A screen built of the kit's pieces as Home is, reading nothing from the database; null when
// the start is bare. The window it is put in is drawn before a case's timer starts.
inline QWidget *homeLike()
{
    if (bare())
        return nullptr;
    auto *page = new PageScaffold(QStringLiteral("Tamrivo"));
    page->appBar()->addAction(QStringLiteral("sync"), QStringLiteral("Sync Now"));
    page->appBar()->addAction(QStringLiteral("person"), QStringLiteral("Profile"));
    auto *card = new SectionCard(QStringLiteral("Quick Actions"), QStringLiteral("flash_on"));
    for (const char *icon : {"receipt_long", "people", "inventory_2", "history"}) {
        auto *b = new QPushButton(QString::fromLatin1(icon));
        b->setIcon(Icons::icon(QString::fromLatin1(icon), QColor(0x25, 0x63, 0xEB), 24));
        card->addWidget(b);
    }
    auto *figure = new QLabel(QStringLiteral("₹ 1,23,456.00"));
    figure->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: 700;"));
    card->addWidget(figure);
    card->addWidget(new QLabel(QStringLiteral("Total Sales · This Month")));
    page->body()->addWidget(card);
    auto *invoices = new SectionCard(QStringLiteral("Invoices"), QStringLiteral("receipt"));
    invoices->addWidget(new SearchField(QStringLiteral("Search invoices")));
    invoices->addWidget(new TextField(QStringLiteral("Customer Name")));
    auto *filter = new QComboBox;
    filter->addItems({QStringLiteral("All"), QStringLiteral("Paid"), QStringLiteral("Due")});
    invoices->addWidget(filter);
    page->body()->addWidget(invoices);
    page->setFloatingButton(QStringLiteral("add"), QStringLiteral("Create Invoice"), QStringLiteral("Create Invoice"));
    return page;
}

} // namespace AppStart
