#pragma once

#include "models/transaction_entry.h"
#include "services/storage/database_helper.h"
#include "widgets/record_list_model.h"

#include <QHash>
#include <QList>
#include <functional>

// The rows of a ledger: as many as its entries, whose entries are read by position a page at a
// time as rows are asked for; only the pages near the rows last asked for are held, so that
// memory and time follow the rows on screen, not the length of the ledger. A page that finds
// the ledger changed (an entry another device deleted) has the whole read again.
class LedgerRows : public PagedListModel {
public:
    static constexpr int kPage = 50;
    // Reads a page of the ledger (DatabaseHelper::getLedgerPage). Throws on failure.
    using Read = std::function<DatabaseHelper::LedgerPage(int offset, int limit, bool fromEnd)>;

    // `reread`: reads the ledger again and sets its rows.
    LedgerRows(std::function<void()> reread, QObject *parent);

    // Every row anew: `count` of them, read through `read`.
    void setRows(int count, Read read);
    // The entry of a row; the reference stays good until control returns to the event loop.
    const TransactionEntry &at(int row) const;
    static const TransactionEntry &recordOf(const QModelIndex &index);
    // Every row's entry (the pages not held are read).
    QList<TransactionEntry> records() const;
    // Whether the row's entry is in memory now.
    bool holds(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    void reload() override { m_reread(); }
    void refresh() override { m_reread(); }
    // The rows are as tall as one another: the view measures one.
    int heightHint(int, int, int) const override { return -1; }
    void setHeightHint(int, int, int, int) const override {}

protected:
    void readMore() override {}

private:
    const QList<TransactionEntry> &page(int index) const;
    // Once control is back in the event loop, the pages beyond the few last asked for go.
    void trimLater() const;

    std::function<void()> m_reread;
    Read m_read;
    int m_count = 0;
    mutable QHash<int, QList<TransactionEntry>> m_pages;
    // Held pages, the last asked for at the end.
    mutable QList<int> m_recent;
    mutable bool m_trimQueued = false;
    mutable bool m_rereadQueued = false;
};
