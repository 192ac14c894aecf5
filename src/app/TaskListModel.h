#pragma once
// The table model of "任务列表": one row a task, its state and its runs. The tasks change on the
// queue's threads; the window calls Refresh (on the UI thread) after they said so.

#include "tasks/TaskList.h"

#include <QAbstractTableModel>

#include <vector>

namespace gleaner {

class TaskListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn, StateColumn, LastRunColumn, NextRunColumn, RowsColumn, ColumnCount };

    explicit TaskListModel(TaskList& tasks, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    Task* TaskAt(int row) const;
    int RowOf(const Task* task) const;
    /// Brings the rows up to the list: a reset when tasks came or went, else every row repainted.
    void Refresh();

    /// The state shown: "无规则" for an idle task without a rules file, else the state's text.
    static QString StateText(const Task& task, bool hasRules);

private:
    TaskList& tasks_;
    std::vector<Task*> shown_;
    std::vector<bool> hasRules_; // looked up on Refresh, not on every paint
};

} // namespace gleaner
