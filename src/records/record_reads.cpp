// Reads along keys and by position. A read finds its target row through the store,
// keeping the rows after it (a batch that doubles while the caller goes on reading)
// so that next and previous need no store call while the file's stamp stays the same.
#include "records/record_reads.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "records/record_manager.h"

namespace korvidan {

namespace {

// A step that runs past the rows kept asks the store for a batch. It starts at FirstBatch rows,
// and each further step read on the same key doubles the last size, held between these two bounds.
constexpr size_t FirstBatch = 16;
constexpr size_t LastBatch = 1024;

// Where a read goes: the rows it asks for, the key value it starts from and whether the
// row found must have that value.
struct Target {
    Seek seek = Seek::First;
    bool read = true;  // false when the rows read ahead serve it
    // Points at a sorting form owned by ReadOperation; it stays null for reads from either end.
    const std::string* collating = nullptr;
    // The place within equal values, used by After and Before to start just past the current
    // record among duplicates.
    int64_t sequence = 0;
    bool forward = true;
    bool exact = false;  // get equal: the row found must have the value
};

// Finds the target row of a read into handle.readAhead (rows in key order, index on
// the target); keeps the rows for later next/previous calls while nobody writes.
int16_t FindTarget(Handle& handle, int key, const Target& target, size_t batch) {
    ReadAhead& ahead = handle.readAhead;
    const uint64_t stamp = handle.store->ChangeStamp();
    ahead.batch.rows.clear();
    ahead.batch.bytes.clear();
    // The rows kept are dropped before the store call, so a failed or empty read leaves nothing
    // for StepReadAhead to serve.
    ahead.key = -1;
    // A stamp of 0 means rows must not be kept, so only the one target row is asked for.
    const int16_t status =
        handle.store->ReadRows(static_cast<size_t>(key), target.seek, target.collating,
                               target.sequence, stamp != 0 ? batch : 1, ahead.batch);
    if (status != StatusOk) return status;
    auto& rows = ahead.batch.rows;
    if (rows.empty()) return target.exact ? StatusKeyNotFound : StatusEndOfFile;
    // Backward reads come from the store in seek order. Reversing puts the rows back in key order
    // with the target last: rows read by Last as C, B, A become A, B, C with index 2.
    if (!target.forward) std::reverse(rows.begin(), rows.end());
    ahead.index = target.forward ? 0 : rows.size() - 1;
    const CachedRow& row = rows[ahead.index];
    // Get equal seeks AtLeast, so the first row found may hold a greater value. Comparing its
    // sorting form with the sought one turns that case into status 4.
    if (target.exact &&
        ahead.batch.bytes.compare(row.collatingAt, row.collatingLength, *target.collating) != 0)
        return StatusKeyNotFound;
    // The stamp is read again after the store call. If anyone wrote meanwhile, the rows still
    // serve this read but are not kept for later steps, and ahead.key stays -1.
    if (stamp != 0 && handle.store->ChangeStamp() == stamp) {
        ahead.key = key;
        ahead.stamp = stamp;
        ahead.batchSize = batch;
    }
    return StatusOk;
}

// Serves next (step 1) or previous (step -1) from the rows read ahead, when they are
// still good and the block stands on the row they stand on.
bool StepReadAhead(Handle& handle, const Block& block, int step) {
    ReadAhead& ahead = handle.readAhead;
    const auto& rows = ahead.batch.rows;
    // The rows serve only while they were kept for this key, the block still stands on the row at
    // the index, and the stamp has not moved since.
    if (ahead.key != block.key || block.state != OnRecord || ahead.index >= rows.size() ||
        rows[ahead.index].position != block.position ||
        ahead.stamp != handle.store->ChangeStamp())
        return false;
    // At either end of the rows kept the step falls back to a store read, which fetches the next
    // batch.
    if (step > 0 ? ahead.index + 1 >= rows.size() : ahead.index == 0) return false;
    ahead.index = step > 0 ? ahead.index + 1 : ahead.index - 1;
    return true;
}

}  // namespace

int16_t Deliver(Handle& handle, int key, const char* data, size_t dataLength, void* dataBuffer,
                int32_t& bufferLength, void* keyBuffer) {
    // With no buffer, or a length of 0 or less, there is no room, and the call only reports the
    // record short.
    const size_t room =
        dataBuffer != nullptr && bufferLength > 0 ? static_cast<size_t>(bufferLength) : 0;
    const size_t copied = std::min(room, dataLength);
    if (copied > 0) std::memcpy(dataBuffer, data, copied);
    bufferLength = static_cast<int32_t>(copied);
    // The key value is written whole, whatever room the data buffer has.
    if (keyBuffer != nullptr) {
        const std::string value =
            KeyValueOf(handle.layout, key, reinterpret_cast<const uint8_t*>(data),
                       static_cast<int32_t>(dataLength));
        std::memcpy(keyBuffer, value.data(), value.size());
    }
    // A 100-byte record into a 60-byte buffer copies 60 bytes, sets the length to 60 and returns
    // 22.
    return copied < dataLength ? StatusDataBufferShort : StatusOk;
}

void SetAnchor(Handle& handle, int key, uint32_t position, const char* collating,
               size_t collatingLength, int64_t sequence) {
    handle.anchorKey = key;
    handle.anchorPosition = position;
    handle.anchorCollating.assign(collating, collatingLength);
    handle.anchorSequence = sequence;
}

int16_t ReadOperation(Handle& handle, uint8_t* positionBlock, Block& block, int16_t operation,
                      bool lock, void* dataBuffer, int32_t& dataLength, void* keyBuffer,
                      int16_t keyNumber) {
    const size_t keyCount = handle.layout.keys.size();
    int key = keyNumber;
    // Next and previous go along the key the block stands on, so keyNumber is neither checked nor
    // used for them.
    const bool stepping = operation == OpGetNext || operation == OpGetPrevious;
    if (stepping) {
        if (block.state == NoCursor) return StatusInvalidPositioning;
        key = block.key;
    } else if (keyNumber < 0 || static_cast<size_t>(keyNumber) >= keyCount) {
        return StatusInvalidKeyNumber;
    }

    // The value a seek starts from.
    std::string collating;
    Target target;
    size_t batch = 1;
    if (stepping) {
        target.forward = operation == OpGetNext;
        target.seek = target.forward ? Seek::After : Seek::Before;
        // Only a non-locking step can be served from the rows kept; a locking step always goes
        // through the store.
        if (!lock && StepReadAhead(handle, block, target.forward ? 1 : -1)) {
            target.read = false;
        } else {
            // When the anchor still names this record on this key, its saved sorting form and
            // sequence give the start with no store call. Otherwise the current record is read by
            // position, and if it is gone the call reports status 8.
            if (handle.anchorKey == key && handle.anchorPosition == block.position) {
                collating = handle.anchorCollating;
                target.sequence = handle.anchorSequence;
            } else {
                Row row;
                bool found = false;
                const int16_t status =
                    handle.store->ReadAtPosition(block.position, key, row, found);
                if (status != StatusOk) return status;
                if (!found) return StatusInvalidPositioning;
                collating = row.collating;
                target.sequence = row.sequence;
            }
            target.collating = &collating;
            const ReadAhead& ahead = handle.readAhead;
            // After get first keeps one row with batch 1, a next that runs off it asks for
            // clamp(2) = 16 rows, the following one for 32, and so on up to 1024. A step on
            // another key starts again at 16.
            batch = ahead.key == key ? std::clamp(ahead.batchSize * 2, FirstBatch, LastBatch)
                                     : FirstBatch;
        }
    } else if (operation == OpGetFirst || operation == OpGetLast) {
        target.forward = operation == OpGetFirst;
        target.seek = target.forward ? Seek::First : Seek::Last;
    } else {
        // Value seeks take exactly the key's length in bytes from the key buffer and turn them
        // into the sorting form before seeking.
        if (keyBuffer == nullptr) return StatusKeyBufferLength;
        const int length = handle.layout.keys[static_cast<size_t>(key)].length;
        collating = CollatingForm(
            handle.layout, key,
            std::string(static_cast<const char*>(keyBuffer), static_cast<size_t>(length)));
        target.collating = &collating;
        switch (operation) {
            case OpGetEqual:
                target.seek = Seek::AtLeast;
                target.exact = true;
                break;
            case OpGetGreater:
                target.seek = Seek::Above;
                break;
            case OpGetGreaterOrEqual:
                target.seek = Seek::AtLeast;
                break;
            case OpGetLess:
                target.seek = Seek::Below;
                target.forward = false;
                break;
            // The remaining read, less or equal, seeks AtMost backwards.
            default:
                target.seek = Seek::AtMost;
                target.forward = false;
                break;
        }
    }

    ReadAhead& ahead = handle.readAhead;
    // When a step was served from the rows kept, StepReadAhead has already moved ahead.index onto
    // the new row.
    if (target.read) {
        const int16_t status = FindTarget(handle, key, target, batch);
        if (status != StatusOk) {
            dataLength = 0;
            return status;
        }
    }
    // The row's data and sorting form are taken in place from the batch buffer, unless a lock
    // replaces them with a fresh read.
    const CachedRow found = ahead.batch.rows[ahead.index];
    const char* data = ahead.batch.bytes.data() + found.dataAt;
    size_t length = found.dataLength;
    const char* collatingForm = ahead.batch.bytes.data() + found.collatingAt;
    size_t collatingLength = found.collatingLength;
    int64_t sequence = found.sequence;
    Row fresh;
    if (lock) {
        // The next locking read gives up the lock of the previous one.
        ReleaseHeldLock(handle);
        // A busy lock (84) or a failure returns with no data, and the previous lock has already
        // been given up.
        const int16_t locked = handle.store->LockRecord(found.position);
        if (locked != StatusOk) {
            dataLength = 0;
            return locked;
        }
        handle.heldLock = found.position;
        // Read it again under the lock: a writer may have changed it just before.
        bool present = false;
        const int16_t status = handle.store->ReadAtPosition(found.position, key, fresh, present);
        // A record that is gone by the time its lock is taken reports 84 and leaves no lock held.
        if (status != StatusOk || !present) {
            ReleaseHeldLock(handle);
            dataLength = 0;
            return status != StatusOk ? status : StatusRecordBusy;
        }
        data = fresh.data.data();
        length = fresh.data.size();
        collatingForm = fresh.collating.data();
        collatingLength = fresh.collating.size();
        sequence = fresh.sequence;
        // The rows read before the lock are dropped, so the next step goes to the store.
        ahead.key = -1;
    }
    // The anchor lets the next step start from this record without reading it by position.
    SetAnchor(handle, key, found.position, collatingForm, collatingLength, sequence);
    block.key = static_cast<int16_t>(key);
    block.state = OnRecord;
    block.position = found.position;
    WriteBlock(positionBlock, block);
    return Deliver(handle, key, data, length, dataBuffer, dataLength, keyBuffer);
}

int16_t GetDirect(Handle& handle, uint8_t* positionBlock, Block& block, bool lock, void* dataBuffer,
                  int32_t& dataLength, void* keyBuffer, int16_t keyNumber) {
    // The data buffer carries the position in, so it must hold at least 4 bytes; the record then
    // overwrites them.
    if (dataBuffer == nullptr || dataLength < 4) return StatusDataBufferShort;
    if (keyNumber < 0 || static_cast<size_t>(keyNumber) >= handle.layout.keys.size())
        return StatusInvalidKeyNumber;
    const uint32_t position = Load<uint32_t>(static_cast<const uint8_t*>(dataBuffer), 0);
    // The lock is taken before the read, so the record returned is the one under the lock.
    if (lock) {
        ReleaseHeldLock(handle);
        const int16_t locked = handle.store->LockRecord(position);
        if (locked != StatusOk) {
            dataLength = 0;
            return locked;
        }
        handle.heldLock = position;
    }
    Row row;
    bool found = false;
    const int16_t status =
        position == 0 ? StatusOk : handle.store->ReadAtPosition(position, keyNumber, row, found);
    if (status != StatusOk || !found) {
        if (lock) ReleaseHeldLock(handle);
        dataLength = 0;
        return status != StatusOk ? status : StatusNoRecordAtPosition;
    }
    SetAnchor(handle, keyNumber, position, row.collating.data(), row.collating.size(),
              row.sequence);
    // The key number becomes the block's key, so next and previous after a direct read go along
    // it.
    block.key = keyNumber;
    block.state = OnRecord;
    block.position = position;
    WriteBlock(positionBlock, block);
    return Deliver(handle, keyNumber, row.data.data(), row.data.size(), dataBuffer, dataLength,
                   keyBuffer);
}

}  // namespace korvidan
