// The SQLite store. A data file is a database: a table of records with, for every
// key, the key's sorting form (an indexed BLOB) and a sequence number that orders
// duplicates by insertion, so that reading along a key is reading the index.
#include "records/sqlite_store.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "records/record_locks.h"
#include "records/record_manager.h"

namespace korvidan {

namespace {

constexpr int32_t ApplicationId = 0x4B524D31;  // marks our data files

// Masking with 0xFF reduces an extended result code to its primary code, so for example a
// unique-index failure (SQLITE_CONSTRAINT_UNIQUE) still reports StatusDuplicateKey; any code not
// listed becomes StatusIoError.
int16_t SqliteStatus(int rc) {
    switch (rc & 0xFF) {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE:
            return StatusOk;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return StatusFileBusy;
        case SQLITE_CONSTRAINT:
            return StatusDuplicateKey;
        case SQLITE_FULL:
            return StatusDiskFull;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return StatusAccessDenied;
        case SQLITE_NOTADB:
            return StatusNotDataFile;
        default:
            return StatusIoError;
    }
}

// sqlite3_exec runs every semicolon-separated statement in the string, which the schema built in
// CreateSqliteStore relies on; no rows are collected.
int Execute(sqlite3* db, const std::string& sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

// Nulling the handle lets the destructor pass over every slot, including per-key statements never
// prepared, because finalizing a null handle does nothing.
void Finalize(sqlite3_stmt*& statement) {
    sqlite3_finalize(statement);
    statement = nullptr;
}

// Statements are marked persistent because each is kept for the life of the store and reset
// between uses; a failed preparation returns nullptr, which callers turn into StatusIoError or
// false.
sqlite3_stmt* Prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    return statement;
}

// The columns of a key: its sorting form and its sequence number.
std::string KeyColumn(size_t key) {
    // Key 0 uses columns k0 and s0, key 1 uses k1 and s1; the table is created and every statement
    // is built with these same names, so they must stay in step.
    return std::string("k").append(std::to_string(key));
}
std::string SequenceColumn(size_t key) {
    return std::string("s").append(std::to_string(key));
}

// One prepared statement per seek kind for each key; the value of a Seek indexes this many slots,
// in the order PrepareKey lists its queries.
constexpr size_t SeekCount = 8;

// Why a file could not be read as a data file: a full disk (the first opener makes the
// store's work files), another failure to read or write, or not a data file of ours.
int16_t OpenFailure(sqlite3* db, int rc) {
    // A full disk is recognised by the result code or by the errno SQLite last saw, since opening
    // may first write the store's work files.
    if ((rc & 0xFF) == SQLITE_FULL || sqlite3_system_errno(db) == ENOSPC) return StatusDiskFull;
    if ((rc & 0xFF) == SQLITE_IOERR || (rc & 0xFF) == SQLITE_CANTOPEN) return StatusIoError;
    const int16_t status = SqliteStatus(rc);
    // Any other code that would count as an I/O error is taken to mean the file is not one of
    // ours.
    return status == StatusIoError ? StatusNotDataFile : status;
}

// One open data file: a connection, its lock-file record, and statements prepared once and reset
// after each use; the connection is opened without SQLite's mutex, so one store serves one thread
// at a time.
class SqliteStore final : public RecordStore {
  public:
    sqlite3* db = nullptr;
    LockFileRecord lockFile;

    // An abandoned store releases nothing, leaving connection, statements and lock file to the
    // process that still uses them.
    ~SqliteStore() override {
        if (abandoned) return;
        for (auto& key : keys)
            for (sqlite3_stmt*& statement : key) Finalize(statement);
        for (sqlite3_stmt** statement :
             {&byPosition, &insert, &update, &remove, &loadCounters, &saveCounters})
            Finalize(*statement);
        sqlite3_close(db);
        CloseLockFile(lockFile);
    }

