// Tests of the record manager: every operation and status, reading along keys of
// each kind, read-ahead kept honest by writers, and locks between real processes;
// each against both stores (SQLite files, and a real PostgreSQL server).
#include "records/record_manager.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <cstring>
#include <string>
#include <vector>

#include "records/record_layout.h"
#include "records/record_locks.h"
#include "station.h"
#include "support/test_support.h"

namespace korvidan {
namespace {

using test::ScratchDir;

// Selects the store each parameterised test runs against: SetUp points the QORDB environment
// variable at the test server for OnServer and removes it for InSqliteFiles, before the data file
// is created.
enum class Kept { InSqliteFiles, OnServer };

// Records of 16 bytes: a 6-character code (key 0, unique), then a little-endian
// 4-byte number and a 3-letter town sorted without regard to case (key 1, both
// segments, duplicates allowed), then 3 free bytes.
RecordLayout TestLayout() {
    RecordLayout layout;
    layout.recordLength = 16;
    layout.pageSize = 4096;
    KeyDefinition code;
    code.segments = {{1, 6, 0}};
    KeyDefinition numberTown;
    // Segment positions count from 1, matching Record below: the code is at 1 to 6, the number at
    // 7 to 10, the town at 11 to 13, and 14 to 16 are free. The first segment carries
    // SegmentContinues, so both segments form the single key 1.
    numberTown.segments = {{7, 4, SegmentBinary | SegmentDuplicates | SegmentContinues},
                           {11, 3, SegmentAlternate | SegmentDuplicates}};
    numberTown.duplicates = true;
    layout.keys = {code, numberTown};
    layout.hasAlternate = true;
    layout.alternateName = "UPPER   ";
    // Maps 'a' to 'z' onto 'A' to 'Z' (c - 32) and leaves every other code unchanged, so "bcn",
    // "Bcn" and "BCN" compare equal on key 1.
    for (int c = 0; c < 256; ++c)
        layout.alternateTable[c] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return layout;
}

// Builds one 16-byte record, padding or cutting each text part to its width. For example,
// Record("C1", 255, "Bcn") gives "C1    ", the bytes FF 00 00 00, "Bcn", then "...".
std::string Record(const std::string& code, uint32_t number, const std::string& town,
                   const std::string& rest = "...") {
    std::string record = (code + "      ").substr(0, 6);
    // Byte i takes bits 8i to 8i+7, so the number is little-endian whatever the host's byte order.
    for (int i = 0; i < 4; ++i) record.push_back(static_cast<char>((number >> (8 * i)) & 0xFF));
    return record + (town + "   ").substr(0, 3) + (rest + "   ").substr(0, 3);
}

// One open data file and the calls on it.
struct DataFile {
    // The position block handed to every call; all zeros counts as not open, as
    // ImpossibleArgumentsGiveAStatus checks.
    uint8_t block[128] = {};
    std::string record;  // the last record read
    std::string key;     // the key value returned with it

