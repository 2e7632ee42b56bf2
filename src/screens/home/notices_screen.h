#pragma once

#include "providers/notice_store.h"
#include "widgets/page_scaffold.h"
#include "widgets/record_list_model.h"

#include <QPointer>

class CardListView;

// "Notices": what other counters did that the syncs told here, newest first, each with when it
// came, the record it names and its text. Tapping one opens its record while it is still on
// this device. Opening the list counts every notice as seen; the ones new until then are marked.
class NoticesScreen : public PageScaffold {
    Q_OBJECT
public:
    using Model = RecordListModel<NoticeStore::Notice>;

    explicit NoticesScreen(QWidget *parent = nullptr);

    Model *model() const { return m_model; }
    CardListView *view() const { return m_view; }
    // How many of the first rows were not seen before the list opened.
    int newOnOpen() const { return m_newOnOpen; }
    // The three texts a row shows: when it came ("17 Dec 2026, 03:45 PM"), the record it names
    // (empty for none) and the notice.
    static QStringList rowTexts(const NoticeStore::Notice &notice);
    // Opens the record the notice of that row names, or says it is no longer here.
    void openRow(int row);

private:
    QPointer<NoticeStore> m_store;
    Model *m_model = nullptr;
    CardListView *m_view = nullptr;
    int m_newOnOpen = 0;
};