    // ?1 is the position, ?2 the data, and key n takes ?(3+2n) for its form and ?(4+2n) for its
    // sequence; with two keys the insert ends VALUES (?1, ?2, ?3, ?4, ?5, ?6). Write binds the
    // same numbers.
    bool PrepareFile(size_t keyCount) {
        std::string columns, placeholders, assignments;
        for (size_t key = 0; key < keyCount; ++key) {
            const std::string k = KeyColumn(key), q = SequenceColumn(key);
            columns += ", " + k + ", " + q;
            placeholders +=
                ", ?" + std::to_string(3 + 2 * key) + ", ?" + std::to_string(4 + 2 * key);
            assignments += ", " + k + " = ?" + std::to_string(3 + 2 * key) + ", " + q + " = ?" +
                           std::to_string(4 + 2 * key);
        }
        // All slots start null, which PrepareKey reads as not yet prepared.
        keys.assign(keyCount, {});
        byPosition = Prepare(db, "SELECT data" + columns + " FROM records WHERE position = ?1");
        insert = Prepare(db, "INSERT INTO records(position, data" + columns + ") VALUES (?1, ?2" +
                                 placeholders + ")");
        update = Prepare(db, "UPDATE records SET data = ?2" + assignments + " WHERE position = ?1");
        remove = Prepare(db, "DELETE FROM records WHERE position = ?1");
        loadCounters = Prepare(db, "SELECT nextPosition, nextSequence FROM counters");
        saveCounters = Prepare(db, "UPDATE counters SET nextPosition = ?1, nextSequence = ?2");
        // Any statement that failed to prepare makes the whole file fail to open with
        // StatusIoError.
        return byPosition && insert && update && remove && loadCounters && saveCounters;
    }

