// The window stack: the screen-save record layout, nested windows restored cell for
// cell, frames, scrolling, and windows that still close over a damaged or unusable
// work file.
#include "screen/window_stack.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "config/run_context.h"
#include "platform/console.h"
#include "platform/system_calls.h"
#include "screen/colour.h"
#include "support/screen_fixture.h"
#include "support/test_support.h"

namespace korvidan {
namespace {

using test::FileExists;
using test::ReadFileBytes;
using test::WriteFileBytes;

// A screen of every character and attribute, different in every cell.
void FillScreen() {
    // Each cell's character is (row * 31 + column * 7) % 256 and its attribute (row * 5 + column)
    // % 256. For example, row 1, column 1 gets character 38 with attribute 6, and row 2, column 1
    // gets 69 with 11.
    for (int16_t row = 1; row <= 25; ++row) {
        for (int16_t column = 1; column <= 80; ++column) {
            ConsoleWriteCell(row, column, ConsoleCell{static_cast<uint8_t>((row * 31 + column * 7) % 256),
                                                      static_cast<uint8_t>((row * 5 + column) % 256)});
        }
    }
}

// Cells are collected row by row, 2000 in all, so the cell at (row, column) sits at index (row -
// 1) * 80 + column - 1; the tests index the `before` and `original` screens this way.
std::vector<ConsoleCell> Snapshot() {
    std::vector<ConsoleCell> cells;
    for (int16_t row = 1; row <= 25; ++row) {
        for (int16_t column = 1; column <= 80; ++column) cells.push_back(ConsoleReadCell(row, column));
    }
    return cells;
}

bool SameScreen(const std::vector<ConsoleCell>& a, const std::vector<ConsoleCell>& b) {
    // A screen matches only if every cell agrees in both character and attribute; the first cell
    // that differs in either ends the comparison.
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].character != b[i].character || a[i].attribute != b[i].attribute) return false;
    }
    return a.size() == b.size();
}

// Paints the inside of the current window so a restore has something to undo.
void ScribbleInWindow(uint8_t attribute) {
    // Style 2 is the double-line frame. LocateInWindow(1, 2) puts the text one row below the
    // window's top and two columns right of its left edge: for a window at (2, 3) that is screen
    // (3, 5), as the nested test checks.
    DrawWindowFrame(2);
    ConsoleSetAttribute(attribute);
    LocateInWindow(1, 2);
    ConsoleWriteText("scribble");
}

class WindowStackTest : public ::testing::Test {
protected:
    // Each test starts on a fresh 25 by 80 console, and the scratch folder serves as the temp
    // folder, so the work file WinPush.tmp that OpenWindow writes lands at savePath.
    void SetUp() override {
        UseVirtualConsole(25, 80);
        test::ResetScreenLayers();
        RunContext.tempDir = scratch.path();
        savePath = scratch / "WinPush.tmp";
    }
    // Some tests replace SystemCalls.Write, so the real calls are put back after every test.
    void TearDown() override { ResetSystemCalls(); }

    // After the last window closes, the depth and all four bounds must be back at zero.
    void ExpectNoWindow() {
        EXPECT_EQ(WindowStack.depth, 0);
        EXPECT_EQ(WindowStack.top, 0);
        EXPECT_EQ(WindowStack.left, 0);
        EXPECT_EQ(WindowStack.bottom, 0);
        EXPECT_EQ(WindowStack.right, 0);
    }

    test::ScratchDir scratch;
    std::string savePath;
};

TEST_F(WindowStackTest, RecordOfAWindowIsLaidOutByteForByte) {
    FillScreen();
    // The cursor is put at (25, 1) before opening, as in DamagedHeaderIsTreatedAsAbsent, so the
    // saved bytes can be compared with the same fixture.
    ConsoleLocate(25, 1);
    OpenWindow(4, 1, 22, 80);
    EXPECT_EQ(ReadFileBytes(savePath), ReadFileBytes(test::FixturePath("winpush_rows4to22.bin")));
    EXPECT_EQ(WindowStack.depth, 1);
    // The first row, first column and last column are those inside the frame: top 4 gives 5, left
    // 1 gives 2, and right 80 gives 79.
    EXPECT_EQ(WindowFirstRow(), 5);
    EXPECT_EQ(WindowFirstColumn(), 2);
    EXPECT_EQ(WindowLastColumn(), 79);
}

// The rows of the window in front as the console knows them, as "top-bottom".
std::string FrontRows() {
    // ConsoleFrontRows fills both bounds by reference; with no window open the test expects "0-0".
    int16_t top = 0, bottom = 0;
    ConsoleFrontRows(top, bottom);
    return std::to_string(top) + "-" + std::to_string(bottom);
}

