/*
 * Gives a view the entries of a ledger by row, reading them in pages of 50 through the function
 * passed to setRows(). Every access goes through at() to page(), which returns a held page or
 * reads it. Old pages are dropped from a queued call, not at once, so that references already
 * handed out stay good meanwhile.
 */
#include "screens/khata/ledger_rows.h"

#include "platform/log.h"

#include <QTimer>
#include <algorithm>
#include <exception>

LedgerRows::LedgerRows(std::function<void()> reread, QObject *parent)
    : PagedListModel(kPage, parent), m_reread(std::move(reread))
{
    // The row count is known in full from setRows(), so the base model has no further rows to
    // fetch.
    setHasMore(false);
}

void LedgerRows::setRows(int count, Read read)
{
    beginResetModel();
    m_count = count;
    m_read = std::move(read);
    m_pages.clear();
    m_recent.clear();
    setLoaded(true);
    setLastError({});
    endResetModel();
    emit loaded();
}

int LedgerRows::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_count; }

QVariant LedgerRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_count)
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return QString::number(at(index.row()).id.value_or(-1));
    return {};
}

const QList<TransactionEntry> &LedgerRows::page(int index) const
{
    m_recent.removeOne(index);
    m_recent.append(index);
    if (auto it = m_pages.constFind(index); it != m_pages.constEnd())
        return *it;
    // A page past the middle is read from the end: the ledger opens at its last rows.
    const int first = index * kPage;
    const int size = std::min(kPage, m_count - first);
    // With 230 rows, page 4 starts at 200 and holds 30. Its middle, 215, is past 115, so it is
    // read from the end at offset 230 - 200 - 30 = 0.
    const bool fromEnd = first + size / 2 > m_count / 2;
    DatabaseHelper::LedgerPage read;
    try {
        if (m_read)
            read = m_read(fromEnd ? m_count - first - size : first, size, fromEnd);
        else
            read.count = m_count;
    } catch (const std::exception &e) {
        // Blank rows until the page is asked for again.
        Log::error(QStringLiteral("Error loading khata entries"), e);
        static const QList<TransactionEntry> blank(kPage);
        return blank;
    }
    // Another device's change moved the rows: they are all read again, and meanwhile the rows
    // show what was read (blank where nothing was).
    if (read.count != m_count && !m_rereadQueued) {
        m_rereadQueued = true;
        QTimer::singleShot(0, const_cast<LedgerRows *>(this), [this] {
            m_rereadQueued = false;
            m_reread();
        });
    }
    // A short read is padded with blank entries, so every row of the page can be indexed.
    read.entries.resize(size);
    trimLater();
    return *m_pages.insert(index, std::move(read.entries));
}

void LedgerRows::trimLater() const
{
    if (m_trimQueued)
        return;
    m_trimQueued = true;
    QTimer::singleShot(0, const_cast<LedgerRows *>(this), [this] {
        m_trimQueued = false;
        constexpr int kHeldPages = 6;
        while (m_recent.size() > kHeldPages)
            m_pages.remove(m_recent.takeFirst());
    });
}

const TransactionEntry &LedgerRows::at(int row) const { return page(row / kPage).at(row % kPage); }

const TransactionEntry &LedgerRows::recordOf(const QModelIndex &index)
{
    // The index must come straight from a LedgerRows, not from a proxy model: the cast is
    // unchecked.
    return static_cast<const LedgerRows *>(index.model())->at(index.row());
}

QList<TransactionEntry> LedgerRows::records() const
{
    QList<TransactionEntry> out;
    out.reserve(m_count);
    for (int row = 0; row < m_count; ++row)
        out.append(at(row));
    return out;
}

bool LedgerRows::holds(int row) const { return row >= 0 && row < m_count && m_pages.contains(row / kPage); }