    // Appends up to limit rows along the key in the seek's order, copying each form and data into
    // into.bytes and keeping offsets rather than pointers, so the buffer may grow between rows. A
    // null collating form is bound as NULL, which only the two whole-key seeks accept; in the
    // others the comparison is never true and no rows come back.
    int16_t ReadRows(size_t key, Seek seek, const std::string* collating, int64_t sequence,
                     size_t limit, RowBatch& into) override {
        if (!PrepareKey(key)) return StatusIoError;
        sqlite3_stmt* statement = keys[key][static_cast<size_t>(seek)];
        if (collating == nullptr)
            sqlite3_bind_null(statement, 1);
        else
            sqlite3_bind_blob(statement, 1, collating->data(),
                              static_cast<int>(collating->size()), SQLITE_STATIC);
        sqlite3_bind_int64(statement, 2, static_cast<sqlite3_int64>(limit));
        // Only the two seeks that continue after or before a (form, sequence) pair use ?3; the
        // others have two parameters.
        if (sqlite3_bind_parameter_count(statement) >= 3)
            sqlite3_bind_int64(statement, 3, sequence);
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            CachedRow row{};
            // Columns follow PrepareKey's select: 0 position, 1 form, 2 sequence, 3 data.
            row.position = static_cast<uint32_t>(sqlite3_column_int64(statement, 0));
            row.sequence = sqlite3_column_int64(statement, 2);
            const auto* form = static_cast<const char*>(sqlite3_column_blob(statement, 1));
            row.collatingLength = static_cast<size_t>(sqlite3_column_bytes(statement, 1));
            row.collatingAt = into.bytes.size();
            // A zero-length blob comes back as a null pointer, so an empty string stands in with a
            // length of 0.
            into.bytes.append(form != nullptr ? form : "", row.collatingLength);
            const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, 3));
            row.dataLength = static_cast<size_t>(sqlite3_column_bytes(statement, 3));
            row.dataAt = into.bytes.size();
            into.bytes.append(data != nullptr ? data : "", row.dataLength);
            into.rows.push_back(row);
        }
        sqlite3_reset(statement);
        // SQLITE_DONE means every matching row was read or the limit was met.
        return rc == SQLITE_DONE ? StatusOk : SqliteStatus(rc);
    }

    // The select lists data first and then each key's form and sequence, so key n's form is column
    // 1+2n and its sequence the next; key 2 reads columns 5 and 6. A missing position gives
    // StatusOk with found false.
    int16_t ReadAtPosition(uint32_t position, int key, Row& row, bool& found) override {
        found = false;
        sqlite3_stmt* statement = byPosition;
        sqlite3_bind_int64(statement, 1, position);
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW) {
            found = true;
            row.position = position;
            const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, 0));
            row.data.assign(data != nullptr ? data : "",
                            static_cast<size_t>(sqlite3_column_bytes(statement, 0)));
            const int column = 1 + 2 * key;
            const auto* form = static_cast<const char*>(sqlite3_column_blob(statement, column));
            row.collating.assign(form != nullptr ? form : "",
                                 static_cast<size_t>(sqlite3_column_bytes(statement, column)));
            row.sequence = sqlite3_column_int64(statement, column + 1);
        }
        sqlite3_reset(statement);
        return (rc == SQLITE_ROW || rc == SQLITE_DONE) ? StatusOk : SqliteStatus(rc);
    }

    int16_t LockRecord(uint32_t position) override {
        // A record held by another session is reported at once as StatusRecordBusy rather than
        // waited for.
        return korvidan::LockRecord(lockFile, position) ? StatusOk : StatusRecordBusy;
    }

    void UnlockRecord(uint32_t position) override { korvidan::UnlockRecord(lockFile, position); }

    uint64_t ChangeStamp() override { return korvidan::ChangeStamp(lockFile); }

    // Writers kept waiting by it give up after the busy timeout.
    void MarkTransaction() override { korvidan::MarkTransaction(lockFile); }

    // A write is marked in the lock file so that readers drop what they read ahead.
    int16_t BeginWrite(WriteCounters& counters) override {
        BeginChange(lockFile);
        // BEGIN IMMEDIATE takes the write lock at once, so the counters read next cannot change
        // under another writer before EndWrite commits; a held lock is waited on through the busy
        // handler set at open.
        int16_t status = SqliteStatus(Execute(db, "BEGIN IMMEDIATE"));
        if (status == StatusOk) {
            const int rc = sqlite3_step(loadCounters);
            if (rc == SQLITE_ROW) {
                counters.nextPosition = sqlite3_column_int64(loadCounters, 0);
                counters.nextSequence = sqlite3_column_int64(loadCounters, 1);
            }
            sqlite3_reset(loadCounters);
            // The counters table must hold its one row; without it the transaction is rolled back
            // and the write refused.
            status = rc == SQLITE_ROW ? StatusOk : StatusIoError;
            if (status != StatusOk) Execute(db, "ROLLBACK");
        }
        // The change mark is ended on every failure, keeping BeginChange and EndChange paired; on
        // success EndWrite ends it.
        if (status != StatusOk) EndChange(lockFile);
        return status;
    }

    // Expects a BeginWrite that returned StatusOk; status is the outcome of the writes since, and
    // anything but StatusOk, or a failure to save the counters or commit, rolls all of them back.
    // The change mark is ended in every case.
    int16_t EndWrite(int16_t status, const WriteCounters& counters) override {
        if (status == StatusOk) {
            sqlite3_bind_int64(saveCounters, 1, counters.nextPosition);
            sqlite3_bind_int64(saveCounters, 2, counters.nextSequence);
            status = SqliteStatus(sqlite3_step(saveCounters));
            sqlite3_reset(saveCounters);
        }
        if (status == StatusOk) status = SqliteStatus(Execute(db, "COMMIT"));
        if (status != StatusOk) Execute(db, "ROLLBACK");
        EndChange(lockFile);
        return status;
    }

    int16_t Insert(int64_t position, const std::string& data,
                   const std::vector<std::string>& forms,
                   const std::vector<int64_t>& sequences) override {
        // A position already present, or a clash in a unique index, fails the constraint and comes
        // back as StatusDuplicateKey.
        return Write(insert, position, data, forms, sequences);
    }

    int16_t Update(int64_t position, const std::string& data,
                   const std::vector<std::string>& forms,
                   const std::vector<int64_t>& sequences) override {
        // An update of a position with no row changes nothing and still returns StatusOk.
        return Write(update, position, data, forms, sequences);
    }

    int16_t Remove(uint32_t position) override {
        sqlite3_bind_int64(remove, 1, position);
        // Removing a position that is not there also returns StatusOk.
        const int16_t status = SqliteStatus(sqlite3_step(remove));
        sqlite3_reset(remove);
        return status;
    }

    // The child of a fork must not close a connection its parent still uses.
    void Abandon() override { abandoned = true; }

  private:
    bool abandoned = false;
    // The statements that read along each key, by seek; prepared on the key's first use.
    std::vector<std::array<sqlite3_stmt*, SeekCount>> keys;
    // Prepared by PrepareFile and finalized by the destructor.
    sqlite3_stmt* byPosition = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* remove = nullptr;
    sqlite3_stmt* loadCounters = nullptr;
    sqlite3_stmt* saveCounters = nullptr;

    // The first slot marks a key as prepared. Seeks 0 and 1 walk the whole key up or down, 2 to 5
    // start at, after, at or before a form, and 6 and 7 continue strictly after or before a (form,
    // sequence) pair; every query orders by form then sequence, matching the key's index, with ?2
    // as the row limit.
    bool PrepareKey(size_t key) {
        auto& s = keys[key];
        if (s[0] != nullptr) return true;
        const std::string k = KeyColumn(key), q = SequenceColumn(key);
        const std::string select = "SELECT position, " + k + ", " + q + ", data FROM records ";
        const std::string up = " ORDER BY " + k + ", " + q + " LIMIT ?2";
        const std::string down = " ORDER BY " + k + " DESC, " + q + " DESC LIMIT ?2";
        const std::string sql[SeekCount] = {
            select + "WHERE ?1 IS NULL" + up,
            select + "WHERE ?1 IS NULL" + down,
            select + "WHERE " + k + " >= ?1" + up,
            select + "WHERE " + k + " > ?1" + up,
            select + "WHERE " + k + " <= ?1" + down,
            select + "WHERE " + k + " < ?1" + down,
            select + "WHERE (" + k + ", " + q + ") > (?1, ?3)" + up,
            select + "WHERE (" + k + ", " + q + ") < (?1, ?3)" + down,
        };
        bool prepared = true;
        // Every slot is filled with a handle or null even after a failure, so the destructor can
        // finalize them all.
        for (size_t seek = 0; seek < SeekCount; ++seek) {
            s[seek] = Prepare(db, sql[seek]);
            prepared = prepared && s[seek] != nullptr;
        }
        return prepared;
    }

    // SQLITE_STATIC makes SQLite read data and forms in place, so they must live until the step;
    // clearing bindings after the reset drops those pointers. forms and sequences need one entry
    // per key, and statement must be insert or update from PrepareFile.
    int16_t Write(sqlite3_stmt* statement, int64_t position, const std::string& data,
                  const std::vector<std::string>& forms, const std::vector<int64_t>& sequences) {
        sqlite3_bind_int64(statement, 1, position);
        sqlite3_bind_blob(statement, 2, data.data(), static_cast<int>(data.size()),
                          SQLITE_STATIC);
        for (size_t key = 0; key < forms.size(); ++key) {
            sqlite3_bind_blob(statement, static_cast<int>(3 + 2 * key), forms[key].data(),
                              static_cast<int>(forms[key].size()), SQLITE_STATIC);
            sqlite3_bind_int64(statement, static_cast<int>(4 + 2 * key), sequences[key]);
        }
        const int16_t status = SqliteStatus(sqlite3_step(statement));
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        return status;
    }
};

}  // namespace

