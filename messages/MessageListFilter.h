#pragma once

#include <QAbstractProxyModel>

#include <vector>

class MessageListModel;

// The list as the user has arranged it: sorted by a column, and narrowed to
// the lines whose From, Subject or Rule contain the search text (letter case
// ignored, by case folding). Sorting and searching use the model's keys,
// worked out once per listing, so that tens of thousands of lines build no
// value per comparison.
//
// Every change of the arrangement is one reset of this model, never a
// signal per range of rows: a view, and a screen reader reading it, rebuild
// once. The sorted order is kept, so a search only picks from it, and a
// search that only grows looks again at the lines it found before, not at
// every line.
class MessageListFilter : public QAbstractProxyModel
{
    Q_OBJECT
public:
    explicit MessageListFilter(MessageListModel &model, QObject *parent = nullptr);

    void setSearchText(const QString &text);
    // Source rows of the lines shown, in the order shown.
    const QList<int> &shownRows() const { return m_shown; }

    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

signals:
    // Around a change of sort order or search (not a new listing): the
    // window keeps its current line through it.
    void arrangementAboutToChange();
    void arrangementChanged();

private:
    void sortSourceRows();
    // The lines shown, picked in sorted order from those given.
    void pickShown(const std::vector<int> &candidates);
    bool lessThan(int left, int right) const;
    bool matches(int sourceRow) const;
    void forwardDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles);

    MessageListModel &m_model;
    QString m_foldedSearch;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    std::vector<int> m_sorted;        // every source row, in sort order
    QList<int> m_shown;               // proxy row -> source row
    std::vector<int> m_proxyRowOf;    // source row -> proxy row, -1 when not shown
};
