// Writes. Each write not inside the caller's transaction is a transaction of its
// own; a key of duplicates numbers a new value after every value written before it,
// so that duplicates read back in insertion order.
#include "records/record_writes.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "records/record_manager.h"
#include "records/record_reads.h"

namespace korvidan {

namespace {

constexpr int32_t MaxRecordLength = 65535;

// Starts a write: inside the caller's transaction nothing more is needed.
int16_t BeginWrite(Handle& handle) {
    if (handle.inTransaction) return StatusOk;
    return handle.store->BeginWrite(handle.counters);
}

// Ends a write begun by BeginWrite: commits on success, undoes it otherwise.
int16_t EndWrite(Handle& handle, int16_t status) {
    if (handle.inTransaction) return status;
    return handle.store->EndWrite(status, handle.counters);
}

// The keys of the record at a position, as stored.
int16_t StoredKeys(Handle& handle, uint32_t position, std::vector<Row>& keys, bool& found) {
    keys.assign(handle.layout.keys.size(), Row{});
    for (size_t key = 0; key < keys.size(); ++key) {
        const int16_t status =
            handle.store->ReadAtPosition(position, static_cast<int>(key), keys[key], found);
        if (status != StatusOk || !found) return status;
    }
    return StatusOk;
}

// The keys of a record: sorting forms, and a new sequence number for a key of
// duplicates whose value is new (keeping the old one when old says it is unchanged).
void KeyPlaces(Handle& handle, const std::string& data, const std::vector<Row>* old,
               std::vector<std::string>& forms, std::vector<int64_t>& sequences) {
    const auto* record = reinterpret_cast<const uint8_t*>(data.data());
    const int32_t length = static_cast<int32_t>(data.size());
    forms.resize(handle.layout.keys.size());
    sequences.resize(handle.layout.keys.size());
    for (size_t key = 0; key < handle.layout.keys.size(); ++key) {
        forms[key] =
            CollatingForm(handle.layout, static_cast<int>(key),
                          KeyValueOf(handle.layout, static_cast<int>(key), record, length));
        int64_t sequence = 0;
        if (handle.layout.keys[key].duplicates) {
            if (old != nullptr && (*old)[key].collating == forms[key])
                sequence = (*old)[key].sequence;
            else
                sequence = handle.counters.nextSequence++;
        }
        sequences[key] = sequence;
    }
}

}  // namespace

int16_t WriteRecord(Handle& handle, uint8_t* positionBlock, Block& block, int16_t operation,
                    void* dataBuffer, int32_t& dataLength, void* keyBuffer, int16_t keyNumber) {
    const bool inserting = operation == OpInsert;
    int key = inserting ? keyNumber : block.key;
    if (inserting && (keyNumber < 0 || static_cast<size_t>(keyNumber) >= handle.layout.keys.size()))
        return StatusInvalidKeyNumber;
    if (!inserting && block.state != OnRecord) return StatusInvalidPositioning;
    if (operation != OpDelete &&
        (dataBuffer == nullptr || dataLength < handle.layout.recordLength ||
         dataLength > MaxRecordLength))
        return StatusDataBufferShort;
    const uint32_t position = block.position;
    // Another open file's lock on the record keeps it from being changed; ours is given
    // up by the change.
    if (!inserting) {
        const int16_t locked = handle.store->LockRecord(position);
        if (locked != StatusOk) return locked;
    }

    int16_t status = BeginWrite(handle);
    std::vector<Row> old;
    bool found = true;
    if (status == StatusOk && !inserting) {
        status = StoredKeys(handle, position, old, found);
        if (status == StatusOk && !found) status = StatusInvalidPositioning;
    }
    std::string data;
    std::vector<std::string> forms;
    std::vector<int64_t> sequences;
    int64_t newPosition = position;
    if (status == StatusOk && operation == OpDelete) {
        status = handle.store->Remove(position);
    } else if (status == StatusOk) {
        data.assign(static_cast<const char*>(dataBuffer), static_cast<size_t>(dataLength));
        if (inserting) {
            newPosition = handle.counters.nextPosition++;
            if (newPosition > INT32_MAX) status = StatusDiskFull;
        }
        if (status == StatusOk) {
            KeyPlaces(handle, data, inserting ? nullptr : &old, forms, sequences);
            status = inserting ? handle.store->Insert(newPosition, data, forms, sequences)
                               : handle.store->Update(newPosition, data, forms, sequences);
        }
    }
    status = EndWrite(handle, status);
    // A change gives up the record's lock; a refused one leaves the record locked as it
    // was, so that trying the same change again cannot write over another's.
    if (!inserting && (status == StatusOk || handle.heldLock != position)) {
        handle.store->UnlockRecord(position);
        if (handle.heldLock == position) handle.heldLock = 0;
    }
    if (status != StatusOk) return status;

    if (operation == OpDelete) {
        // Next and previous go on from where the deleted record stood.
        const Row& was = old[static_cast<size_t>(key)];
        SetAnchor(handle, key, position, was.collating.data(), was.collating.size(), was.sequence);
        block.state = AfterDelete;
        WriteBlock(positionBlock, block);
        return StatusOk;
    }
    const std::string& form = forms[static_cast<size_t>(key)];
    SetAnchor(handle, key, static_cast<uint32_t>(newPosition), form.data(), form.size(),
              sequences[static_cast<size_t>(key)]);
    block.key = static_cast<int16_t>(key);
    block.state = OnRecord;
    block.position = static_cast<uint32_t>(newPosition);
    WriteBlock(positionBlock, block);
    if (keyBuffer != nullptr) {
        const std::string value =
            KeyValueOf(handle.layout, key, reinterpret_cast<const uint8_t*>(data.data()),
                       static_cast<int32_t>(data.size()));
        std::memcpy(keyBuffer, value.data(), value.size());
    }
    return StatusOk;
}

int16_t Transaction(Handle& handle, int16_t operation) {
    if (operation == OpBeginTransaction) {
        if (handle.inTransaction) return StatusTransaction;
        const int16_t status = BeginWrite(handle);
        if (status == StatusOk) {
            handle.inTransaction = true;
            handle.store->MarkTransaction();
        }
        return status;
    }
    if (!handle.inTransaction) return StatusTransaction;
    handle.inTransaction = false;
    if (operation == OpEndTransaction) return EndWrite(handle, StatusOk);
    EndWrite(handle, StatusTransaction);  // any failure status rolls it back
    return StatusOk;
}

}  // namespace korvidan