TEST_F(WindowStackTest, NestedWindowsRestoreScreenColoursAndCursor) {
    FillScreen();
    const auto original = Snapshot();
    ConsoleLocate(7, 9);
    ConsoleSetAttribute(0x1E);

    OpenWindow(2, 3, 10, 40);
    ScribbleInWindow(0x4F);
    const auto withOuter = Snapshot();
    // The cursor is moved while the outer window is in front, so closing the inner window must
    // bring back (3, 4) rather than (7, 9).
    ConsoleLocate(3, 4);

    OpenWindow(5, 5, 20, 70);
    ScribbleInWindow(0x2A);
    EXPECT_EQ(WindowStack.depth, 2);
    // The first row is one below the top of 5, while FrontRows reports the whole rectangle from 5
    // to 20, frame rows included.
    EXPECT_EQ(WindowFirstRow(), 6);
    EXPECT_EQ(FrontRows(), "5-20");

    CloseWindow();
    EXPECT_TRUE(SameScreen(Snapshot(), withOuter));
    EXPECT_EQ(ConsoleCursorRow(), 3);
    EXPECT_EQ(ConsoleCursorColumn(), 4);
    EXPECT_EQ(WindowStack.depth, 1);
    EXPECT_EQ(WindowFirstRow(), 3);
    EXPECT_EQ(FrontRows(), "2-10");
    EXPECT_EQ(WindowLastColumn(), 39);
    LocateInWindow(1, 2);
    EXPECT_EQ(ConsoleCursorRow(), 3);
    EXPECT_EQ(ConsoleCursorColumn(), 5);
    // The outer window's record is still in the work file, so the file remains after the inner
    // window closes.
    EXPECT_TRUE(FileExists(savePath));

    CloseWindow();
    EXPECT_TRUE(SameScreen(Snapshot(), original));
    EXPECT_EQ(ConsoleCursorRow(), 7);
    EXPECT_EQ(ConsoleCursorColumn(), 9);
    // The attribute is that of the last restored cell, the outer window's bottom-right corner.
    EXPECT_EQ(ConsoleAttribute(), original[(10 - 1) * 80 + (40 - 1)].attribute);
    ExpectNoWindow();
    // The work file is deleted once its last record has been taken back.
    EXPECT_FALSE(FileExists(savePath));
    // With no window open, the usable area is the whole screen, from row 1 to column 80.
    EXPECT_EQ(WindowFirstRow(), 1);
    EXPECT_EQ(WindowLastColumn(), 80);
    EXPECT_EQ(FrontRows(), "0-0");
}

TEST_F(WindowStackTest, RectangleOutsideTheScreenOpensNothing) {
    // The rectangles are refused for a top of 0, a left of 0, a bottom of 26, a right of 81, or a
    // top below the bottom (9 against 4).
    const int16_t cases[][4] = {{0, 1, 10, 10}, {1, 0, 10, 10}, {1, 1, 26, 10}, {1, 1, 10, 81}, {9, 1, 4, 10}};
    OpenWindow(2, 2, 8, 8);
    for (const auto& c : cases) {
        OpenWindow(c[0], c[1], c[2], c[3]);
        // A refused rectangle leaves the window already open in front, with depth 1 and top 2.
        EXPECT_EQ(WindowStack.depth, 1);
        EXPECT_EQ(WindowStack.top, 2);
    }
}

TEST_F(WindowStackTest, CloseWithNoWindowChangesNothing) {
    FillScreen();
    const auto before = Snapshot();
    ConsoleLocate(4, 4);
    // Closing at depth 0 touches neither the screen nor the cursor.
    CloseWindow();
    EXPECT_TRUE(SameScreen(Snapshot(), before));
    EXPECT_EQ(ConsoleCursorRow(), 4);
    ExpectNoWindow();
    WriteFileBytes(savePath, std::string("\x05\x00\x00\x00", 4));  // a file with no record is removed
    CloseWindow();
    EXPECT_FALSE(FileExists(savePath));
}