    // Key values longer than 256 bytes do not fit keyBuffer. Data is padded with spaces to at
    // least 64 bytes, so an empty read still has room for a 16-byte record.
    int16_t Call(int16_t operation, std::string data, const std::string& keyValue = "",
                 int16_t keyNumber = 0) {
        char keyBuffer[256] = {};
        std::memcpy(keyBuffer, keyValue.data(), keyValue.size());
        data.resize(std::max<size_t>(data.size(), 64), ' ');
        int32_t length = static_cast<int32_t>(data.size());
        const int16_t status = RecordManagerCall(operation, block, data.data(), length, keyBuffer,
                                                 static_cast<int16_t>(keyValue.size()), keyNumber);
        // length is in and out: the manager writes back how many bytes it returned, and a negative
        // result is treated as 0.
        record = data.substr(0, static_cast<size_t>(std::max(length, 0)));
        // Keeps only the first 13 bytes of the key buffer; the tests compare prefixes of it.
        key.assign(keyBuffer, 13);
        return status;
    }
    int16_t Open(const std::string& path) { return Call(OpOpen, "", path); }
    // Passes the record's own length instead of going through Call, which would pad it to 64
    // bytes. It leaves record and key untouched. The const_cast is needed only because the call
    // takes a writable buffer.
    int16_t Insert(const std::string& data) {
        char keyBuffer[256] = {};
        int32_t length = static_cast<int32_t>(data.size());
        return RecordManagerCall(OpInsert, block, const_cast<char*>(data.data()), length, keyBuffer,
                                 0, 0);
    }
    int16_t Read(int16_t operation, int16_t keyNumber = 0, const std::string& keyValue = "") {
        return Call(operation, "", keyValue, keyNumber);
    }
    // The codes of the records along a key, from first to last.
    std::vector<std::string> Codes(int16_t keyNumber) {
        std::vector<std::string> codes;
        for (int16_t status = Read(OpGetFirst, keyNumber); status == StatusOk;
             status = Read(OpGetNext, keyNumber))
            codes.push_back(record.substr(0, 6));
        return codes;
    }
    // Returns 0 when GetPosition fails, so 0 also means "no position";
    // WritesKeepKeysUniqueAndPositionsStable relies on a real position never being 0.
    uint32_t Position() {
        std::string data(4, '\0');
        int32_t length = 4;
        char keyBuffer[256] = {};
        if (RecordManagerCall(OpGetPosition, block, data.data(), length, keyBuffer, 0, 0) !=
            StatusOk)
            return 0;
        uint32_t position;
        // The 4 bytes are read in host byte order, which is the same order the tests use when
        // writing a position for OpGetDirect.
        std::memcpy(&position, data.data(), 4);
        return position;
    }
};

// OpCreate takes the encoded layout as data and the path in the key buffer, whose key length is
// the path's length. The block is a throwaway, so Create never leaves the file open.
int16_t Create(const std::string& path, const std::string& layoutBytes) {
    std::string data = layoutBytes;
    int32_t length = static_cast<int32_t>(data.size());
    uint8_t block[128] = {};
    std::string key = path;
    key.resize(256, '\0');
    return RecordManagerCall(OpCreate, block, data.data(), length, key.data(),
                             static_cast<int16_t>(path.size()), 0);
}

// Every test gets a newly created and opened CLIENTS.DAT in its own scratch directory, run once
// per store.
class RecordManagerTest : public ::testing::TestWithParam<Kept> {
  protected:
    void SetUp() override {
        // Runs before the environment is set and the file created, and again in TearDown, so each
        // test starts and ends with the manager reset.
        ResetRecordManager();
        if (OnServer())
            env.Set("QORDB", test::TestDataServer());
        else
            env.Unset("QORDB");
        path = dir / "CLIENTS.DAT";
        ASSERT_EQ(Create(path, EncodeRecordLayout(TestLayout())), StatusOk);
        ASSERT_EQ(file.Open(path), StatusOk);
    }
    void TearDown() override { ResetRecordManager(); }
    // The five records are chosen so each key orders them differently. Key 0 runs C1 to C5. Key 1
    // orders by number (1 < 255 < 256), then by town ignoring case. C5 "bcn" and C3 "BCN" are
    // equal on key 1, and "abc" comes before both.
    void InsertSample() {
        for (const std::string& record :
             {Record("C5", 256, "bcn"), Record("C1", 255, "Bcn"), Record("C3", 256, "BCN"),
              Record("C2", 1, "zzz"), Record("C4", 256, "abc")})
            ASSERT_EQ(file.Insert(record), StatusOk);
    }
    static bool OnServer() { return GetParam() == Kept::OnServer; }
    test::ScopedEnv env;
    ScratchDir dir;
    std::string path;
    DataFile file;
};

// Gives each instantiation its name suffix, Sqlite or Server.
std::string StoreName(const ::testing::TestParamInfo<Kept>& info) {
    return info.param == Kept::OnServer ? "Server" : "Sqlite";
}

// Every RecordManagerTest runs twice, once per store.
INSTANTIATE_TEST_SUITE_P(Stores, RecordManagerTest,
                         ::testing::Values(Kept::InSqliteFiles, Kept::OnServer), StoreName);

// What only SQLite files have: bytes on the disk, a lock file beside them.
class SqliteFileTest : public RecordManagerTest {};

// Only the SQLite store: these tests look at bytes on disk and at the lock file.
INSTANTIATE_TEST_SUITE_P(Stores, SqliteFileTest, ::testing::Values(Kept::InSqliteFiles),
                         StoreName);

TEST_P(RecordManagerTest, StatisticsGiveBackTheCreateLayout) {
    const std::string layout = EncodeRecordLayout(TestLayout());
    // 1536 bytes leaves room for the whole layout. An exact match means Statistics returns the
    // Create bytes and sets length to their size.
    EXPECT_EQ(file.Call(OpStatistics, std::string(1536, ' ')), StatusOk);
    EXPECT_EQ(file.record, layout);
    // Byte for byte: the header, one 16-byte description per segment, the marker with the
    // sequence's name, and the sorting value of code c at 16 x (1 + segments) + 10 + c.
    const std::string zeros(10, '\0');
    const std::string expected =
        std::string("\x10\x00\x00\x10\x02\x00", 6) + zeros +
        std::string("\x01\x00\x06\x00\x00\x00", 6) + zeros +
        std::string("\x07\x00\x04\x00\x15\x00", 6) + zeros +
        std::string("\x0B\x00\x03\x00\x21\x00", 6) + zeros + "\xAC" "UPPER   ";
    ASSERT_EQ(file.record.size(), expected.size() + 256);
    EXPECT_EQ(file.record.substr(0, expected.size()), expected);
    // expected is 73 bytes: a 16-byte header, 48 bytes for three segments, the marker and the
    // 8-character name. The table starts right after it, so code c sits at 73 + c. For 'a' (97)
    // that is index 170, which must hold 'A'.
    for (const int c : {0, int{'a'}, int{'z'}, int{'A'}, 255})
        EXPECT_EQ(static_cast<uint8_t>(file.record[16 * (1 + 3) + 10 + c - 1]),
                  c >= 'a' && c <= 'z' ? c - 32 : c);
    // A buffer too short gets what fits.
    std::string shortBuffer(20, ' ');
    int32_t length = 20;
    char key[256] = {};
    EXPECT_EQ(RecordManagerCall(OpStatistics, file.block, shortBuffer.data(), length, key, 0, 0),
              StatusDataBufferShort);
    EXPECT_EQ(length, 20);
    EXPECT_EQ(shortBuffer, layout.substr(0, 20));
    // Create never replaces a file.
    EXPECT_EQ(Create(path, layout), StatusFileExists);
}

TEST_P(RecordManagerTest, CreateRefusesLayoutsThatCannotBeMade) {
    // Starts from the good layout, applies one change and encodes the result, so each case differs
    // from a valid layout in one field only.
    const auto with = [](auto change) {
        RecordLayout layout = TestLayout();
        change(layout);
        return EncodeRecordLayout(layout);
    };
    const std::string good = EncodeRecordLayout(TestLayout());
    std::string noMarker = good;
    // Index 64 is the marker byte right after the header and the three segment descriptions.
    // Overwriting it keeps the table bytes but drops the marker.
    noMarker[16 + 3 * 16] = 'X';
    const struct {
        const char* name;
        std::string bytes;
        int16_t status;
    } cases[] = {
        {"record length 0", with([](RecordLayout& l) { l.recordLength = 0; }), StatusRecordLength},
        {"page size", with([](RecordLayout& l) { l.pageSize = 1000; }), StatusPageSize},
        {"no key", with([](RecordLayout& l) {
             // hasAlternate is cleared too, so the only fault left is the missing key.
             l.keys.clear();
             l.hasAlternate = false;
         }),
         StatusKeyCount},
        {"segment past the record",
         with([](RecordLayout& l) { l.keys[0].segments[0].position = 12; }), StatusKeyPosition},
        {"key longer than 255", with([](RecordLayout& l) {
             // The record is widened to 600 so the 300-byte segment still fits inside it and only
             // the key length is wrong.
             l.recordLength = 600;
             l.keys[0].segments[0].length = 300;
         }),
         StatusKeyLength},
        {"collating table without marker", noMarker, StatusAlternateSequence},
        {"cut short", good.substr(0, 40), StatusDataBufferShort},
    };
    // BAD.DAT is reused for every case; that works only because each refused Create must leave no
    // file behind.
    for (const auto& c : cases) {
        EXPECT_EQ(Create(dir / "BAD.DAT", c.bytes), c.status) << c.name;
        EXPECT_FALSE(test::FileExists(dir / "BAD.DAT")) << c.name;
    }
}

TEST_P(RecordManagerTest, OpenGivesAStatusForWhatIsNoDataFile) {
    // A DOS-style path in another case finds the file; a path nobody made finds nothing.
    DataFile dos;
    // The path has a drive prefix and a lower-case name, yet it must reach the CLIENTS.DAT that
    // SetUp created.
    EXPECT_EQ(dos.Open("C:" + dir.path() + "clients.dat"), StatusOk);
    DataFile missing;
    EXPECT_EQ(missing.Open(dir / "MISSING.DAT"), StatusFileNotFound);
    // The server store has no bytes on disk to damage, so it stops here.
    if (OnServer()) return;  // what follows are files on the disk
    test::WriteFileBytes(dir / "TEXT.DAT", "not a database at all, just some text\r\n");
    test::WriteFileBytes(dir / "EMPTY.DAT", "");
    // A database cut in the middle, and one whose pages were overwritten with garbage.
    ASSERT_EQ(file.Insert(Record("C1", 1, "aaa")), StatusOk);
    ASSERT_EQ(file.Read(OpClose), StatusOk);
    const std::string whole = test::ReadFileBytes(path);
    test::WriteFileBytes(dir / "CUT.DAT", whole.substr(0, whole.size() / 2));
    std::string garbage = whole;
    // From byte 100 on, every byte is overwritten with i * 7. The first 100 bytes, the size of an
    // SQLite database header, are kept, so the file can still pass as a database when opened.
    for (size_t i = 100; i < garbage.size(); ++i) garbage[i] = static_cast<char>(i * 7);
    test::WriteFileBytes(dir / "GARBAGE.DAT", garbage);
    const struct {
        std::string name;
        int16_t status;
    } cases[] = {
        {"TEXT.DAT", StatusNotDataFile},
        {"EMPTY.DAT", StatusNotDataFile},
        {"", StatusNotDataFile},  // the folder itself
    };
    for (const auto& c : cases) {
        DataFile other;
        EXPECT_EQ(other.Open(dir / c.name), c.status) << c.name;
        // A refused open must leave the block not open.
        EXPECT_EQ(other.Read(OpGetFirst), StatusFileNotOpen) << c.name;
    }
    // Damage may be found at open or only when pages are read, so several statuses are accepted;
    // what is checked is that each attempt returns a status.
    for (const std::string name : {"CUT.DAT", "GARBAGE.DAT"}) {
        DataFile other;
        const int16_t opened = other.Open(dir / name);
        if (opened == StatusOk) {
            const int16_t status = other.Read(OpGetFirst);
            EXPECT_TRUE(status == StatusOk || status == StatusIoError || status == StatusEndOfFile)
                << name;
        } else {
            EXPECT_TRUE(opened == StatusIoError || opened == StatusNotDataFile)
                << name << " " << opened;
        }
    }
}

TEST_P(RecordManagerTest, ImpossibleArgumentsGiveAStatus) {
    char key[256] = {};
    std::string data(64, ' ');
    int32_t length = 64;
    uint8_t never[128] = {};
    // A zeroed block, a null block and a block of arbitrary bytes must all be told apart from a
    // real open block.
    EXPECT_EQ(RecordManagerCall(OpGetFirst, never, data.data(), length, key, 0, 0),
              StatusFileNotOpen);
    EXPECT_EQ(RecordManagerCall(OpGetFirst, nullptr, data.data(), length, key, 0, 0),
              StatusFileNotOpen);
    uint8_t garbage[128];
    for (int i = 0; i < 128; ++i) garbage[i] = static_cast<uint8_t>(i * 37);
    EXPECT_EQ(RecordManagerCall(OpGetFirst, garbage, data.data(), length, key, 0, 0),
              StatusFileNotOpen);
    // Key lengths are accepted only from 0 to 255; 256 and -1 are refused.
    EXPECT_EQ(RecordManagerCall(OpGetFirst, file.block, data.data(), length, key, 256, 0),
              StatusKeyBufferLength);
    EXPECT_EQ(RecordManagerCall(OpGetFirst, file.block, data.data(), length, key, -1, 0),
              StatusKeyBufferLength);
    length = -5;
    EXPECT_EQ(RecordManagerCall(OpGetFirst, file.block, data.data(), length, key, 0, 0),
              StatusDataBufferShort);
    length = 64;
    EXPECT_EQ(RecordManagerCall(99, file.block, data.data(), length, key, 0, 0),
              StatusInvalidOperation);
    // Adding the lock bias is refused on an insert.
    EXPECT_EQ(
        RecordManagerCall(OpInsert + RecordLockBias, file.block, data.data(), length, key, 0, 0),
        StatusInvalidOperation);
    // Insert shorter than the record, key numbers out of range.
    for (const int32_t wrong : {10, 70000}) {
        length = wrong;
        EXPECT_EQ(RecordManagerCall(OpInsert, file.block, data.data(), length, key, 0, 0),
                  StatusDataBufferShort);
    }
    // Valid key numbers are 0 and 1, the layout's two keys; -1, 2 and 300 are refused for both a
    // sequential read and a keyed read.
    for (const int16_t keyNumber : {-1, 2, 300}) {
        EXPECT_EQ(file.Read(OpGetFirst, keyNumber), StatusInvalidKeyNumber);
        EXPECT_EQ(file.Read(OpGetEqual, keyNumber, "C1"), StatusInvalidKeyNumber);
    }
    // None of these can run on a newly opened file: there is no current record yet, and no
    // transaction to end.
    EXPECT_EQ(file.Read(OpGetNext), StatusInvalidPositioning);
    EXPECT_EQ(file.Read(OpGetPosition), StatusInvalidPositioning);
    EXPECT_EQ(file.Call(OpUpdate, Record("C1", 1, "aaa")), StatusInvalidPositioning);
    EXPECT_EQ(file.Call(OpDelete, ""), StatusInvalidPositioning);
    EXPECT_EQ(file.Read(OpEndTransaction), StatusTransaction);
}

TEST_P(RecordManagerTest, StaleAndCopiedBlocksAreNotOpen) {
    InsertSample();
    uint8_t copy[128];
    // Saves the open block's bytes so they can be restored after the close.
    std::memcpy(copy, file.block, 128);
    ASSERT_EQ(file.Read(OpClose), StatusOk);
    EXPECT_EQ(file.Read(OpGetFirst), StatusFileNotOpen);
    // The copy names the closed file even after another file takes its handle.
    DataFile other;
    // A second opener of the same path, which may take the closed file's handle. The restored copy
    // must still be refused, and must not affect this opener.
    ASSERT_EQ(other.Open(path), StatusOk);
    std::memcpy(file.block, copy, 128);
    EXPECT_EQ(file.Read(OpGetFirst), StatusFileNotOpen);
    EXPECT_EQ(file.Read(OpClose), StatusFileNotOpen);
    EXPECT_EQ(other.Read(OpGetFirst), StatusOk);
}

TEST_P(RecordManagerTest, ReadsFollowEachKindOfKey) {
    InsertSample();
    // Plain text segment.
    EXPECT_EQ(file.Codes(0),
              (std::vector<std::string>{"C1    ", "C2    ", "C3    ", "C4    ", "C5    "}));
    // A binary number (1 < 255 < 256), then the town without regard to case; equal
    // values in the order they were inserted.
    EXPECT_EQ(file.Codes(1),
              (std::vector<std::string>{"C2    ", "C1    ", "C4    ", "C5    ", "C3    "}));
    // Walking back from the last record must give exactly the reverse of the forward walk, equal
    // duplicates included.
    EXPECT_EQ(file.Read(OpGetLast, 1), StatusOk);
    std::vector<std::string> backward;
    do {
        backward.push_back(file.record.substr(0, 6));
    } while (file.Read(OpGetPrevious) == StatusOk);
    EXPECT_EQ(backward,
              (std::vector<std::string>{"C3    ", "C5    ", "C4    ", "C1    ", "C2    "}));
    // The key value comes back as the record holds it.
    EXPECT_EQ(file.Read(OpGetEqual, 1, Record("", 256, "BcN").substr(6, 7)), StatusOk);
    EXPECT_EQ(file.record.substr(0, 2), "C5");
    EXPECT_EQ(file.key.substr(0, 7), Record("", 256, "bcn").substr(6, 7));
}

TEST_P(RecordManagerTest, SeeksFindTheRightRecordOrSayWhy) {
    InsertSample();
    const struct {
        int16_t operation;
        const char* key;
        int16_t status;
        const char* code;
    } cases[] = {
        {OpGetEqual, "C3", StatusOk, "C3"},          {OpGetEqual, "C0", StatusKeyNotFound, ""},
        {OpGetEqual, "C9", StatusKeyNotFound, ""},
        {OpGetGreater, "C3", StatusOk, "C4"},        {OpGetGreater, "C5", StatusEndOfFile, ""},
        {OpGetGreaterOrEqual, "C3", StatusOk, "C3"}, {OpGetGreaterOrEqual, "C35", StatusOk, "C4"},
        {OpGetLess, "C3", StatusOk, "C2"},           {OpGetLess, "C1", StatusEndOfFile, ""},
        {OpGetLessOrEqual, "C3", StatusOk, "C3"},    {OpGetLessOrEqual, "C9", StatusOk, "C5"},
    };
    for (const auto& c : cases) {
        // Keys are padded with spaces to the 6-byte width of key 0.
        const int16_t status =
            file.Read(c.operation, 0, (std::string(c.key) + "      ").substr(0, 6));
        EXPECT_EQ(status, c.status) << c.operation << " " << c.key;
        if (status == StatusOk) {
            EXPECT_EQ(file.record.substr(0, 2), c.code) << c.operation << " " << c.key;
        }
    }
    // After a seek, next goes on along the key.
    ASSERT_EQ(file.Read(OpGetGreaterOrEqual, 0, "C3    "), StatusOk);
    ASSERT_EQ(file.Read(OpGetNext), StatusOk);
    EXPECT_EQ(file.record.substr(0, 2), "C4");
}

TEST_P(RecordManagerTest, WritesKeepKeysUniqueAndPositionsStable) {
    InsertSample();
    // Code C3 already exists; key 0 allows no duplicates.
    EXPECT_EQ(file.Insert(Record("C3", 9, "xxx")), StatusDuplicateKey);
    ASSERT_EQ(file.Read(OpGetEqual, 0, "C2    "), StatusOk);
    const uint32_t position = file.Position();
    EXPECT_NE(position, 0u);
    // Positioned on C2, renaming it to C1 would clash with the existing C1.
    EXPECT_EQ(file.Call(OpUpdate, Record("C1", 1, "zzz")), StatusDuplicateKey);
    // Renamed to C9 it moves to the end of key 0, at the same position.
    ASSERT_EQ(file.Call(OpUpdate, Record("C9", 1, "zzz", "new")), StatusOk);
    EXPECT_EQ(file.Position(), position);
    // C9 is now the last record on key 0, so nothing follows it.
    EXPECT_EQ(file.Read(OpGetNext), StatusEndOfFile);
    std::string direct(64, ' ');
    std::memcpy(direct.data(), &position, 4);
    // OpGetDirect reads the position from the first 4 bytes of the data buffer.
    EXPECT_EQ(file.Call(OpGetDirect, direct, "", 0), StatusOk);
    EXPECT_EQ(file.record.substr(0, 2), "C9");
    EXPECT_EQ(file.record.substr(13, 3), "new");
    // A buffer too short for the record still gets what fits.
    std::string shortBuffer(8, ' ');
    std::memcpy(shortBuffer.data(), &position, 4);
    int32_t length = 8;
    char key[256] = {};
    EXPECT_EQ(RecordManagerCall(OpGetDirect, file.block, shortBuffer.data(), length, key, 0, 0),
              StatusDataBufferShort);
    // As with Statistics, a short buffer is filled as far as it reaches, and length stays at the
    // buffer's size.
    EXPECT_EQ(length, 8);
    EXPECT_EQ(shortBuffer.substr(0, 2), "C9");
    // Delete: next and previous go on from where the record stood; no position.
    ASSERT_EQ(file.Read(OpGetEqual, 0, "C3    "), StatusOk);
    const uint32_t deleted = file.Position();
    ASSERT_EQ(file.Call(OpDelete, ""), StatusOk);
    EXPECT_EQ(file.Read(OpGetPosition), StatusInvalidPositioning);
    // After a delete there is no position, but next still continues from where C3 stood, which
    // gives C4.
    EXPECT_EQ(file.Read(OpGetNext), StatusOk);
    EXPECT_EQ(file.record.substr(0, 2), "C4");
    std::memcpy(direct.data(), &deleted, 4);
    EXPECT_EQ(file.Call(OpGetDirect, direct, "", 0), StatusNoRecordAtPosition);
    // A new record never takes a deleted record's position.
    ASSERT_EQ(file.Insert(Record("C3", 2, "new")), StatusOk);
    // Insert leaves the file on the new record; otherwise Position would return 0 and this check
    // would fail.
    EXPECT_GT(file.Position(), deleted);
}

TEST_P(RecordManagerTest, TransactionsCommitOrLeaveNothing) {
    ASSERT_EQ(file.Read(OpBeginTransaction), StatusOk);
    // Transactions do not nest.
    EXPECT_EQ(file.Read(OpBeginTransaction), StatusTransaction);
    ASSERT_EQ(file.Insert(Record("T1", 1, "aaa")), StatusOk);
    // Inside a transaction, its own uncommitted insert is already visible to reads.
    EXPECT_EQ(file.Codes(0).size(), 1u);
    ASSERT_EQ(file.Read(OpAbortTransaction), StatusOk);
    EXPECT_TRUE(file.Codes(0).empty());
    ASSERT_EQ(file.Read(OpBeginTransaction), StatusOk);
    ASSERT_EQ(file.Insert(Record("T2", 1, "aaa")), StatusOk);
    // A write refused inside the transaction leaves the rest of it to be committed.
    EXPECT_EQ(file.Insert(Record("T2", 2, "bbb")), StatusDuplicateKey);
    ASSERT_EQ(file.Insert(Record("T3", 1, "aaa")), StatusOk);
    // This update acts on T3, where the insert just left the file. Renaming it to T2 clashes, and
    // T3 stays unchanged.
    EXPECT_EQ(file.Call(OpUpdate, Record("T2", 1, "aaa")), StatusDuplicateKey);
    ASSERT_EQ(file.Read(OpEndTransaction), StatusOk);
    // A fresh opener sees only what was committed: T2 and T3, with no T1 from the aborted
    // transaction.
    DataFile other;
    ASSERT_EQ(other.Open(path), StatusOk);
    EXPECT_EQ(other.Codes(0), (std::vector<std::string>{"T2    ", "T3    "}));
}

// Reading ahead must never hide what another opener wrote in between.
TEST_P(RecordManagerTest, ReadingAheadSeesOtherWriters) {
    // Inserts R10, R12 ... R48, leaving odd codes free so the writer can insert between
    // neighbours.
    for (int i = 0; i < 40; i += 2)
        ASSERT_EQ(file.Insert(Record("R" + std::to_string(10 + i), 1, "aaa")), StatusOk);
    DataFile writer;
    ASSERT_EQ(writer.Open(path), StatusOk);
    ASSERT_EQ(file.Read(OpGetFirst), StatusOk);
    ASSERT_EQ(file.Read(OpGetNext), StatusOk);  // reads ahead
    EXPECT_EQ(file.record.substr(0, 3), "R12");
    // R13 goes between R12, just read, and R14, which may already have been read ahead; the next
    // read must still return R13.
    ASSERT_EQ(writer.Insert(Record("R13", 1, "aaa")), StatusOk);
    ASSERT_EQ(file.Read(OpGetNext), StatusOk);
    EXPECT_EQ(file.record.substr(0, 3), "R13");
    ASSERT_EQ(writer.Read(OpGetEqual, 0, "R14   "), StatusOk);
    ASSERT_EQ(writer.Call(OpUpdate, Record("R14", 1, "aaa", "chg")), StatusOk);
    ASSERT_EQ(file.Read(OpGetNext), StatusOk);
    EXPECT_EQ(file.record.substr(13, 3), "chg");
    ASSERT_EQ(writer.Read(OpGetEqual, 0, "R16   "), StatusOk);
    ASSERT_EQ(writer.Call(OpDelete, ""), StatusOk);
    // R16 was deleted after any read-ahead, so next must skip it to R18, and previous must step
    // back to R14.
    ASSERT_EQ(file.Read(OpGetNext), StatusOk);
    EXPECT_EQ(file.record.substr(0, 3), "R18");
    ASSERT_EQ(file.Read(OpGetPrevious), StatusOk);
    EXPECT_EQ(file.record.substr(0, 3), "R14");
}

// ---- Between processes --------------------------------------------------------------

// A child process that opens the file and does what the parent asks, one letter a
// time, answering each with its status.
class Child : public test::Station {
  public:
    // parentBlock: a block of the parent's, which the child must not be able to use.
    // L lock C1, U unlock, N locking read of C2, X close, W update C1, I insert forever,
    // P read through the parent's block, T begin a transaction, E end it, J insert T1,
    // V update C4.
    explicit Child(const std::string& path, const uint8_t* parentBlock = nullptr)
        : Station([&path, parentBlock](int in, int out) { Serve(path, parentBlock, in, out); }) {}

