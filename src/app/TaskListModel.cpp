/*
 * Shows the tasks of a TaskList as table rows. Refresh takes a snapshot of the task pointers
 * (shown_) and, for each one, whether its folder has a rules file. data reads each painted cell
 * from the task's current state and record, but uses the row's rules flag from that snapshot.
 * TaskAt and RowOf turn rows into tasks and back through the same snapshot.
 */
#include "app/TaskListModel.h"

namespace gleaner {
namespace {

QString Q(const Text& text) { return QString::fromStdU16String(ToUtf16(text)); }

} // namespace

TaskListModel::TaskListModel(TaskList& tasks, QObject* parent) : QAbstractTableModel(parent), tasks_(tasks) {
    Refresh();
}

int TaskListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int TaskListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QString TaskListModel::StateText(const Task& task, bool hasRules) {
    const TaskState state = task.State();
    // Only an idle or failed task is shown as "无规则"; a running or queued task shows its own state
    // even without a rules file.
    if (!hasRules && (state == TaskState::Idle || state == TaskState::Failed))
        return QStringLiteral("无规则");
    return Q(TaskStateText(state));
}

QVariant TaskListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const Task& task = *shown_[index.row()];
    switch (index.column()) {
    case NameColumn:
        return role == Qt::ToolTipRole ? QString::fromStdString(task.Folder()) : QString::fromStdString(task.Name());
    case StateColumn:
        return role == Qt::ToolTipRole ? Q(task.Status()) : StateText(task, hasRules_[index.row()]);
    case LastRunColumn: {
        const TaskRecord record = task.Record();
        if (record.lastRun.empty())
            return QString();
        // "MM-dd hh:mm（N条）": the year and the seconds only in the tip.
        const QString when = Q(record.lastRun);
        if (role == Qt::ToolTipRole)
            return when + QStringLiteral(" ") + Q(record.lastOutcome);
        // With lastRun laid out as yyyy-MM-dd hh:mm:ss, mid(5, 11) skips "yyyy-" and keeps "MM-dd
        // hh:mm". The record's row count follows in the brackets.
        return when.mid(5, 11) + QStringLiteral("（%1条）").arg(record.lastRows);
    }
    case NextRunColumn: {
        const TaskRecord record = task.Record();
        // The tip shows nextRun whole, while the cell drops its first five characters. Without
        // monitoring, the cell and the tip are both empty.
        return record.monitoring ? Q(record.nextRun).mid(role == Qt::ToolTipRole ? 0 : 5) : QString();
    }
    case RowsColumn:
        return QString::number(task.Record().totalRows);
    }
    return {};
}

QVariant TaskListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char16_t* const titles[ColumnCount] = {u"任务", u"状态", u"上次采集", u"下次采集", u"已采集"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf16(titles[section]) : QVariant();
}

Task* TaskListModel::TaskAt(int row) const {
    // A row outside the snapshot gives nullptr, not an out-of-range read.
    return row >= 0 && row < rowCount() ? shown_[static_cast<std::size_t>(row)] : nullptr;
}

int TaskListModel::RowOf(const Task* task) const {
    for (std::size_t i = 0; i < shown_.size(); ++i)
        if (shown_[i] == task)
            return static_cast<int>(i);
    return -1;
}

void TaskListModel::Refresh() {
    std::vector<bool> hasRules;
    for (Task* task : tasks_.Tasks())
        hasRules.push_back(HasRulesFile(task->Folder()));
    // The pointer vectors are compared in order. Any task added, removed or moved forces a reset;
    // the same tasks in the same order only repaint.
    if (tasks_.Tasks() != shown_) {
        // shown_ and hasRules_ are replaced only between begin and end, so views never index the
        // old snapshot with the new size.
        beginResetModel();
        shown_ = tasks_.Tasks();
        hasRules_ = std::move(hasRules);
        endResetModel();
        return;
    }
    hasRules_ = std::move(hasRules);
    // With no rows, index(rowCount() - 1, ...) would be index(-1, ...), so dataChanged is sent
    // only when there is a row.
    if (!shown_.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

} // namespace gleaner
