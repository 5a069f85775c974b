// The companion lock file: open-file-description locks on single bytes, a change
// counter in a shared page of the file, and the wait of a writer for the others.
#include "records/record_locks.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "records/record_manager.h"

namespace korvidan {

namespace {

// Byte 1 is held shared by every writer while it writes, byte 2 by an opener that keeps
// a transaction open; record locks start after the counter page.
constexpr off_t WriterByte = 1;
constexpr off_t TransactionByte = 2;
constexpr off_t SharedPageSize = 4096;
constexpr off_t RecordLockBase = SharedPageSize;

constexpr int32_t DefaultBusyTimeout = 1000;  // milliseconds
constexpr int64_t StallLimit = 10'000'000;    // microseconds without any write ending
constexpr int64_t FirstPause = 50;            // microseconds, doubled up to LastPause
constexpr int64_t LastPause = 2000;

int32_t BusyTimeout = DefaultBusyTimeout;

// A lock of type on the one byte at start (l_pid 0, as open file description locks need).
struct flock ByteLock(short type, off_t start) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = 1;
    return lock;
}

bool SetLock(int descriptor, short type, off_t start, bool wait) {
    struct flock lock = ByteLock(type, start);
    int result;
    do {
        result = fcntl(descriptor, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    } while (result == -1 && errno == EINTR);
    return result == 0;
}

// True when another open lock file holds the byte.
bool HeldElsewhere(int descriptor, off_t start) {
    struct flock lock = ByteLock(F_WRLCK, start);
    return fcntl(descriptor, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

std::atomic_ref<uint64_t> Begun(const LockFileRecord& lockFile) {
    return std::atomic_ref<uint64_t>(lockFile.counters[0]);
}

std::atomic_ref<uint64_t> Ended(const LockFileRecord& lockFile) {
    return std::atomic_ref<uint64_t>(lockFile.counters[1]);
}

int64_t Microseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

int16_t StatusOfError(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return StatusDiskFull;
        case EACCES:
        case EPERM:
        case EROFS:
            return StatusAccessDenied;
        default:
            return StatusIoError;
    }
}

}  // namespace

int16_t OpenLockFile(const std::string& dataPath, LockFileRecord& lockFile) {
    lockFile = LockFileRecord{};
    struct stat data {};
    if (stat(dataPath.c_str(), &data) != 0) return StatusOfError(errno);
    const std::string path = dataPath + ".lck";
    // Made by whoever opens the data file first, it must serve everyone who may open
    // the data file: it takes the data file's permissions, whatever the umask, and
    // (where this process may give it away) the data file's owner and group.
    bool created = true;
    int descriptor;
    do {
        descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, data.st_mode & 0666);
        if (descriptor == -1 && errno == EEXIST) {
            created = false;
            descriptor = open(path.c_str(), O_RDWR | O_CLOEXEC);
        }
    } while (descriptor == -1 && errno == EINTR);
    if (descriptor == -1) return StatusOfError(errno);
    if (created) {
        // Where this process may not give it away, it stays its own.
        [[maybe_unused]] const int givenAway =
            fchown(descriptor, geteuid() == 0 ? data.st_uid : static_cast<uid_t>(-1), data.st_gid);
        fchmod(descriptor, data.st_mode & 0666);
    }
    struct stat info {};
    int16_t status = StatusOk;
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        status = StatusAccessDenied;
    } else {
        // The page is given its blocks before it is mapped: a mapped page that the disk
        // cannot hold would kill the process at its first write.
        const int error = posix_fallocate(descriptor, 0, SharedPageSize);
        if (error != 0) status = StatusOfError(error);
    }
    void* page = status == StatusOk ? mmap(nullptr, SharedPageSize, PROT_READ | PROT_WRITE,
                                           MAP_SHARED, descriptor, 0)
                                    : MAP_FAILED;
    if (status == StatusOk && page == MAP_FAILED) status = StatusOfError(errno);
    if (status != StatusOk) {
        close(descriptor);
        return status;
    }
    lockFile.descriptor = descriptor;
    lockFile.counters = static_cast<uint64_t*>(page);
    return StatusOk;
}

