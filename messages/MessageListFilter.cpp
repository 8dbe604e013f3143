/*
 * A proxy model that sorts and searches the list model's rows. sortSourceRows() puts every source
 * row into m_sorted in sort order. pickShown() keeps those whose folded From, Subject or Rule
 * contains the folded search, filling m_shown and its inverse m_proxyRowOf. Every sort, search or
 * source reset rebuilds these inside one model reset, and setSearchText() and sort() bracket it
 * with the arrangement signals. Data changes are only mapped through, not re-picked, so a line
 * whose rule changes stays where it is until the next rearrangement.
 */
#include "messages/MessageListFilter.h"

#include "messages/MessageListModel.h"

#include <algorithm>
#include <numeric>

MessageListFilter::MessageListFilter(MessageListModel &model, QObject *parent)
    : QAbstractProxyModel(parent), m_model(model)
{
    setSourceModel(&model);
    // The source reset brackets this proxy's own reset, so rows are sorted and picked again for
    // the new listing before views rebuild.
    connect(&model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(&model, &QAbstractItemModel::modelReset, this, [this] {
        sortSourceRows();
        pickShown(m_sorted);
        endResetModel();
    });
    connect(&model, &QAbstractItemModel::dataChanged, this, &MessageListFilter::forwardDataChanged);
    // Built here as well, since a source that already holds rows sends no reset.
    sortSourceRows();
    pickShown(m_sorted);
}

void MessageListFilter::setSearchText(const QString &text)
{
    const QString folded = text.toCaseFolded();
    if (folded == m_foldedSearch)
        return;
    // A search that only grew can only lose lines.
    const bool narrower = !m_foldedSearch.isEmpty() && folded.contains(m_foldedSearch);
    m_foldedSearch = folded;
    emit arrangementAboutToChange();
    beginResetModel();
    if (narrower)
        pickShown(std::vector<int>(m_shown.cbegin(), m_shown.cend()));
    else
        pickShown(m_sorted);
    endResetModel();
    emit arrangementChanged();
}

void MessageListFilter::sort(int column, Qt::SortOrder order)
{
    // Asking again for the current order rebuilds nothing.
    if (column == m_sortColumn && order == m_sortOrder)
        return;
    m_sortColumn = column;
    m_sortOrder = order;
    emit arrangementAboutToChange();
    beginResetModel();
    sortSourceRows();
    pickShown(m_sorted);
    endResetModel();
    emit arrangementChanged();
}

void MessageListFilter::sortSourceRows()
{
    // Rows start in source order; with no sort column (-1) that order is kept as it is.
    m_sorted.resize(size_t(m_model.rowCount()));
    std::iota(m_sorted.begin(), m_sorted.end(), 0);
    if (m_sortColumn < 0)
        return;
    // Equal keys keep the server's order, in either direction.
    if (m_sortOrder == Qt::AscendingOrder)
        std::stable_sort(m_sorted.begin(), m_sorted.end(), [this](int a, int b) { return lessThan(a, b); });
    else
        std::stable_sort(m_sorted.begin(), m_sorted.end(), [this](int a, int b) { return lessThan(b, a); });
}

bool MessageListFilter::lessThan(int left, int right) const
{
    // Date and Size compare numbers; every other column compares case-folded text, which the model
    // works out on first use.
    switch (m_sortColumn) {
    case MessageListModel::Date:
        return m_model.dateKey(left) < m_model.dateKey(right);
    case MessageListModel::Size:
        return m_model.sizeKey(left) < m_model.sizeKey(right);
    default:
        return m_model.foldedText(left, m_sortColumn) < m_model.foldedText(right, m_sortColumn);
    }
}

bool MessageListFilter::matches(int sourceRow) const
{
    if (m_foldedSearch.isEmpty())
        return true;
    for (const int column : {MessageListModel::From, MessageListModel::Subject, MessageListModel::Rule})
        if (m_model.foldedText(sourceRow, column).contains(m_foldedSearch))
            return true;
    return false;
}

void MessageListFilter::pickShown(const std::vector<int> &candidates)
{
    m_shown.clear();
    // Every source row starts at -1, so any row left out of the candidates maps to no proxy row.
    m_proxyRowOf.assign(size_t(m_model.rowCount()), -1);
    for (const int row : candidates)
        if (matches(row)) {
            m_proxyRowOf[size_t(row)] = int(m_shown.size());
            m_shown.append(row);
        }
}

void MessageListFilter::forwardDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    // With nothing shown there is no proxy index to report.
    if (m_shown.isEmpty())
        return;
    const QModelIndex first = mapFromSource(topLeft);
    // A single changed source row maps to one proxy row, or to none when the search hides it.
    if (topLeft.row() == bottomRight.row()) {
        if (first.isValid())
            emit dataChanged(first, index(first.row(), bottomRight.column()), roles);
        return;
    }
    // Rows far apart in the source may be anywhere here.
    emit dataChanged(index(0, topLeft.column()), index(int(m_shown.size()) - 1, bottomRight.column()), roles);
}

QModelIndex MessageListFilter::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!proxyIndex.isValid() || proxyIndex.row() >= m_shown.size())
        return {};
    return m_model.index(m_shown.at(proxyIndex.row()), proxyIndex.column());
}

QModelIndex MessageListFilter::mapFromSource(const QModelIndex &sourceIndex) const
{
    // Source rows outside the mapping built by the last pick have no proxy row.
    if (!sourceIndex.isValid() || size_t(sourceIndex.row()) >= m_proxyRowOf.size())
        return {};
    const int row = m_proxyRowOf[size_t(sourceIndex.row())];
    // The proxy index carries only row and column; mapToSource() finds the source row again
    // through m_shown.
    return row < 0 ? QModelIndex() : createIndex(row, sourceIndex.column());
}

QModelIndex MessageListFilter::index(int row, int column, const QModelIndex &parent) const
{
    // The list is flat: only top-level indexes within the shown rows and the model's columns
    // exist.
    if (parent.isValid() || row < 0 || row >= m_shown.size() || column < 0 || column >= MessageListModel::ColumnCount)
        return {};
    return createIndex(row, column);
}

QModelIndex MessageListFilter::parent(const QModelIndex &) const { return {}; }

int MessageListFilter::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_shown.size()); }

int MessageListFilter::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : MessageListModel::ColumnCount;
}

QVariant MessageListFilter::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Columns are the model's own, shown lines or none.
    return orientation == Qt::Horizontal ? m_model.headerData(section, orientation, role)
                                         : QAbstractProxyModel::headerData(section, orientation, role);
}
