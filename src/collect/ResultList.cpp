/*
 * Stores result rows as packed byte blocks behind one mutex, so worker threads can append and edit
 * while readers take snapshots. Every public method holds mutex_ for its whole work, and the
 * changing ones call Notify after the lock is released. Edits other than appends widen a
 * first/last changed range and bump edits_; TakeChanges hands that range out to the listener and
 * resets it. Readers get either copied Text or string_views that VisitRowsFrom keeps valid only
 * while it holds the lock.
 */
#include "collect/ResultList.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace gleaner {

namespace {
constexpr std::size_t kHeaderBytes = ResultList::ColumnCount * sizeof(std::uint32_t);
}

// Lays out the header of 16 uint32 end offsets, then the cells; e.g. cells "7", "ab" and 14 empty
// ones give 64 + 3 = 67 bytes with ends 1, 3, 3, …, 3.
ResultList::Row ResultList::MakeRow(const std::array<std::string_view, ColumnCount>& cells) {
    std::size_t total = kHeaderBytes;
    for (const std::string_view cell : cells)
        total += cell.size();
    Row row;
    row.resize(total);
    std::uint32_t end = 0;
    char* data = row.data() + kHeaderBytes;
    for (int c = 0; c < ColumnCount; ++c) {
        if (!cells[c].empty()) // an empty view may hold a null pointer, which memcpy must never get
            std::memcpy(data + end, cells[c].data(), cells[c].size());
        end += static_cast<std::uint32_t>(cells[c].size());
        // Written byte-wise through memcpy, which stays valid whatever the buffer's alignment.
        std::memcpy(row.data() + c * sizeof(std::uint32_t), &end, sizeof end);
    }
    return row;
}

ResultList::RowView ResultList::Cells(const Row& row) {
    RowView view;
    const char* data = row.data() + kHeaderBytes;
    std::uint32_t begin = 0;
    for (int c = 0; c < ColumnCount; ++c) {
        std::uint32_t end;
        std::memcpy(&end, row.data() + c * sizeof(std::uint32_t), sizeof end);
        // Each cell runs from the previous end to its own, so column 0 starts at offset 0 of the
        // data.
        view[c] = std::string_view(data + begin, end - begin);
        begin = end;
    }
    return view;
}

void ResultList::MarkChanged(int row) {
    ++edits_;
    // The range only widens until TakeChanges resets it; e.g. rows 5 then 2 give 2 .. 5.
    if (firstChanged_ < 0 || row < firstChanged_)
        firstChanged_ = row;
    if (row > lastChanged_)
        lastChanged_ = row;
}

void ResultList::Notify() {
    std::function<void()> listener;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The copy is called outside the lock, so a listener may call back into the list, such as
        // TakeChanges, without deadlock.
        listener = listener_;
    }
    if (listener)
        listener();
}

int ResultList::AppendResultRow() { return AppendResultRow(std::vector<Text>()); }

int ResultList::AppendResultRow(const std::vector<Text>& groups) {
    int index;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        index = static_cast<int>(rows_.size());
        // The shown number is 1-based; e.g. index 2 gets "3".
        const Text number = NumberText(index + 1);
        RowView cells{};
        cells[0] = number;
        for (int c = 1; c < ColumnCount && c - 1 < static_cast<int>(groups.size()); ++c)
            cells[c] = groups[c - 1];
        // Appends neither call MarkChanged nor count as edits; readers see them through the grown
        // row count.
        rows_.push_back(MakeRow(cells));
    }
    Notify();
    return index;
}

void ResultList::Clear() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::deque<Row>().swap(rows_); // gives the memory back, not only the rows
        firstChanged_ = lastChanged_ = -1;
        cleared_ = true;
        ++edits_;
    }
    Notify();
}

void ResultList::SetCell(int row, int column, const Text& text) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 || column >= ColumnCount)
            return;
        RowView cells = Cells(rows_[row]);
        cells[column] = text;
        Row replaced = MakeRow(cells); // built before the old block goes, the views point into it
        rows_[row] = std::move(replaced);
        MarkChanged(row);
    }
    Notify();
}

void ResultList::SetCells(int row, const std::vector<Text>& groups) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (row < 0 || row >= static_cast<int>(rows_.size()))
            return;
        RowView cells = Cells(rows_[row]);
        // Column 0, the row number, is kept; groups past the fifteenth are dropped.
        for (int c = 1; c < ColumnCount; ++c)
            cells[c] = c - 1 < static_cast<int>(groups.size()) ? std::string_view(groups[c - 1]) : std::string_view();
        Row replaced = MakeRow(cells);
        rows_[row] = std::move(replaced);
        MarkChanged(row);
    }
    Notify();
}

int ResultList::RowCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(rows_.size());
}

Text ResultList::Cell(int row, int column) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 || column >= ColumnCount)
        return {};
    // Copied while locked, because the view would dangle once another thread replaces the row.
    return Text(Cells(rows_[row])[column]);
}

void ResultList::VisitRows(const std::function<void(const RowView& cells)>& visit) const {
    VisitRowsFrom(0, visit);
}

void ResultList::VisitRowsFrom(int first, const std::function<void(const RowView& cells)>& visit,
                               std::uint64_t* edits) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (edits)
        *edits = edits_;
    // A negative first counts as 0.
    for (std::size_t r = static_cast<std::size_t>(std::max(first, 0)); r < rows_.size(); ++r)
        visit(Cells(rows_[r]));
}

std::uint64_t ResultList::NextIdentity() {
    // Starting at 1, no list gets identity 0; the atomic keeps concurrent constructions distinct.
    static std::atomic<std::uint64_t> next{1};
    return next++;
}

std::uint64_t ResultList::EditCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return edits_;
}

Text ResultList::ColumnTitle(int column) {
    if (column == 0)
        return "ID";
    if (column > 0 && column < ColumnCount)
        return NumberText(column);
    return {};
}

void ResultList::SetChangeListener(std::function<void()> listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    listener_ = std::move(listener);
}

ResultList::Changes ResultList::TakeChanges() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Hands out the range and cleared flag and resets them, so each change is reported to exactly
    // one call.
    Changes c{static_cast<int>(rows_.size()), firstChanged_, lastChanged_, cleared_};
    firstChanged_ = lastChanged_ = -1;
    cleared_ = false;
    return c;
}

} // namespace gleaner