std::unique_ptr<RecordStore> OpenSqliteStore(const std::string& path, RecordLayout& layout,
                                             std::string& layoutBytes, int16_t& status) {
    struct stat info {};
    status = StatusOk;
    // Checked before SQLite opens the file, so that a missing path, a directory or a file without
    // read and write permission each gets its own status.
    if (path.empty() || stat(path.c_str(), &info) != 0)
        status = StatusFileNotFound;
    else if (!S_ISREG(info.st_mode))
        status = StatusNotDataFile;
    else if (access(path.c_str(), R_OK | W_OK) != 0)
        status = StatusAccessDenied;
    if (status != StatusOk) return nullptr;

    auto store = std::make_unique<SqliteStore>();
    // Without SQLITE_OPEN_CREATE a file removed meanwhile is not made again; on failure the handle
    // SQLite still sets is closed by the store's destructor.
    if (sqlite3_open_v2(path.c_str(), &store->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        status = StatusAccessDenied;
    if (status == StatusOk) {
        // Installed before the first statement, so that even the first read waits on writers
        // through the lock-file record.
        sqlite3_busy_handler(store->db, WaitForWriters, &store->lockFile);
        sqlite3_stmt* check = Prepare(store->db, "PRAGMA application_id");
        const int rc = check != nullptr ? sqlite3_step(check) : sqlite3_errcode(store->db);
        if (rc != SQLITE_ROW)
            status = OpenFailure(store->db, rc);
        else if (sqlite3_column_int(check, 0) != ApplicationId)
            status = StatusNotDataFile;
        sqlite3_finalize(check);
    }
    if (status == StatusOk) {
        // synchronous is a setting of the connection, not the file, so it is set at every open.
        Execute(store->db, "PRAGMA synchronous = NORMAL");
        sqlite3_stmt* read = Prepare(store->db, "SELECT bytes FROM layout");
        // Failure is assumed until the stored layout has been read and parsed.
        status = StatusIoError;
        if (read != nullptr && sqlite3_step(read) == SQLITE_ROW) {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(read, 0));
            layoutBytes.assign(bytes != nullptr ? bytes : "",
                               static_cast<size_t>(sqlite3_column_bytes(read, 0)));
            if (ParseRecordLayout(reinterpret_cast<const uint8_t*>(layoutBytes.data()),
                                  static_cast<int32_t>(layoutBytes.size()), true,
                                  layout) == StatusOk)
                status = StatusOk;
        }
        sqlite3_finalize(read);
    }
    // The statements need the key count of the layout just read.
    if (status == StatusOk && !store->PrepareFile(layout.keys.size())) status = StatusIoError;
    if (status == StatusOk) status = OpenLockFile(path, store->lockFile);
    // On failure the store is destroyed here, closing the connection.
    if (status != StatusOk) return nullptr;
    return store;
}

int16_t CreateSqliteStore(const std::string& path, const RecordLayout& layout) {
    struct stat info {};
    // A path already taken is refused before any work; the link below catches one made meanwhile.
    if (stat(path.c_str(), &info) == 0) return StatusFileExists;

    // Built under a temporary name and linked into place, so that the file appears
    // whole or not at all and never replaces one made meanwhile.
    const std::string building = path + ".new" + std::to_string(getpid());
    // Clears a leftover from an earlier attempt by a process with the same id.
    unlink(building.c_str());
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(building.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        unlink(building.c_str());
        // ENOENT is taken to mean the directory does not exist.
        return errno == ENOENT ? StatusFileNotFound : StatusAccessDenied;
    }
    std::string columns, indexes;
    for (size_t key = 0; key < layout.keys.size(); ++key) {
        const std::string k = KeyColumn(key), q = SequenceColumn(key);
        columns += ", " + k + " BLOB NOT NULL, " + q + " INTEGER NOT NULL";
        // Each index orders by form then sequence, as the queries in PrepareKey do, so reading
        // along a key walks its index.
        indexes += std::string("CREATE ") + (layout.keys[key].duplicates ? "" : "UNIQUE ") +
                   "INDEX key" + std::to_string(key) + " ON records(" + k + ", " + q + ");";
    }
    // page_size must come before any table exists to take effect, and WAL is recorded in the file
    // so later connections use it; both counters start at 1, and the tables and the layout row are
    // committed together.
    const std::string schema =
        "PRAGMA page_size = 4096; PRAGMA journal_mode = WAL; PRAGMA application_id = " +
        std::to_string(ApplicationId) +
        "; BEGIN; CREATE TABLE layout(bytes BLOB NOT NULL);"
        "CREATE TABLE counters(nextPosition INTEGER NOT NULL, nextSequence INTEGER NOT NULL);"
        "INSERT INTO counters VALUES (1, 1);"
        "CREATE TABLE records(position INTEGER PRIMARY KEY, data BLOB NOT NULL" +
        columns + ");" + indexes;
    int16_t status = SqliteStatus(Execute(db, schema));
    if (status == StatusOk) {
        const std::string bytes = EncodeRecordLayout(layout);
        sqlite3_stmt* insert = Prepare(db, "INSERT INTO layout VALUES (?1)");
        if (insert == nullptr) {
            status = StatusIoError;
        } else {
            sqlite3_bind_blob(insert, 1, bytes.data(), static_cast<int>(bytes.size()),
                              SQLITE_STATIC);
            status = SqliteStatus(sqlite3_step(insert));
            sqlite3_finalize(insert);
        }
    }
    if (status == StatusOk) status = SqliteStatus(Execute(db, "COMMIT"));
    sqlite3_close(db);
    // EEXIST means another file was linked to the path meanwhile.
    if (status == StatusOk && link(building.c_str(), path.c_str()) != 0)
        status = errno == EEXIST ? StatusFileExists : StatusAccessDenied;
    // The temporary name goes in every case: after a link the path keeps the file, and after a
    // failure the partial database is removed, with any WAL or shared-memory file left beside it.
    unlink(building.c_str());
    unlink((building + "-wal").c_str());
    unlink((building + "-shm").c_str());
    return status;
}

}  // namespace korvidan