  private:
    // Opens the file once, then reads one command byte at a time and answers each with the int16
    // status. The open's own status is never sent alone; it is the reply to an unknown letter sent
    // before any other command. End of input ends the loop.
    static void Serve(const std::string& path, const uint8_t* parentBlock, int in, int out) {
        DataFile file;
        int16_t status = file.Open(path);
        char command;
        while (read(in, &command, 1) == 1) {
            switch (command) {
                case 'L':
                    status = file.Read(OpGetEqual + RecordLockBias, 0, "C1    ");
                    break;
                case 'U':
                    status = file.Read(OpUnlock);
                    break;
                case 'N':
                    status = file.Read(OpGetEqual + RecordLockBias, 0, "C2    ");
                    break;
                case 'X':
                    status = file.Read(OpClose);
                    break;
                case 'W':
                    status = file.Read(OpGetEqual, 0, "C1    ");
                    if (status == StatusOk)
                        status = file.Call(OpUpdate, Record("C1", 255, "Bcn", "kid"));
                    break;
                // Copies the parent's block bytes into a fresh DataFile, so the child tries to use
                // a block it never opened.
                case 'P': {
                    DataFile parent;
                    if (parentBlock != nullptr) std::memcpy(parent.block, parentBlock, 128);
                    status = parent.Read(OpGetFirst);
                    break;
                }
                case 'J':
                    status = file.Insert(Record("T1", 1, "kid"));
                    break;
                case 'V':
                    status = file.Read(OpGetEqual, 0, "C4    ");
                    if (status == StatusOk)
                        status = file.Call(OpUpdate, Record("C4", 256, "abc", "kid"));
                    break;
                case 'T':
                    status = file.Read(OpBeginTransaction);
                    break;
                case 'E':
                    status = file.Read(OpEndTransaction);
                    break;
                // Sends its answer before the endless insert loop, so Ask('I') returns while
                // inserts are running. Insert statuses are ignored and no more commands are read;
                // the child must be killed.
                case 'I':
                    status = 0;
                    if (write(out, &status, sizeof status) != sizeof status) _exit(1);
                    for (uint32_t i = 0;; ++i)
                        file.Insert(Record("K" + std::to_string(i), i, "kid"));
            }
            if (write(out, &status, sizeof status) != sizeof status) _exit(1);
        }
    }
};

TEST_P(RecordManagerTest, RecordLocksAreSeenByOtherProcesses) {
    InsertSample();
    // The child gets the parent's block bytes for 'P'.
    Child child(path, file.block);
    EXPECT_EQ(child.Ask('P'), StatusFileNotOpen);
    ASSERT_EQ(child.Ask('L'), StatusOk);
    EXPECT_EQ(file.Read(OpGetEqual + RecordLockBias, 0, "C1    "), StatusRecordBusy);
    // A record locked elsewhere can still be read without a lock, but the updates and deletes that
    // follow are refused.
    EXPECT_EQ(file.Read(OpGetEqual, 0, "C1    "), StatusOk);  // reading without a lock is free
    EXPECT_EQ(file.Call(OpUpdate, Record("C1", 255, "Bcn", "par")), StatusRecordBusy);
    EXPECT_EQ(file.Call(OpDelete, ""), StatusRecordBusy);
    // An update gives up the updater's lock, also one taken twice.
    ASSERT_EQ(child.Ask('U'), StatusOk);
    ASSERT_EQ(file.Read(OpGetEqual + RecordLockBias, 0, "C1    "), StatusOk);
    // Locking a record already held is allowed, and a single update then frees it.
    ASSERT_EQ(file.Read(OpGetEqual + RecordLockBias, 0, "C1    "), StatusOk);
    EXPECT_EQ(child.Ask('L'), StatusRecordBusy);
    ASSERT_EQ(file.Call(OpUpdate, Record("C1", 255, "Bcn", "par")), StatusOk);
    ASSERT_EQ(child.Ask('L'), StatusOk);
    // Released by the holder's next locking read, even one that finds its record busy...
    ASSERT_EQ(child.Ask('N'), StatusOk);
    EXPECT_EQ(file.Read(OpGetEqual + RecordLockBias, 0, "C1    "), StatusOk);
    EXPECT_EQ(child.Ask('W'), StatusRecordBusy);
    // The parent's locking read of C2 finds it busy, yet it still frees the parent's lock on C1,
    // so the child's next W succeeds.
    EXPECT_EQ(file.Read(OpGetEqual + RecordLockBias, 0, "C2    "), StatusRecordBusy);
    EXPECT_EQ(child.Ask('W'), StatusOk);
    // ...by unlock...
    ASSERT_EQ(file.Read(OpGetEqual + RecordLockBias, 0, "C1    "), StatusOk);
    EXPECT_EQ(child.Ask('L'), StatusRecordBusy);
    ASSERT_EQ(file.Read(OpUnlock), StatusOk);
    EXPECT_EQ(child.Ask('L'), StatusOk);
    // ...and by close.
    EXPECT_EQ(file.Read(OpGetEqual + RecordLockBias, 0, "C1    "), StatusRecordBusy);
    ASSERT_EQ(child.Ask('X'), StatusOk);
    ASSERT_EQ(file.Read(OpGetEqual + RecordLockBias, 0, "C1    "), StatusOk);
    // The "kid" bytes come from the child's second W, written while the child held no competing
    // lock.
    EXPECT_EQ(file.record.substr(13, 3), "kid");  // the child's update is seen
}

TEST_P(RecordManagerTest, ReadingAheadSeesWritersInOtherProcesses) {
    InsertSample();
    Child child(path);
    ASSERT_EQ(file.Read(OpGetFirst), StatusOk);
    // The parent is left on C2. C4 is updated only after that read; the reads that follow must
    // return the new bytes anyway.
    ASSERT_EQ(file.Read(OpGetNext), StatusOk);  // reads C3 to C5 ahead
    ASSERT_EQ(child.Ask('V'), StatusOk);
    usleep(200 * 1000);  // a server's notice of the change is heard by then
    ASSERT_EQ(file.Read(OpGetNext), StatusOk);
    ASSERT_EQ(file.Read(OpGetNext), StatusOk);
    EXPECT_EQ(file.record.substr(0, 2), "C4");
    EXPECT_EQ(file.record.substr(13, 3), "kid");
}

TEST_P(RecordManagerTest, AKilledProcessLeavesNoLockBehind) {
    InsertSample();
    Child child(path);
    ASSERT_EQ(child.Ask('L'), StatusOk);
    EXPECT_EQ(file.Read(OpGetEqual + RecordLockBias, 0, "C1    "), StatusRecordBusy);
    child.Kill();
    // A server lets go once it has seen the connection end, which takes a moment.
    int16_t status = StatusRecordBusy;
    // Up to 500 tries, 10 ms apart after the first, so about 5 seconds, before the lock is counted
    // as left behind.
    for (int attempt = 0; attempt < 500 && status == StatusRecordBusy; ++attempt) {
        if (attempt > 0) usleep(10 * 1000);
        status = file.Read(OpGetEqual + RecordLockBias, 0, "C1    ");
    }
    EXPECT_EQ(status, StatusOk);
}

TEST_P(RecordManagerTest, AProcessKilledInATransactionLeavesNothingOfIt) {
    {
        Child child(path);
        ASSERT_EQ(child.Ask('T'), StatusOk);
        ASSERT_EQ(child.Ask('J'), StatusOk);
        child.Kill();
    }
    EXPECT_TRUE(file.Codes(0).empty());
    // Inserting the same code, T1, succeeds: no copy of the child's T1 and no lock of it remain.
    EXPECT_EQ(file.Insert(Record("T1", 1, "par")), StatusOk);  // and nothing stays locked
}

TEST_P(RecordManagerTest, AWriterKilledMidwayLeavesWholeRecords) {
    // The parent closes its own opener, so the child is the only one writing.
    ASSERT_EQ(file.Read(OpClose), StatusOk);
    {
        Child child(path);
        // The child inserts K0, K1, ... with number i, for about 150 ms before it is killed.
        ASSERT_EQ(child.Ask('I'), StatusOk);
        usleep(150 * 1000);
        child.Kill();
    }
    DataFile after;
    ASSERT_EQ(after.Open(path), StatusOk);
    size_t count = 0;
    // Numbers go up with insert order, so key 1 walks the records in the order they were written.
    for (int16_t status = after.Read(OpGetFirst, 1); status == StatusOk;
         status = after.Read(OpGetNext)) {
        uint32_t number;
        std::memcpy(&number, after.record.data() + 6, 4);
        // Each record must equal exactly what Record builds from its number; a partly written
        // record would differ.
        ASSERT_EQ(after.record, Record("K" + std::to_string(number), number, "kid"));
        ++count;
    }
    EXPECT_GT(count, 0u);
    // Both keys must hold the same records, and a new insert must still work after the kill.
    EXPECT_EQ(after.Codes(0).size(), count);
    EXPECT_EQ(after.Insert(Record("Z", 1, "end")), StatusOk);
}

TEST_P(SqliteFileTest, AWriterKilledInsideAWriteIsKnownGone) {
    InsertSample();
    // What the record manager reads ahead by: a stamp that is 0 while a write is under way.
    LockFileRecord lockFile;
    // A reader on the lock file beside the data file, opened only to watch the stamp.
    ASSERT_EQ(OpenLockFile(path, lockFile), StatusOk);
    EXPECT_NE(ChangeStamp(lockFile), 0u);
    {
        Child child(path);
        // The child's open transaction counts as a write under way, so the stamp reads 0 until the
        // child is gone.
        ASSERT_EQ(child.Ask('T'), StatusOk);  // a write under way, and the child killed in it
        EXPECT_EQ(ChangeStamp(lockFile), 0u);
        child.Kill();
    }
    // Both this process's openers keep the file open, and reading ahead comes back.
    EXPECT_NE(ChangeStamp(lockFile), 0u);
    ASSERT_EQ(file.Insert(Record("C6", 6, "aaa")), StatusOk);
    EXPECT_NE(ChangeStamp(lockFile), 0u);
    // Five sample records plus C6.
    EXPECT_EQ(file.Codes(0).size(), 6u);
    CloseLockFile(lockFile);
}

// The lock file made by the first opener serves every user who may open the data file.
TEST_P(SqliteFileTest, ASecondUserOpensAFileSharedWithIt) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to open the file as a second user (nobody)";
    InsertSample();
    ASSERT_EQ(file.Read(OpClose), StatusOk);
    // Removes the lock file so the reopen below, run as root with umask 022, must make it anew.
    unlink((path + ".lck").c_str());
    // Opens the directory and the data file to every user, so only the new lock file could stop
    // nobody.
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    const mode_t umaskWas = umask(022);
    const int16_t opened = file.Open(path);
    umask(umaskWas);
    ASSERT_EQ(opened, StatusOk);
    test::Station nobody([this](int, int out) {
        const uid_t user = 65534;
        const gid_t group = 65534;
        // Drops supplementary groups first, then the group, then the user: once the user is no
        // longer root, the group can no longer be changed. Any failure exits with status 1, so
        // Receive fails.
        if (setgroups(0, nullptr) != 0 || setresgid(group, group, group) != 0 ||
            setresuid(user, user, user) != 0)
            _exit(1);
        DataFile other;
        int16_t status = other.Open(path);
        // While the parent still holds the file open, nobody locks C1 and writes "nob" into its
        // free bytes. The parent must then see that write.
        if (status == StatusOk) status = other.Read(OpGetEqual + RecordLockBias, 0, "C1    ");
        if (status == StatusOk) status = other.Call(OpUpdate, Record("C1", 255, "Bcn", "nob"));
        test::Station::Send(out, status);
    });
    int16_t status = -1;
    ASSERT_TRUE(nobody.Receive(status));
    EXPECT_EQ(status, StatusOk);
    ASSERT_EQ(file.Read(OpGetEqual, 0, "C1    "), StatusOk);
    EXPECT_EQ(file.record.substr(13, 3), "nob");
}

// A full or nearly full disk: an honest status, never a crash, nothing lost.
TEST_P(SqliteFileTest, AFullDiskGivesAStatusNotACrash) {
    ScratchDir disk;
    // A 256 KiB tmpfs, so the disk can really fill; mounting it needs root.
    if (mount("tmpfs", disk.path().c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs (needs root): " << std::strerror(errno);
    // Detaches the mount when the test leaves, including through a failed ASSERT, since
    // destructors still run.
    struct Unmount {
        std::string at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{disk.path()};
    const std::string data = disk / "SMALL.DAT";
    ASSERT_EQ(Create(data, EncodeRecordLayout(TestLayout())), StatusOk);
    {
        DataFile writer;
        ASSERT_EQ(writer.Open(data), StatusOk);
        ASSERT_EQ(writer.Insert(Record("C1", 1, "aaa")), StatusOk);
        ASSERT_EQ(writer.Read(OpClose), StatusOk);
    }
    // Everything else the disk holds goes to a filler, given back a little at a time.
    const std::string filler = disk / "FILLER";
    const int fill = open(filler.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_NE(fill, -1);
    const std::string page(4096, 'x');
    off_t full = 0;
    std::vector<std::string> written = {"C1    "};
    // Writes 4 KiB pages until a write falls short. full ends as the filler's size once the disk
    // is full.
    while (write(fill, page.data(), page.size()) == static_cast<ssize_t>(page.size()))
        full += static_cast<off_t>(page.size());
    // Frees room in steps of 4096 bytes, from 0 to 49152: thirteen attempts in all, each with a
    // little more space.
    for (off_t room = 0; room <= 49152; room += 4096) {
        ASSERT_EQ(ftruncate(fill, full - room), 0);
        // Each attempt removes the lock file, so every opener must create it in the space left.
        unlink((data + ".lck").c_str());  // each time the first opener makes it
        const std::string code = "N" + std::to_string(room / 4096);
        // Runs each opener in its own process, so a crash appears as a missing answer instead of
        // ending the test.
        test::Station opener([&data, &code](int, int out) {
            DataFile first;
            int16_t status = first.Open(data);
            if (status == StatusOk) {
                status = first.Insert(Record(code, 1, "aaa"));
                first.Read(OpClose);
            }
            test::Station::Send(out, status);
        });
        int16_t status = -1;
        const bool answered = opener.Receive(status);
        EXPECT_TRUE(answered) << "the opener died with " << room << " bytes free";
        EXPECT_TRUE(status == StatusOk || status == StatusDiskFull || status == StatusIoError)
            << room << " bytes free: " << status;
        if (room == 0) {
            // With no room freed the insert must fail; later steps may succeed.
            EXPECT_NE(status, StatusOk);
        }
        // Only successful inserts are expected to survive, padded to key 0's 6-byte width.
        if (status == StatusOk) written.push_back((code + "      ").substr(0, 6));
    }
    close(fill);
    unlink(filler.c_str());
    DataFile after;
    ASSERT_EQ(after.Open(data), StatusOk);
    // All codes are padded to 6 bytes, so byte order in std::sort matches key 0's order. For
    // example, "N10   " comes before "N2    " in both because '1' < '2'.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(after.Codes(0), written);
}

TEST(RecordManagerSeam, PutsAnotherManagerInPlace) {
    // Replaces what CallRecordManager reaches. The fake returns 1000 plus the operation, showing
    // that the call arrives with its operation intact.
    SetRecordManagerEntry(
        [](int16_t operation, uint8_t*, void*, int32_t&, void*, int16_t, int16_t) -> int16_t {
            return static_cast<int16_t>(1000 + operation);
        });
    uint8_t block[128] = {};
    int32_t length = 0;
    EXPECT_EQ(CallRecordManager(OpGetFirst, block, nullptr, length, nullptr, 0, 0),
              1000 + OpGetFirst);
    // Passing nullptr puts the real manager back, which finds the zeroed block not open.
    SetRecordManagerEntry(nullptr);
    EXPECT_EQ(CallRecordManager(OpGetFirst, block, nullptr, length, nullptr, 0, 0),
              StatusFileNotOpen);
}

}  // namespace
}  // namespace korvidan