TEST_F(WindowStackTest, FrameStyles) {
    const struct {
        int16_t style;
        std::string top, middle, bottom;
    } cases[] = {
        {2, "\xC9\xCD\xCD\xBB", "\xBA  \xBA", "\xC8\xCD\xCD\xBC"},
        {1, "\xDA\xC4\xC4\xBF", "\xB3  \xB3", "\xC0\xC4\xC4\xD9"},
        {0, "    ", "    ", "    "},
        {7, std::string(4, '\0'), std::string("\0  \0", 4), std::string(4, '\0')},
    };
    for (const auto& c : cases) {
        FillScreen();
        const auto before = Snapshot();
        // The rectangle is 3 rows by 4 columns, so the middle row has two cells inside the frame.
        OpenWindow(2, 3, 4, 6);
        ConsoleSetAttribute(0x5B);
        DrawWindowFrame(c.style);
        EXPECT_EQ(ConsoleRowText(2, 3, 6), c.top);
        EXPECT_EQ(ConsoleRowText(3, 3, 6), c.middle);
        EXPECT_EQ(ConsoleRowText(4, 3, 6), c.bottom);
        const auto after = Snapshot();
        for (size_t i = 0; i < after.size(); ++i) {
            const int row = static_cast<int>(i / 80) + 1;
            const int column = static_cast<int>(i % 80) + 1;
            const bool inside = row >= 2 && row <= 4 && column >= 3 && column <= 6;
            // Every cell of the rectangle, the inside included, takes the current attribute 0x5B,
            // and cells outside keep theirs. Style 7 shows that an unknown style draws code 0 in
            // each frame cell.
            EXPECT_EQ(after[i].attribute, inside ? 0x5B : before[i].attribute) << row << "," << column;
        }
        // Closing between cases means each style is drawn with the window stack at depth 1.
        CloseWindow();
    }
    const auto before = Snapshot();
    DrawWindowFrame(2);  // no window open: nothing drawn
    EXPECT_TRUE(SameScreen(Snapshot(), before));
}

TEST_F(WindowStackTest, ScrollAreaMovesOnlyTheRectangle) {
    const struct {
        int16_t lines;
        int16_t sourceOffset;  // row r of the rectangle now holds former row r + offset
        int16_t blankRow;
    } cases[] = {{1, 1, 21}, {-1, -1, 5}, {0, -1, 5}, {3, 3, 19}};
    for (const auto& c : cases) {
        FillScreen();
        const auto before = Snapshot();
        ConsoleSetAttribute(0x17);
        ScrollArea(4, 1, 20, 78, c.lines);
        for (int16_t row = 1; row <= 25; ++row) {
            for (int16_t column = 1; column <= 80; ++column) {
                const ConsoleCell cell = ConsoleReadCell(row, column);
                // The call's rectangle (4, 1) to (20, 78) moves screen rows 5 to 21 and columns 2
                // to 79, and only those.
                const bool inside = row >= 5 && row <= 21 && column >= 2 && column <= 79;
                const int16_t source = static_cast<int16_t>(row + c.sourceOffset);
                if (!inside) {
                    EXPECT_EQ(cell.character, before[(row - 1) * 80 + column - 1].character);
                } else if (source >= 5 && source <= 21) {
                    EXPECT_EQ(cell.character, before[(source - 1) * 80 + column - 1].character);
                } else {
                    // Rows that are left empty are filled with blanks in the current attribute,
                    // 0x17.
                    EXPECT_EQ(cell.character, ' ');
                    EXPECT_EQ(cell.attribute, 0x17);
                }
            }
        }
        EXPECT_EQ(ConsoleRowText(c.blankRow, 2, 79), std::string(78, ' ')) << c.lines;
    }
}

TEST_F(WindowStackTest, LeftOverRecordsStayBelowNewWindows) {
    // A file left by a program that ended with a window open.
    FillScreen();
    OpenWindow(1, 1, 3, 3);
    const std::string leftOver = ReadFileBytes(savePath);
    // ResetWindowStack forgets the open window in memory but leaves its record in the work file,
    // as a program ending with a window open would.
    ResetWindowStack();

    const auto before = Snapshot();
    OpenWindow(10, 10, 12, 20);
    ScribbleInWindow(0x70);
    const std::string both = ReadFileBytes(savePath);
    // After the 4-byte header, the file still begins with the old record unchanged, so the new
    // window's record is written after it.
    EXPECT_EQ(both.substr(4, leftOver.size() - 4), leftOver.substr(4));
    CloseWindow();
    EXPECT_TRUE(SameScreen(Snapshot(), before));
    // The file keeps the old record and its header points after it again.
    const std::string after = ReadFileBytes(savePath);
    // The header goes back to its earlier value, and the file is kept because the old record
    // remains.
    EXPECT_EQ(after.substr(0, 4), leftOver.substr(0, 4));
}

TEST_F(WindowStackTest, DamagedHeaderIsTreatedAsAbsent) {
    FillScreen();
    const auto before = Snapshot();
    for (const std::string& header : {std::string("\xFF\xFF\xFF\x7F", 4), std::string("\x00\x00\x00\x80", 4),
                                      std::string("\x02\x00\x00\x00", 4), std::string("\x01\x02", 2)}) {
        WriteFileBytes(savePath, header + "garbage");
        ConsoleLocate(25, 1);
        OpenWindow(4, 1, 22, 80);
        // The record goes to the start of the file, exactly as into a new one.
        EXPECT_EQ(ReadFileBytes(savePath), ReadFileBytes(test::FixturePath("winpush_rows4to22.bin")));
        ScribbleInWindow(0x70);
        CloseWindow();
        EXPECT_TRUE(SameScreen(Snapshot(), before));
        // Only the new record was in the file, so closing removes it.
        EXPECT_FALSE(FileExists(savePath));
    }
}

