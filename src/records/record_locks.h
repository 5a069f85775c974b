// The companion lock file of a data file (its path + ".lck"): single-record locks that
// every process on the machine sees, a change counter that tells a reader whether
// anyone has written to the data file since it last looked, and the marks that tell
// a waiting writer whether the write in its way is a short one or a long transaction.
#pragma once

#include <cstdint>
#include <string>

namespace korvidan {

// Where a writer stands in its wait for the file (see WaitForWriters).
struct WriterWaitRecord {
    int64_t transactionSince = -1;  // microseconds: since when another opener's
                                    // transaction has been seen in the way
    uint64_t endedSeen = 0;         // the writes ended when last looked
    int64_t progressAt = 0;         // when a write was last seen to end
};

struct LockFileRecord {
    int descriptor = -1;
    uint64_t* counters = nullptr;  // the mapped first page: writes begun, writes ended
    bool writing = false;          // a write of ours is under way
    WriterWaitRecord wait;
};

// Opens (creating with the data file's own permissions and owner) the lock file beside
// the data file at a Linux path, its shared page allocated on the disk before it is
// mapped: 0, or the status that says why not (18 disk full, 46 access denied, 2).
int16_t OpenLockFile(const std::string& dataPath, LockFileRecord& lockFile);
// Closes the lock file; every lock taken through it is released.
void CloseLockFile(LockFileRecord& lockFile);
// Takes the lock of the record at a position without waiting; false when another
// open lock file holds it. Locks belong to the open file, not to the process, so that
// no other descriptor's close can drop them, and end with the process.
bool LockRecord(LockFileRecord& lockFile, uint32_t position);
void UnlockRecord(LockFileRecord& lockFile, uint32_t position);
// Mark the start and the end of a write to the data file. A writer holds a lock while
// it writes, so that one killed halfway is known to be gone.
void BeginChange(LockFileRecord& lockFile);
void EndChange(LockFileRecord& lockFile);
// Marks the write under way as a transaction the caller keeps open; EndChange ends it.
void MarkTransaction(LockFileRecord& lockFile);
// A stamp that stays the same as long as nobody writes; 0 while a write is under way.
// A write whose writer died is cleared here, by the first reader that finds no writer.
uint64_t ChangeStamp(const LockFileRecord& lockFile);

// Called each time the store finds the file busy (attempt counts from 0 within one
// wait, context is the LockFileRecord): nonzero to wait and try again. A writer waits
// as long as other writers get their writes done; it gives up (busy) when another
// opener's transaction has been in its way for the busy timeout, or when no write has
// ended for a long time (a writer that stopped).
int WaitForWriters(void* context, int attempt);
// The busy timeout in milliseconds; tests shorten it, 0 puts back the default (1 s).
void SetBusyTimeout(int32_t milliseconds);

}  // namespace korvidan
