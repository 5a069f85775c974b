// The record manager's single call: checks the arguments, finds the open file a
// position block names and hands the operation to the reads, the writes or the
// opening and closing of files, whatever store keeps the file.
#include "records/record_manager.h"

#include <cstring>
#include <string>

#include "platform/files.h"
#include "records/record_handles.h"
#include "records/record_layout.h"
#include "records/record_locks.h"
#include "records/record_reads.h"
#include "records/record_server.h"
#include "records/record_writes.h"
#include "records/server_store.h"
#include "records/sqlite_store.h"

namespace korvidan {

namespace {

// When null, CallRecordManager uses RecordManagerCall.
RecordManagerEntry Entry = nullptr;

// The path in a key buffer: keyLength bytes, or up to a byte 0 when keyLength is 0;
// cut at a byte 0 and without trailing blanks.
std::string PathFromKey(const void* keyBuffer, int16_t keyLength) {
    if (keyBuffer == nullptr) return {};
    const char* bytes = static_cast<const char*>(keyBuffer);
    // With keyLength 0 the scan is bounded by MaxKeyLength. For example, the bytes "DATA.DAT  "
    // followed by a byte 0 give the path "DATA.DAT".
    const size_t limit = keyLength > 0 ? static_cast<size_t>(keyLength) : MaxKeyLength;
    size_t length = 0;
    while (length < limit && bytes[length] != '\0') ++length;
    while (length > 0 && bytes[length - 1] == ' ') --length;
    return std::string(bytes, length);
}

// The data server setting for an open or a create; false, with its problem noted, when
// it must not be used.
bool UsableDataServer(DataServerSetting& server) {
    server = DataServer();
    if (server.problem.empty()) return true;
    NoteServerProblem(server.problem);
    return false;
}

int16_t OpenFile(uint8_t* positionBlock, void* keyBuffer, int16_t keyLength) {
    // Open checks only the position block here. The path may be empty, and the local branch below
    // still tries it.
    if (positionBlock == nullptr) return StatusFileNotOpen;
    const std::string systemPath = PathFromKey(keyBuffer, keyLength);
    DataServerSetting server;
    if (!UsableDataServer(server)) return StatusAccessDenied;

    auto handle = NewHandle();
    int16_t status = StatusOk;
    // An empty connection string means a local SQLite store at the mapped path. Otherwise the
    // server store needs a non-empty path and gets its server-side file name.
    if (server.connection.empty())
        handle->store =
            OpenSqliteStore(MapPath(systemPath), handle->layout, handle->layoutBytes, status);
    else if (systemPath.empty())
        status = StatusFileNotFound;
    else
        handle->store = OpenServerStore(server.connection, ServerFileName(systemPath),
                                        handle->layout, handle->layoutBytes, status);
    // On failure the new handle is dropped, and the caller's block still names whatever it named
    // before.
    if (handle->store == nullptr) return status;
    // A block that still names an open file of ours is closed, so nothing leaks.
    Block previous;
    // The earlier file is closed only after the new store has opened, so a failed open leaves it
    // open.
    if (Handle* open = HandleOf(positionBlock, previous)) CloseHandle(*open);
    AddHandle(std::move(handle), positionBlock);
    return StatusOk;
}

int16_t CreateFile(const void* dataBuffer, int32_t dataLength, void* keyBuffer, int16_t keyLength) {
    // The layout is parsed and checked before the path, so a bad layout is reported even when the
    // path is empty.
    if (dataBuffer == nullptr || dataLength < 0) return StatusDataBufferShort;
    RecordLayout layout;
    const int16_t status =
        ParseRecordLayout(static_cast<const uint8_t*>(dataBuffer), dataLength, true, layout);
    if (status != StatusOk) return status;
    const std::string systemPath = PathFromKey(keyBuffer, keyLength);
    if (systemPath.empty()) return StatusFileNotFound;
    DataServerSetting server;
    if (!UsableDataServer(server)) return StatusAccessDenied;
    if (server.connection.empty()) return CreateSqliteStore(MapPath(systemPath), layout);
    return CreateServerStore(server.connection, ServerFileName(systemPath), layout);
}

}  // namespace

int16_t RecordManagerCall(int16_t operation, uint8_t* positionBlock, void* dataBuffer,
                          int32_t& dataLength, void* keyBuffer, int16_t keyLength,
                          int16_t keyNumber) {
    // The problem text is cleared at the start of each call, so it only ever describes the current
    // call.
    if (!ServerProblem().empty()) NoteServerProblem("");  // it tells of the latest call only
    // The key length is checked first, for every operation, including create and open.
    if (keyLength < 0 || keyLength > MaxKeyLength) return StatusKeyBufferLength;
    if (operation == OpCreate) return CreateFile(dataBuffer, dataLength, keyBuffer, keyLength);
    if (operation == OpOpen) return OpenFile(positionBlock, keyBuffer, keyLength);

    // A read operation with RecordLockBias added means the same read plus a record lock. For
    // example, OpGetEqual + RecordLockBias becomes plain OpGetEqual with lock true. A biased
    // operation outside this range keeps its value and falls to the default case.
    const bool lock =
        operation >= OpGetEqual + RecordLockBias && operation <= OpGetDirect + RecordLockBias;
    const int16_t plain = lock ? static_cast<int16_t>(operation - RecordLockBias) : operation;
    Block block;
    Handle* handle = HandleOf(positionBlock, block);
    if (handle == nullptr) return StatusFileNotOpen;
    // The handle is checked before the data length, so a closed file reports not open rather than
    // a short buffer.
    if (dataLength < 0) return StatusDataBufferShort;

    switch (plain) {
        case OpClose:
            CloseHandle(*handle);
            // Zeroing the block removes its magic, so any later call with it reports the file not
            // open.
            std::memset(positionBlock, 0, PositionBlockSize);
            return StatusOk;
        case OpInsert:
        case OpUpdate:
        case OpDelete:
            return WriteRecord(*handle, positionBlock, block, plain, dataBuffer, dataLength,
                               keyBuffer, keyNumber);
        case OpGetEqual:
        case OpGetNext:
        case OpGetPrevious:
        case OpGetGreater:
        case OpGetGreaterOrEqual:
        case OpGetLess:
        case OpGetLessOrEqual:
        case OpGetFirst:
        case OpGetLast:
            return ReadOperation(*handle, positionBlock, block, plain, lock, dataBuffer, dataLength,
                                 keyBuffer, keyNumber);
        case OpStatistics:
            // Statistics returns the layout bytes kept when the file was opened, with key number
            // -1.
            return Deliver(*handle, -1, handle->layoutBytes.data(), handle->layoutBytes.size(),
                           dataBuffer, dataLength, nullptr);
        case OpBeginTransaction:
        case OpEndTransaction:
        case OpAbortTransaction:
            return Transaction(*handle, plain);
        case OpGetPosition: {
            // A position exists only while a record is current. It is returned as 4 bytes in the
            // machine's byte order.
            if (block.state != OnRecord) return StatusInvalidPositioning;
            uint8_t position[4];
            Store(position, 0, block.position);
            return Deliver(*handle, -1, reinterpret_cast<const char*>(position), 4, dataBuffer,
                           dataLength, nullptr);
        }
        case OpGetDirect:
            return GetDirect(*handle, positionBlock, block, lock, dataBuffer, dataLength, keyBuffer,
                             keyNumber);
        case OpUnlock:
            ReleaseHeldLock(*handle);
            return StatusOk;
        default:
            return StatusInvalidOperation;
    }
}

void SetRecordManagerEntry(RecordManagerEntry entry) {
    Entry = entry;
}

int16_t CallRecordManager(int16_t operation, uint8_t* positionBlock, void* dataBuffer,
                          int32_t& dataLength, void* keyBuffer, int16_t keyLength,
                          int16_t keyNumber) {
    // A hook set through SetRecordManagerEntry replaces the real call, and resetting it to null
    // restores RecordManagerCall.
    RecordManagerEntry entry = Entry != nullptr ? Entry : RecordManagerCall;
    return entry(operation, positionBlock, dataBuffer, dataLength, keyBuffer, keyLength, keyNumber);
}

const std::string& RecordManagerProblem() {
    return ServerProblem();
}

void ResetRecordManager() {
    // Every file is closed, the entry hook is cleared and the busy timeout goes back to its
    // default, leaving the state of a fresh process.
    CloseAllHandles();
    Entry = nullptr;
    SetBusyTimeout(0);
}

}  // namespace korvidan
