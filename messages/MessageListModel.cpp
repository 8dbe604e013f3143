/*
 * A table model over the record store that shows only its first m_rows records. A check set here
 * goes through HandDecisions::markByHand into the store and into the running checked count, and is
 * announced once through dataChanged and checkedByHand. Sort keys (dates as seconds, sizes as
 * bytes, case-folded texts) are built lazily per column on first use and thrown away by
 * showRows(), which also recounts the checks.
 */
#include "messages/MessageListModel.h"

#include "messages/HandDecisions.h"
#include "messages/RecordStore.h"

#include <QDateTime>
#include <QLocale>

#include <limits>

namespace {
// "Mon, 7 Dec 2026 10:00:00 +0000 (UTC)": a comment after the zone is common.
QDateTime readDate(const QString &text)
{
    // The text from the first parenthesis on is cut off before parsing; a parenthesis at the very
    // start is left in place.
    QString date = text.trimmed();
    if (const qsizetype comment = date.indexOf(u'('); comment > 0)
        date.truncate(comment);
    return QDateTime::fromString(date.trimmed(), Qt::RFC2822Date);
}
// Narrow enough for its column: "812 B", "47 K", "3.4 M".
QString shortSize(qint64 bytes)
{
    // Example: 812 gives "812 B"; 48000 gives "47 K", because (48000 + 512) / 1024 rounds to the
    // nearest kilobyte; 3565158 gives "3.4 M", one decimal in the user's locale.
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 K").arg((bytes + 512) / 1024);
    return QStringLiteral("%1 M").arg(QLocale().toString(bytes / (1024.0 * 1024.0), 'f', 1));
}
} // namespace

MessageListModel::MessageListModel(RecordStore &records, QObject *parent) : QAbstractTableModel(parent), m_records(records) {}

void MessageListModel::showRows(qsizetype rows)
{
    beginResetModel();
    // Clamped to the store's record count, so no row can point past the records.
    m_rows = int(qBound<qsizetype>(0, rows, m_records.count()));
    // Keys of the last listing no longer fit these rows; emptying them makes dateKey() and
    // foldedText() rebuild them on next use.
    m_dateKeys.clear();
    for (std::vector<QString> &folded : m_folded)
        folded.clear();
    m_checked = 0;
    for (int row = 0; row < m_rows; ++row)
        m_checked += m_records.read(row).isMarked();
    endResetModel();
}

void MessageListModel::setChecked(const QList<int> &rows, bool checked)
{
    // first starts past the last row and last before the first, so they stay crossed when nothing
    // changed and no signal goes out.
    int first = m_rows, last = -1;
    QList<int> changed;
    for (const int row : rows) {
        // Rows out of range, or already in the wanted state, are skipped, so the count moves only
        // by real changes.
        if (row < 0 || row >= m_rows || m_records.read(row).isMarked() == checked)
            continue;
        markByHand(row, checked);
        changed.append(row);
        first = qMin(first, row);
        last = qMax(last, row);
    }
    if (last < first)
        return;
    // One signal spans the lowest to the highest changed row, unchanged rows between them
    // included.
    emit dataChanged(index(first, 0), index(last, ColumnCount - 1), {Qt::CheckStateRole, Qt::DisplayRole});
    emit checkedByHand(changed, checked);
}

void MessageListModel::markByHand(int row, bool checked)
{
    MessageRecord record = m_records.read(row);
    HandDecisions::markByHand(record, checked);
    m_records.rewrite(row, record);
    m_checked += checked ? 1 : -1;
    // Folded rule texts that are already built are patched for this row, so a search by rule sees
    // the hand's wording at once.
    if (std::vector<QString> &rules = m_folded[Rule]; !rules.empty())
        rules[size_t(row)] = record.rule.toCaseFolded();
}

qint64 MessageListModel::dateKey(int row) const
{
    // Built for every shown row on the first call after showRows(), so an unreadable date is kept
    // at the smallest qint64 and sorts before every readable date when ascending.
    if (m_dateKeys.empty()) {
        m_dateKeys.resize(size_t(m_rows));
        for (int k = 0; k < m_rows; ++k) {
            const QDateTime date = readDate(m_records.read(k).date);
            m_dateKeys[size_t(k)] = date.isValid() ? date.toSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        }
    }
    return m_dateKeys.at(size_t(row));
}

// A size that is not a number reads as 0.
qint64 MessageListModel::sizeKey(int row) const { return m_records.read(row).size.toLongLong(); }

const QString &MessageListModel::foldedText(int row, int column) const
{
    // column indexes m_folded directly, so it must be below ColumnCount; any column other than
    // From, Subject and Rule folds the account label.
    std::vector<QString> &folded = m_folded[column];
    if (folded.empty()) {
        folded.reserve(size_t(m_rows));
        for (int k = 0; k < m_rows; ++k) {
            const MessageRecord &r = m_records.read(k);
            folded.push_back((column == From ? r.from : column == Subject ? r.subject : column == Rule ? r.rule : mailboxLabel(r.mailbox)).toCaseFolded());
        }
    }
    return folded.at(size_t(row));
}

int MessageListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_rows; }

int MessageListModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QString MessageListModel::text(int row, int column) const
{
    const MessageRecord &r = m_records.read(row);
    switch (column) {
    case From: return r.from;
    case Subject: return r.subject;
    case Date: {
        const QDateTime date = readDate(r.date);
        // Readable dates show in local time as year-month-day hours:minutes; others show as the
        // header gave them.
        return date.isValid() ? date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : r.date;
    }
    case Size: return shortSize(r.size.toLongLong());
    case Rule: return r.rule;
    case Account: return mailboxLabel(r.mailbox);
    default: return QString();
    }
}

QVariant MessageListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows)
        return {};
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
        return text(row, index.column());
    case Qt::ToolTipRole: {
        // The whole value, as the header gave it.
        const MessageRecord &r = m_records.read(row);
        switch (index.column()) {
        case Date: return r.date;
        // The tooltip gives the exact byte count that the column rounds.
        case Size: return QStringLiteral("%1 bytes").arg(r.size);
        default: return text(row, index.column());
        }
    }
    case Qt::CheckStateRole:
        if (index.column() == From)
            return m_records.read(row).isMarked() ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == Size)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

bool MessageListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Only the From check box can be edited; everything else is refused.
    if (!index.isValid() || index.row() >= m_rows || index.column() != From || role != Qt::CheckStateRole)
        return false;
    // Goes through setChecked(), so a click updates the count and signals like a bulk check; a
    // value that already matches changes nothing but still returns true.
    setChecked({index.row()}, value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags MessageListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    return index.column() == From ? flags | Qt::ItemIsUserCheckable : flags;
}

QVariant MessageListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The names follow the Column order, so the enum and this array must change together.
    static const char *const names[] = {"From", "Subject", "Date", "Size", "Rule", "Account"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(names[section]) : QVariant();
}
