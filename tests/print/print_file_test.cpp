// Tests of the print-file writer: record layout, page breaks, justification codes, locking.
#include "print/print_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "config/run_context.h"
#include "platform/files.h"
#include "platform/system_calls.h"
#include "support/test_support.h"

namespace korvidan {
namespace {

using test::ReadFileBytes;
using test::ScratchDir;
using test::WriteFileBytes;

class PrintFileTest : public testing::Test {
  protected:
    // Both globals are reset before tempDir is set, because ResetRunContext would otherwise wipe
    // the scratch path and the print file would land somewhere else.
    void SetUp() override {
        ResetRunContext();
        ResetPrintFile();
        RunContext.tempDir = dir.path();
    }
    // The print state and the run context are reset again here, so counters, the open file and any
    // recorded write error never carry over into the next test.
    void TearDown() override {
        ResetPrintFile();
        ResetRunContext();
    }
    // Reads back the whole print file from the scratch directory; tests call it only after
    // ClosePrintFile.
    std::string Written() const { return ReadFileBytes(dir / "qorprint.tmp"); }

    ScratchDir dir;
};

// Each record ends in CRLF. DEVICE and JUS are glued to their text, PAGE is followed by a
// PrintNumber-formatted length, and a control record gets a leading "*". PrintJustify also
// rewrites its argument in place, turning " r" into "D".
TEST_F(PrintFileTest, WritesEveryKindOfRecord) {
    OpenPrintFile("PANTALLA");
    PrintNewPage(66);
    PrintControl("@e");
    std::string code = " r";
    PrintJustify(code);
    PrintText(1, "IMPOST ............: ", 0);
    // Commas inside the text are written as they are. A negative column takes the minus sign where
    // a positive one has its leading blank.
    PrintText(-5, "a,b", 2);
    ClosePrintFile();
    EXPECT_EQ(code, "D");
    EXPECT_EQ(Written(),
              "DEVICEPANTALLA\r\n"
              "PAGE 66 \r\n"
              "*@e\r\n"
              "JUSD\r\n"
              " 1 ,IMPOST ............: , 0 \r\n"
              "-5 ,a,b, 2 \r\n");
}

TEST_F(PrintFileTest, ControlCharactersBecomeBlanks) {
    // The explicit length keeps all 11 bytes. Tab, newline, 0x7F, 0xFF and 0x01 become blanks,
    // while 0xE0 is written unchanged.
    const std::string text = std::string(
        "a\tb\nc\x7F"
        "d\xFF"
        "e\x01\xE0",
        11);
    OpenPrintFile("");
    PrintNewPage(10);
    PrintText(3, text, 1);
    ClosePrintFile();
    EXPECT_EQ(Written(), "DEVICE\r\nPAGE 10 \r\n 3 ,a b c d e \xE0, 1 \r\n");
    // The caller's string is left as it was; only the written copy is blanked.
    EXPECT_EQ(text.size(), 11u);
}

TEST_F(PrintFileTest, EveryRecordStaysOnOneLine) {
    // CR and LF are blanked in device, control and justify records as well as in text, so "@\r\ne"
    // is written as "@  e".
    OpenPrintFile("PR\nN");
    PrintControl("@\r\ne");
    std::string code = "N2\\Z\r\n9\\";
    PrintJustify(code);
    ClosePrintFile();
    EXPECT_EQ(Written(), "DEVICEPR N\r\n*@  e\r\nJUSN 2 \\Z  9\\\r\n");
}

// The line count adds each advance: a gives 2, b leaves 2, c brings it to 3 and the page is full.
// Before d, a PAGE record is repeated and the count restarts at 0, so d's advance of -1 leaves -1.
TEST_F(PrintFileTest, PageBreaksWhenThePageIsFull) {
    OpenPrintFile("PRN");
    PrintNewPage(3);
    PrintText(1, "a", 2);
    PrintText(1, "b", 0);  // several texts on one line
    PrintText(1, "c", 1);  // fills the page exactly
    EXPECT_EQ(PrintLineCount(), 3);
    PrintText(1, "d", -1);  // a negative advance moves back
    EXPECT_EQ(PrintLineCount(), -1);
    ClosePrintFile();
    EXPECT_EQ(Written(),
              "DEVICEPRN\r\nPAGE 3 \r\n 1 ,a, 2 \r\n 1 ,b, 0 \r\n 1 ,c, 1 \r\n"
              "PAGE 3 \r\n 1 ,d,-1 \r\n");
}

// With no PAGE record the page length is 0. Every text therefore finds the count at or past the
// length and writes "PAGE 0" first.
TEST_F(PrintFileTest, WithoutAPageRecordEveryTextStartsAPage) {
    OpenPrintFile("PRN");
    PrintText(1, "a", 1);
    PrintText(1, "b", 0);
    ClosePrintFile();
    EXPECT_EQ(Written(), "DEVICEPRN\r\nPAGE 0 \r\n 1 ,a, 1 \r\nPAGE 0 \r\n 1 ,b, 0 \r\n");
}

TEST_F(PrintFileTest, ReopeningEmptiesTheFileButKeepsTheCounters) {
    // The 1000 leftover bytes must be gone after the reopen. The count of 5 is still below 66, so
    // the second report writes no PAGE record, and u's advance of 0 keeps the count at 5.
    WriteFileBytes(dir / "qorprint.tmp", std::string(1000, 'x'));
    OpenPrintFile("A");
    PrintNewPage(66);
    PrintText(1, "t", 5);
    ClosePrintFile();
    OpenPrintFile("B");
    PrintText(1, "u", 0);
    ClosePrintFile();
    EXPECT_EQ(Written(), "DEVICEB\r\n 1 ,u, 0 \r\n");
    EXPECT_EQ(PrintPageLength(), 66);
    EXPECT_EQ(PrintLineCount(), 5);
}

TEST_F(PrintFileTest, FileHeldByAnotherWriterIsLeftAlone) {
    WriteFileBytes(dir / "qorprint.tmp", "DEVICEOTHER\r\n");
    File other;
    // Another exclusive writer holds the file, so OpenPrintFile cannot take it. Nothing is
    // written, yet the line count still moves.
    ASSERT_TRUE(other.Open(dir / "qorprint.tmp", FileWrite | FileExclusive));
    OpenPrintFile("PRN");
    PrintNewPage(66);
    PrintText(1, "lost", 1);
    ClosePrintFile();
    other.Close();
    EXPECT_EQ(Written(), "DEVICEOTHER\r\n");
    EXPECT_EQ(PrintLineCount(), 1);  // the report still runs to its end
}

TEST_F(PrintFileTest, OpenFileIsNotSharedWithOtherWriters) {
    OpenPrintFile("PRN");
    File other;
    // While the print file is open it is held exclusively; closing it releases the hold.
    EXPECT_FALSE(other.Open(dir / "qorprint.tmp", FileWrite | FileExclusive));
    ClosePrintFile();
    EXPECT_TRUE(other.Open(dir / "qorprint.tmp", FileWrite | FileExclusive));
}

TEST_F(PrintFileTest, UnopenableFileMakesEveryStepDoNothing) {
    // The scratch directory has no "missing" subdirectory, so the open fails and no later step
    // writes. The directory is not created, and PrintJustify still normalises "c" to "C".
    RunContext.tempDir = dir / "missing/";
    OpenPrintFile("PRN");
    PrintNewPage(66);
    PrintText(1, "x", 1);
    std::string code = "c";
    PrintJustify(code);
    PrintControl("@e");
    ClosePrintFile();
    EXPECT_EQ(code, "C");
    EXPECT_FALSE(test::FileExists(dir / "missing"));
}

// A disk that fills up: the writes of the print file after the first record fail in
// one way or another, or the close does.
int WritesSeen = 0;

// Each case swaps in its own write and close through SystemCalls. WritesSeen counts every write
// call, and the first call carries the DEVICE record.
TEST_F(PrintFileTest, EveryFailedWriteIsReported) {
    using Write = ssize_t (*)(int, const void*, size_t);
    struct Case {
        const char* what;
        Write write;
        int (*close)(int);
        int expected;
    };
    const Case cases[] = {
        {"no space",
         [](int fd, const void* b, size_t n) -> ssize_t {
             if (++WritesSeen == 1) return ::write(fd, b, n);
             errno = ENOSPC;
             return -1;
         },
         ::close, ENOSPC},
        {"part written, then no space",
         [](int fd, const void* b, size_t n) -> ssize_t {
             // The second write stores only half its bytes, so the writer must write again for the
             // rest; that retry then fails with ENOSPC.
             if (++WritesSeen == 1 || WritesSeen == 2)
                 return ::write(fd, b, n > 1 && WritesSeen == 2 ? n / 2 : n);
             errno = ENOSPC;
             return -1;
         },
         ::close, ENOSPC},
        {"nothing written, no error",
         [](int fd, const void* b, size_t n) -> ssize_t {
             // A write that returns 0 without setting errno is reported as -1.
             return ++WritesSeen == 1 ? ::write(fd, b, n) : 0;
         },
         ::close, -1},
        {"close fails", ::write,
         [](int fd) {
             ::close(fd);
             errno = EIO;
             return -1;
         },
         EIO},
    };
    for (const Case& c : cases) {
        WritesSeen = 0;
        SystemCalls.Write = c.write;
        SystemCalls.Close = c.close;
        OpenPrintFile("PRN");
        PrintNewPage(66);
        PrintText(1, "x", 1);
        // Counted after "x" has failed. The check below proves that neither "y" nor the close
        // calls write again once a failure is recorded; the EIO case is skipped because its writes
        // all succeed.
        const int writesAtFailure = WritesSeen;
        PrintText(1, "y", 1);
        ClosePrintFile();
        ResetSystemCalls();
        EXPECT_EQ(PrintFileWriteError(), c.expected) << c.what;
        if (c.expected != EIO) {
            EXPECT_EQ(WritesSeen, writesAtFailure) << c.what << ": written on after a failure";
        }
        // Clears the recorded error and the counters before the next case.
        ResetPrintFile();
    }
    OpenPrintFile("PRN");
    ClosePrintFile();
    EXPECT_EQ(PrintFileWriteError(), 0) << "a new print file starts without a fault";
}

TEST(PrintFileFormat, Numbers) {
    // A number that is not negative gets a blank on each side; a negative one carries its minus
    // sign in place of the leading blank.
    EXPECT_EQ(PrintNumber(0), " 0 ");
    EXPECT_EQ(PrintNumber(66), " 66 ");
    EXPECT_EQ(PrintNumber(-3), "-3 ");
    EXPECT_EQ(PrintNumber(-32768), "-32768 ");
}

TEST(PrintFileFormat, JustificationCodes) {
    // Blanks are trimmed and only the first letter counts: C stays C, R becomes D, A and B become
    // A, and anything else, including empty, becomes E. N takes the number that follows, dropping
    // the sign and the fraction (2.7 gives 2, -3 gives 3, none gives 0) and formatting it like
    // PrintNumber. It then keeps only the first backslash picture, cut at its closing backslash if
    // it has one.
    const std::pair<std::string, std::string> cases[] = {
        {"C", "C"},
        {" c ", "C"},
        {"D", "D"},
        {"r", "D"},
        {"Right", "D"},
        {"a", "A"},
        {"B", "A"},
        {"", "E"},
        {"   ", "E"},
        {"x", "E"},
        {"\xE0", "E"},
        {"N2.7", "N 2 "},
        {"n-3", "N 3 "},
        {"N", "N 0 "},
        {"N2\\ZZ9\\", "N 2 \\ZZ9\\"},
        {"N2\\ZZ9", "N 2 \\ZZ9"},
        {"N 4 \\Z9.99\\ rest\\", "N 4 \\Z9.99\\"},
        {"  N12 x\\a\\  ", "N 12 \\a\\"},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(NormaliseJustifyCode(code), expected) << code;
    // A number beyond the range of a double is written with all the digits of the largest one.
    const std::string huge = NormaliseJustifyCode("N-1e400");
    // -1e400 is clamped to the largest double, which has 309 integer digits. "N", a blank, those
    // digits and a trailing blank make 312 characters.
    EXPECT_EQ(huge.substr(0, 12), "N 1797693134");
    EXPECT_EQ(huge.size(), 2u + 309u + 1u);
}

TEST_F(PrintFileTest, PrintFilePathFollowsTempDir) {
    // The path is tempDir followed by qorprint.tmp.
    EXPECT_EQ(PrintFilePath(), dir / "qorprint.tmp");
}

}  // namespace
}  // namespace korvidan