void CloseLockFile(LockFileRecord& lockFile) {
    if (lockFile.counters != nullptr) munmap(lockFile.counters, SharedPageSize);
    if (lockFile.descriptor != -1) close(lockFile.descriptor);
    lockFile = LockFileRecord{};
}

bool LockRecord(LockFileRecord& lockFile, uint32_t position) {
    return lockFile.descriptor != -1 &&
           SetLock(lockFile.descriptor, F_WRLCK, RecordLockBase + position, false);
}

void UnlockRecord(LockFileRecord& lockFile, uint32_t position) {
    if (lockFile.descriptor != -1)
        SetLock(lockFile.descriptor, F_UNLCK, RecordLockBase + position, false);
}

void BeginChange(LockFileRecord& lockFile) {
    if (lockFile.counters == nullptr) return;
    // Waits only while a reader clears a dead writer's count, a few instructions.
    SetLock(lockFile.descriptor, F_RDLCK, WriterByte, true);
    lockFile.writing = true;
    Begun(lockFile).fetch_add(1);
}

void EndChange(LockFileRecord& lockFile) {
    if (lockFile.counters == nullptr) return;
    Ended(lockFile).fetch_add(1);
    lockFile.writing = false;
    SetLock(lockFile.descriptor, F_UNLCK, TransactionByte, false);
    SetLock(lockFile.descriptor, F_UNLCK, WriterByte, false);
}

void MarkTransaction(LockFileRecord& lockFile) {
    if (lockFile.descriptor != -1) SetLock(lockFile.descriptor, F_RDLCK, TransactionByte, false);
}

uint64_t ChangeStamp(const LockFileRecord& lockFile) {
    if (lockFile.counters == nullptr) return 0;
    const uint64_t begun = Begun(lockFile).load();
    if (begun == Ended(lockFile).load()) return begun + 1;
    // Writes begun and not ended are under way, unless no writer holds the writer byte:
    // then they were cut off by a killed process, and the count is made whole again.
    // A writer never clears its own count.
    if (lockFile.writing || !SetLock(lockFile.descriptor, F_WRLCK, WriterByte, false)) return 0;
    const uint64_t now = Begun(lockFile).load();
    Ended(lockFile).store(now);
    SetLock(lockFile.descriptor, F_UNLCK, WriterByte, false);
    return now + 1;
}

int WaitForWriters(void* context, int attempt) {
    LockFileRecord& lockFile = *static_cast<LockFileRecord*>(context);
    WriterWaitRecord& wait = lockFile.wait;
    const int64_t now = Microseconds();
    const uint64_t ended = lockFile.counters != nullptr ? Ended(lockFile).load() : 0;
    if (attempt == 0) {
        wait.transactionSince = -1;
        wait.endedSeen = ended;
        wait.progressAt = now;
    }
    if (ended != wait.endedSeen) {
        wait.endedSeen = ended;
        wait.progressAt = now;
    }
    if (lockFile.descriptor != -1 && HeldElsewhere(lockFile.descriptor, TransactionByte)) {
        if (wait.transactionSince < 0) wait.transactionSince = now;
        if (now - wait.transactionSince >= int64_t{BusyTimeout} * 1000) return 0;
    } else {
        wait.transactionSince = -1;
    }
    if (now - wait.progressAt >= StallLimit) return 0;
    const int64_t pause = std::min(LastPause, FirstPause << std::min(attempt, 6));
    const timespec span{0, static_cast<long>(pause * 1000)};
    nanosleep(&span, nullptr);
    return 1;
}

void SetBusyTimeout(int32_t milliseconds) {
    BusyTimeout = milliseconds > 0 ? milliseconds : DefaultBusyTimeout;
}

}  // namespace korvidan
