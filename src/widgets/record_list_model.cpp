/*
 * Allows a fetch at the root index only, while more rows are expected or the first page is still
 * unread.
 */
#include "widgets/record_list_model.h"

PagedListModel::PagedListModel(int pageSize, QObject *parent) : QAbstractListModel(parent), m_pageSize(pageSize) {}

bool PagedListModel::canFetchMore(const QModelIndex &parent) const
{
    return m_viewsFetch && !parent.isValid() && (m_hasMore || !m_loaded);
}

void PagedListModel::fetchMore(const QModelIndex &parent)
{
    if (!parent.isValid() && (m_hasMore || !m_loaded))
        readMore();
}
