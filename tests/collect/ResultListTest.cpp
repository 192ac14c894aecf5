/*
 * Tests for ResultList, a table whose column 0 holds a row number counted from 1 and filled in on
 * each append, while the other columns take the values given. Cells are read and written by row
 * and column; an out-of-range index reads as empty and is ignored on write. TakeChanges reports
 * what happened since its last call: whether the list was cleared, the row count and the first
 * changed row, or -1 if none. The last test appends from four threads at once and checks the
 * numbering.
 */
#include "collect/ResultList.h"

#include <gtest/gtest.h>

#include <thread>

using namespace gleaner;

TEST(ResultList, RowNumbersCountOnFromTheRowsPresent) {
    ResultList list;
    for (int i = 0; i < 57; ++i)
        list.AppendResultRow();
    // After 57 empty rows, the new row's index is 57 and its number is 58; the values fill columns
    // 1 and 2.
    const int row = list.AppendResultRow({"a", "b"});
    EXPECT_EQ(row, 57);
    EXPECT_EQ(list.Cell(row, 0), "58");
    EXPECT_EQ(list.Cell(row, 1), "a");
    EXPECT_EQ(list.Cell(row, 2), "b");
    EXPECT_EQ(list.Cell(row, 3), "");
    EXPECT_EQ(list.RowCount(), 58);
}

TEST(ResultList, ClearStartsTheNumbersAgain) {
    ResultList list;
    for (int i = 0; i < 5; ++i)
        list.AppendResultRow({"old"});
    list.SetCell(2, 1, "changed");
    // Pending changes are taken before the clearing, so the later report reflects only the
    // clearing and the new row.
    list.TakeChanges();
    list.Clear();
    EXPECT_EQ(list.RowCount(), 0);
    EXPECT_EQ(list.Cell(0, 1), "");
    // The index no longer exists after the clearing, so this write is dropped.
    list.SetCell(0, 1, "ignored"); // a run's row index from before the clearing
    EXPECT_EQ(list.AppendResultRow({"new"}), 0);
    EXPECT_EQ(list.Cell(0, 0), "1");
    const ResultList::Changes changes = list.TakeChanges();
    EXPECT_TRUE(changes.cleared);
    EXPECT_EQ(changes.rowCount, 1);
    // A row appended after the clearing shows up through cleared and rowCount, not firstChanged.
    EXPECT_EQ(changes.firstChanged, -1);
    EXPECT_FALSE(list.TakeChanges().cleared);
}

TEST(ResultList, CellsChangeOneByOneOrAllGroupsAtOnce) {
    ResultList list;
    const int row = list.AppendResultRow({"1", "2", "3"});
    // Column 15 is the last one that can be written; 16 and a row that does not exist are ignored.
    list.SetCell(row, 2, std::string(100000, 'x'));
    list.SetCell(row, 15, "last");
    list.SetCell(row, 16, "ignored");
    list.SetCell(5, 1, "ignored");
    EXPECT_EQ(list.Cell(row, 1), "1");
    EXPECT_EQ(list.Cell(row, 2).size(), 100000u);
    EXPECT_EQ(list.Cell(row, 3), "3");
    EXPECT_EQ(list.Cell(row, 15), "last");
    EXPECT_EQ(list.Cell(row, 16), "");
    EXPECT_EQ(list.Cell(-1, 0), "");

    // Every data column is replaced: those not given become empty.
    list.SetCells(row, {"only"});
    EXPECT_EQ(list.Cell(row, 0), "1") << "the RowNumber stays";
    EXPECT_EQ(list.Cell(row, 1), "only");
    for (int c = 2; c < ResultList::ColumnCount; ++c)
        EXPECT_EQ(list.Cell(row, c), "") << c;

    const ResultList::Changes changes = list.TakeChanges();
    EXPECT_EQ(changes.rowCount, 1);
    EXPECT_EQ(changes.firstChanged, 0);
    // The first call consumed the changes, so nothing is reported again.
    EXPECT_EQ(list.TakeChanges().firstChanged, -1);
}

TEST(ResultList, CellsKeepZeroBytesAndEmptyNeighbours) {
    ResultList list;
    // The length is passed so the zero byte stays inside the string.
    const std::string withZero("a\0b", 3);
    const int row = list.AppendResultRow({"", withZero, ""});
    EXPECT_EQ(list.Cell(row, 2), withZero);
    EXPECT_EQ(list.Cell(row, 1), "");
    int visited = 0;
    list.VisitRows([&](const ResultList::RowView& cells) {
        ++visited;
        EXPECT_EQ(cells[0], "1");
        EXPECT_EQ(cells[2], withZero);
    });
    EXPECT_EQ(visited, 1);
}

// Four threads of 500 appends give 2000 rows, numbered 1 to 2000 in visiting order, each filled by
// the time it is visited.
TEST(ResultList, AppendsFromSeveralThreadsNumberEveryRowOnce) {
    ResultList list;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&list, t] {
            for (int i = 0; i < 500; ++i)
                list.AppendResultRow({std::to_string(t)});
        });
    for (std::thread& t : threads)
        t.join();
    ASSERT_EQ(list.RowCount(), 2000);
    int expected = 1;
    list.VisitRows([&](const ResultList::RowView& cells) {
        EXPECT_EQ(cells[0], std::to_string(expected++));
        EXPECT_EQ(cells[1].size(), 1u) << "a row is never seen half filled";
    });
}
