// The table of open files and the encoding of position blocks.
#include "records/record_handles.h"

#include <pthread.h>
#include <unistd.h>

#include <random>

#include "records/record_manager.h"

namespace korvidan {

namespace {

constexpr uint32_t BlockMagic = 0x6B726D31;
constexpr size_t BlockMagicAt = 0;
constexpr size_t BlockHandleAt = 4;
constexpr size_t BlockGenerationAt = 8;
constexpr size_t BlockKeyAt = 16;
constexpr size_t BlockStateAt = 18;
constexpr size_t BlockPositionAt = 20;

std::vector<std::unique_ptr<Handle>> Handles;
uint64_t NextGeneration = 0;

void ForgetHandlesAfterFork() {
    for (auto& handle : Handles) handle->ownedHere = false;
}

}  // namespace

// The whole 128-byte block is zeroed first, so every byte past the position field reads 0. The
// fields then go in at fixed offsets: magic at 0, handle index at 4, generation at 8, key at 16,
// state at 18 and position at 20.
void WriteBlock(uint8_t* bytes, const Block& block) {
    std::memset(bytes, 0, PositionBlockSize);
    Store(bytes, BlockMagicAt, BlockMagic);
    Store(bytes, BlockHandleAt, block.handle);
    Store(bytes, BlockGenerationAt, block.generation);
    Store(bytes, BlockKeyAt, block.key);
    Store(bytes, BlockStateAt, block.state);
    Store(bytes, BlockPositionAt, block.position);
}

// A block is refused, giving nullptr, in these cases: a null pointer, a wrong magic, an index past
// the table, a slot not in use, a handle inherited across fork, or a generation that differs. The
// fields are read into block before those checks, so block is filled even when the handle is
// refused. A key outside the layout's keys still yields the handle, but with the cursor forced to
// NoCursor.
Handle* HandleOf(const uint8_t* positionBlock, Block& block) {
    if (positionBlock == nullptr || Load<uint32_t>(positionBlock, BlockMagicAt) != BlockMagic)
        return nullptr;
    block.handle = Load<uint32_t>(positionBlock, BlockHandleAt);
    block.generation = Load<uint64_t>(positionBlock, BlockGenerationAt);
    block.key = Load<int16_t>(positionBlock, BlockKeyAt);
    block.state = Load<uint8_t>(positionBlock, BlockStateAt);
    block.position = Load<uint32_t>(positionBlock, BlockPositionAt);
    if (block.handle >= Handles.size()) return nullptr;
    Handle* handle = Handles[block.handle].get();
    if (!handle->inUse || !handle->ownedHere || handle->generation != block.generation)
        return nullptr;
    if (block.key < 0 || static_cast<size_t>(block.key) >= handle->layout.keys.size())
        block.state = NoCursor;
    return handle;
}

std::unique_ptr<Handle> NewHandle() {
    // The first call seeds the counter and registers the fork handler. Later calls skip both, so
    // the handler is installed once per process.
    if (NextGeneration == 0) {
        // Random, so that a block made by another process never matches one of ours.
        std::random_device random;
        NextGeneration =
            (static_cast<uint64_t>(random()) << 32) ^ random() ^ static_cast<uint64_t>(getpid());
        pthread_atfork(nullptr, nullptr, ForgetHandlesAfterFork);
    }
    auto handle = std::make_unique<Handle>();
    handle->inUse = true;
    handle->generation = ++NextGeneration;
    return handle;
}

// The first slot not in use is reused before the table grows. With slots 0 and 2 busy and slot 1
// closed, the handle goes to slot 1. The new block has key 0, NoCursor and position 0.
void AddHandle(std::unique_ptr<Handle> handle, uint8_t* positionBlock) {
    size_t slot = 0;
    while (slot < Handles.size() && Handles[slot]->inUse) ++slot;
    if (slot == Handles.size()) Handles.push_back(nullptr);
    Block block;
    block.handle = static_cast<uint32_t>(slot);
    block.generation = handle->generation;
    Handles[slot] = std::move(handle);
    WriteBlock(positionBlock, block);
}

void ReleaseHeldLock(Handle& handle) {
    if (handle.heldLock != 0) handle.store->UnlockRecord(handle.heldLock);
    handle.heldLock = 0;
}

// A handle copied into a child process only abandons its store. The owner instead ends any open
// transaction and gives up its record lock. Resetting to Handle{} clears inUse and destroys the
// store, so the slot can be reused.
void CloseHandle(Handle& handle) {
    if (handle.store != nullptr) {
        if (!handle.ownedHere) {
            handle.store->Abandon();
        } else {
            if (handle.inTransaction) handle.store->EndWrite(StatusTransaction, handle.counters);
            ReleaseHeldLock(handle);
        }
    }
    handle = Handle{};
}

// After clear, indices restart from 0. Blocks naming the old slots fail the generation check,
// because the counter keeps rising.
void CloseAllHandles() {
    for (auto& handle : Handles)
        if (handle->inUse) CloseHandle(*handle);
    Handles.clear();
}

}  // namespace korvidan
