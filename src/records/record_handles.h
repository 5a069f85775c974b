// The files this process has open and the position blocks that name them: a block
// holds a handle's number and generation and the current record, never a pointer,
// so that a copied, stale or foreign block is refused rather than followed.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "records/record_layout.h"
#include "records/record_store.h"

namespace korvidan {

constexpr size_t PositionBlockSize = 128;

// What a position block says about the current record.
enum CursorState : uint8_t {
    NoCursor = 0,     // no record read yet
    OnRecord = 1,     // the record at the position is current
    AfterDelete = 2,  // the record at the position was deleted; next/previous go on from it
};

struct Block {
    uint32_t handle = 0;
    uint64_t generation = 0;
    int16_t key = 0;
    uint8_t state = NoCursor;
    uint32_t position = 0;
};

// Rows read ahead along a key, in key order, kept only while nobody writes.
struct ReadAhead {
    int key = -1;
    uint64_t stamp = 0;
    RowBatch batch;
    size_t index = 0;
    size_t batchSize = 0;
};

struct Handle {
    bool inUse = false;
    bool ownedHere = true;  // false in a child process after fork
    uint64_t generation = 0;
    std::unique_ptr<RecordStore> store;
    RecordLayout layout;
    std::string layoutBytes;
    uint32_t heldLock = 0;
    bool inTransaction = false;
    WriteCounters counters;
    // The key and place of the latest record this handle stood on, so that next and
    // previous go on from it (also after it was deleted) without looking it up.
    int anchorKey = -1;
    uint32_t anchorPosition = 0;
    std::string anchorCollating;
    int64_t anchorSequence = 0;
    ReadAhead readAhead;
};

template <typename T>
T Load(const uint8_t* bytes, size_t at) {
    T value;
    std::memcpy(&value, bytes + at, sizeof value);
    return value;
}

template <typename T>
void Store(uint8_t* bytes, size_t at, T value) {
    std::memcpy(bytes + at, &value, sizeof value);
}

// Writes a block's fields into a caller's position block.
void WriteBlock(uint8_t* positionBlock, const Block& block);
// The handle a block names, when it is one this process opened and has not closed.
Handle* HandleOf(const uint8_t* positionBlock, Block& block);
// Puts a newly opened file in the table and makes the position block name it.
void AddHandle(std::unique_ptr<Handle> handle, uint8_t* positionBlock);
// A new handle with a generation no other block (of this or another process) holds.
std::unique_ptr<Handle> NewHandle();
// Gives up the handle's record lock, if it holds one.
void ReleaseHeldLock(Handle& handle);
// Closes a handle: its transaction undone, its lock given up, its store closed.
void CloseHandle(Handle& handle);
// Closes every handle of this process.
void CloseAllHandles();

}  // namespace korvidan