// Damage done to the work file while a window is open: the window still closes,
// nothing is painted from the damaged record, geometry and cursor come back.
TEST_F(WindowStackTest, DamagedRecordClosesWithoutRestoring) {
    const struct {
        const char* what;
        std::function<void(std::string&)> damage;
    } cases[] = {
        {"header past the end", [](std::string& f) { f.replace(0, 4, std::string("\x00\x10\x00\x00", 4)); }},
        {"header before the records", [](std::string& f) { f.replace(0, 4, std::string("\x07\x00\x00\x00", 4)); }},
        {"length not digits", [](std::string& f) { f[f.size() - 3] = 'x'; }},
        {"length too long", [](std::string& f) { f.replace(f.size() - 5, 5, "99999"); }},
        {"length too short", [](std::string& f) { f.replace(f.size() - 5, 5, "00025"); }},
        {"another window's record", [](std::string& f) { f.replace(4 + 12, 2, "09"); }},
        {"cut short", [](std::string& f) { f.resize(f.size() / 2); }},
        {"file removed", nullptr},
    };
    // Each case opens the same window with the cursor at (6, 6), damages the work file, then moves
    // the cursor to (1, 1), so the restored cursor is seen to come from the saved state.
    for (const auto& c : cases) {
        FillScreen();
        ConsoleLocate(6, 6);
        OpenWindow(3, 3, 8, 30);
        ScribbleInWindow(0x70);
        const auto scribbled = Snapshot();
        std::string file = ReadFileBytes(savePath);
        if (c.damage) {
            c.damage(file);
            WriteFileBytes(savePath, file);
        } else {
            unlink(savePath.c_str());
        }
        ConsoleLocate(1, 1);
        CloseWindow();
        // The scribble is still on screen, because nothing is painted from a damaged record.
        EXPECT_TRUE(SameScreen(Snapshot(), scribbled)) << c.what;
        EXPECT_EQ(ConsoleCursorRow(), 6) << c.what;
        EXPECT_EQ(ConsoleCursorColumn(), 6) << c.what;
        ExpectNoWindow();
        // Any file left by the case is deleted, so the next case starts with none.
        unlink(savePath.c_str());
    }
}

TEST_F(WindowStackTest, UnwritableTempFolderKeepsScreensInMemory) {
    WriteFileBytes(scratch / "plain", "not a folder");
    // The temp folder path runs through an ordinary file, so the work file cannot be created there
    // and both windows must be kept in memory.
    RunContext.tempDir = scratch / "plain/";
    FillScreen();
    const auto original = Snapshot();
    ConsoleLocate(12, 40);
    OpenWindow(1, 1, 25, 80);
    ScribbleInWindow(0x70);
    const auto withOuter = Snapshot();
    OpenWindow(5, 5, 9, 30);
    ScribbleInWindow(0x07);
    EXPECT_EQ(WindowStack.depth, 2);
    CloseWindow();
    EXPECT_TRUE(SameScreen(Snapshot(), withOuter));
    CloseWindow();
    EXPECT_TRUE(SameScreen(Snapshot(), original));
    EXPECT_EQ(ConsoleCursorRow(), 12);
    EXPECT_EQ(ConsoleCursorColumn(), 40);
    ExpectNoWindow();
}

// Returns -1 on every call, so any write made through SystemCalls fails.
ssize_t FailingWrite(int, const void*, size_t) { return -1; }

TEST_F(WindowStackTest, WindowsInFileAndMemoryCloseInTurn) {
    FillScreen();
    const auto original = Snapshot();
    OpenWindow(2, 2, 20, 60);
    ScribbleInWindow(0x70);
    const auto withOuter = Snapshot();
    const std::string outerFile = ReadFileBytes(savePath);

    SystemCalls.Write = FailingWrite;  // the disk is full for the inner window
    // With writes failing, the inner window's screen goes to memory and the work file keeps only
    // the outer record.
    OpenWindow(4, 4, 10, 30);
    ResetSystemCalls();
    EXPECT_EQ(ReadFileBytes(savePath), outerFile);
    ScribbleInWindow(0x1F);

    CloseWindow();
    EXPECT_TRUE(SameScreen(Snapshot(), withOuter));
    // The outer record is still in the file after the in-memory inner window closes.
    EXPECT_TRUE(FileExists(savePath));
    CloseWindow();
    EXPECT_TRUE(SameScreen(Snapshot(), original));
    // Taking back the file-held outer record empties the file, so it is deleted.
    EXPECT_FALSE(FileExists(savePath));
}

}  // namespace
}  // namespace korvidan
