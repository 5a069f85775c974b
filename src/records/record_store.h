// What the record manager asks of the place a data file is kept: rows along a key in
// sorting order, rows by position, single-record locks, a stamp that tells whether
// anyone has written, and writes inside a transaction. The call convention itself
// (position blocks, statuses, keys, duplicates, lock rules) lives above this.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvidan {

// One row as a read by position finds it: the record and one key's place.
struct Row {
    uint32_t position = 0;
    std::string collating;
    int64_t sequence = 0;
    std::string data;
};

// Rows read along a key, their bytes kept in one buffer.
struct CachedRow {
    uint32_t position;
    int64_t sequence;
    size_t collatingAt, collatingLength, dataAt, dataLength;
};

struct RowBatch {
    std::vector<CachedRow> rows;
    std::string bytes;
};

// Where rows along a key start: from either end, or from a value (and, for After and
// Before, a sequence number within equal values). Last, AtMost, Below and Before read
// backwards.
enum class Seek : uint8_t { First, Last, AtLeast, Above, AtMost, Below, After, Before };

// The counters a file keeps for its writers: the next record position and the next
// sequence number of a duplicate key value.
struct WriteCounters {
    int64_t nextPosition = 0;
    int64_t nextSequence = 0;
};

// One open data file in a store. Each open file is its own session: a lock it holds
// is busy for every other open file, in this process or elsewhere.
class RecordStore {
  public:
    virtual ~RecordStore() = default;
    // Appends up to limit rows along key to into, in the seek's direction.
    virtual int16_t ReadRows(size_t key, Seek seek, const std::string* collating,
                             int64_t sequence, size_t limit, RowBatch& into) = 0;
    // The record at a position with the sorting form and sequence of key.
    virtual int16_t ReadAtPosition(uint32_t position, int key, Row& row, bool& found) = 0;
    // Takes a record's lock without waiting: 0, 84 when another open file holds it, or
    // the status of a failure.
    virtual int16_t LockRecord(uint32_t position) = 0;
    virtual void UnlockRecord(uint32_t position) = 0;
    // Stays the same as long as nobody has written; 0 when rows read now must not be kept.
    virtual uint64_t ChangeStamp() = 0;
    // Starts a transaction that writes, loading the counters.
    virtual int16_t BeginWrite(WriteCounters& counters) = 0;
    // Marks the write under way as a transaction the caller keeps open.
    virtual void MarkTransaction() = 0;
    // Commits with the counters when status is 0, undoes everything otherwise; the
    // status of the commit, or status.
    virtual int16_t EndWrite(int16_t status, const WriteCounters& counters) = 0;
    // Writes a record at a position with its keys' sorting forms and sequences.
    virtual int16_t Insert(int64_t position, const std::string& data,
                           const std::vector<std::string>& forms,
                           const std::vector<int64_t>& sequences) = 0;
    virtual int16_t Update(int64_t position, const std::string& data,
                           const std::vector<std::string>& forms,
                           const std::vector<int64_t>& sequences) = 0;
    virtual int16_t Remove(uint32_t position) = 0;
    // Lets go of the file in a child process after fork, touching nothing the parent
    // still uses; the object is then only destroyed.
    virtual void Abandon() = 0;
};

}  // namespace korvidan
