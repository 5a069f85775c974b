// The server store. A catalog table (korvidan_files) lists the files of an
// installation by name, with each file's layout and writer counters; each file's
// records live in a table named after its number in the catalog, with the same
// columns as a file of the SQLite store: position, data, and for every key its sorting
// form and sequence. Values always travel as parameters in binary form.
#include "records/server_store.h"

#include <endian.h>
#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "records/record_manager.h"

namespace korvidan {

namespace {

// Passed to libpq as the connect_timeout keyword, which takes a string of whole seconds; Connect
// applies it to every connection it opens.
constexpr const char* ConnectTimeoutSeconds = "5";
// The key of a transaction-scoped advisory lock, held from just after BEGIN until COMMIT, so the
// catalog check, the new catalog row and the records table are all made under it.
constexpr int64_t CatalogLock = 0x4B524D43;  // serialises the making of the catalog
// Statement slots kept for each key, one per Seek value, so every Seek value must be below this; a
// key's statements start at FixedCount + key * SeekCount, so key 1 with a seek of value 2 is
// statement 6 + 8 + 2 = 16.
constexpr size_t SeekCount = 8;
// The server's type OIDs, given to PQprepare so each binary parameter is read with the width
// Parameters sends: 8 bytes for Int8Type, 4 for Int4Type.
constexpr Oid ByteaType = 17;
constexpr Oid Int8Type = 20;
constexpr Oid Int4Type = 23;

// The last readable error, shared by every store in the process: set by Connect, Lost, Ready and
// the open, create and count calls, cleared on a good reconnect or a new connection, and read
// through ServerProblem.
std::string Problem;

// Writes made by this process to each file (by its lock space), so that one open file
// drops its read-ahead at once when another open file of the same process writes.
std::unordered_map<int32_t, uint64_t> LocalWrites;

// A result that is cleared when it goes out of scope.
struct Result {
    // Owns one PGresult; copying is deleted so that only one destructor ever clears it.
    PGresult* result = nullptr;
    Result() = default;
    explicit Result(PGresult* r) : result(r) {}
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    ~Result() { PQclear(result); }
    // Clears the previous result before keeping the new one, so one Result can carry a sequence of
    // statements, as in CreateServerStore.
    void Reset(PGresult* r) {
        PQclear(result);
        result = r;
    }
};

// Keeps only the first line of a server message, and treats null as empty: "ERROR: x\nDETAIL: y"
// gives "ERROR: x".
std::string FirstLine(const char* text) {
    std::string line = text != nullptr ? text : "";
    const size_t end = line.find('\n');
    return end == std::string::npos ? line : line.substr(0, end);
}

// The server of a connection as a message names it: host (or socket folder), port and
// database, never the password.
std::string ServerOf(const PGconn* conn) {
    // Null host, port or database become empty text rather than undefined behaviour.
    const auto text = [](const char* value) { return std::string(value != nullptr ? value : ""); };
    return "data server " + text(PQhost(conn)) + ":" + text(PQport(conn)) + " (database " +
           text(PQdb(conn)) + ")";
}

// Maps the SQLSTATE of a failed result to a status; a code not listed, or no code at all (as when
// the connection is gone), gives StatusIoError. OpenServerStore and CountServerFiles rely on a
// missing table coming back as StatusFileNotFound to recognise a server with no catalog.
int16_t StatusOfState(const PGresult* result) {
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    const std::string code = state != nullptr ? state : "";
    if (code == "23505") return StatusDuplicateKey;
    if (code == "53100") return StatusDiskFull;
    if (code == "42501") return StatusAccessDenied;
    if (code == "42P01") return StatusFileNotFound;
    if (code == "55P03" || code == "40P01" || code == "40001") return StatusFileBusy;
    return StatusIoError;
}

// Reads a binary int8 column: its 8 bytes are big-endian and are turned to host order; any other
// length, including a NULL of length 0, yields 0.
int64_t Int8At(const PGresult* result, int row, int column) {
    uint64_t value = 0;
    if (PQgetlength(result, row, column) == 8) std::memcpy(&value, PQgetvalue(result, row, column), 8);
    return static_cast<int64_t>(be64toh(value));
}

// Quiet: the server's notices (an unlock of a lock not held, say) never reach the terminal.
void IgnoreNotice(void*, const char*) {}

// Opens a connection with the server string as dbname; expand_dbname set to 1 lets that string be
// a whole connection string or URI, and the fallback application name is used only when it names
// none.
PGconn* Connect(const std::string& server, int16_t& status) {
    const char* keys[] = {"connect_timeout", "fallback_application_name", "dbname", nullptr};
    const char* values[] = {ConnectTimeoutSeconds, "korvidan", server.c_str(), nullptr};
    // PQconnectdbParams returns null only when out of memory; otherwise a failed connection is
    // still an object that must be finished.
    PGconn* conn = PQconnectdbParams(keys, values, 1);
    if (conn == nullptr || PQstatus(conn) != CONNECTION_OK) {
        Problem = "cannot reach the " + (conn != nullptr ? ServerOf(conn) : "data server") + ": " +
                  FirstLine(conn != nullptr ? PQerrorMessage(conn) : "out of memory");
        PQfinish(conn);
        status = StatusIoError;
        return nullptr;
    }
    // Set once the connection is good, so notices of this whole session are dropped.
    PQsetNoticeProcessor(conn, IgnoreNotice, nullptr);
    return conn;
}

// Runs SQL without parameters (several statements allowed); the status of the last.
int16_t Execute(PGconn* conn, const std::string& sql, Result& result) {
    // With several statements libpq stops at the first that fails and returns that error;
    // otherwise the result is that of the last statement.
    result.Reset(PQexec(conn, sql.c_str()));
    const ExecStatusType state = PQresultStatus(result.result);
    if (state == PGRES_COMMAND_OK || state == PGRES_TUPLES_OK) return StatusOk;
    return StatusOfState(result.result);
}

// Binary parameters of one statement.
struct Parameters {
    // Values for the binary bytea parameters point into the caller's strings, which must outlive
    // the statement; numbers point into the numbers buffer.
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    std::vector<std::array<char, 8>> numbers;

    // Reserving the count up front keeps emplace_back from reallocating numbers and leaving
    // earlier value pointers dangling, so count must be at least the number of numeric parameters.
    explicit Parameters(size_t count) { numbers.reserve(count); }
    void Bytes(const std::string& bytes) {
        values.push_back(bytes.data());
        lengths.push_back(static_cast<int>(bytes.size()));
        // Format 1 marks the parameter as binary.
        formats.push_back(1);
    }
    // The binary protocol wants integers big-endian; the bytes are copied as they are into
    // numbers.
    void Int8(int64_t value) { Number(htobe64(static_cast<uint64_t>(value))); }
    void Int4(int32_t value) { Number(htobe32(static_cast<uint32_t>(value))); }

  private:
    // A number already in network byte order.
    template <typename Big>
    void Number(Big big) {
        numbers.emplace_back();
        std::memcpy(numbers.back().data(), &big, sizeof big);
        values.push_back(numbers.back().data());
        lengths.push_back(sizeof big);
        formats.push_back(1);
    }
};

// The statements of an open file, prepared on first use.
enum Statement : size_t { ReadAt, InsertRow, UpdateRow, RemoveRow, TryLock, Unlock, FixedCount };

// Fields up to localWrites are set by OpenServerStore before StartSession; a write goes
// BeginWrite, then Insert, Update or Remove, then EndWrite, with inWrite true in between.
class ServerStore final : public RecordStore {
  public:
    PGconn* conn = nullptr;
    int64_t fileId = 0;
    // The table OID's low 32 bits: the first key of every advisory record lock, and the suffix of
    // the notification channel.
    int32_t lockSpace = 0;  // the records table's object number: unique on the server
    std::string table;
    size_t keyCount = 0;
    std::vector<bool> uniqueKeys;
    // Points at this table's entry in LocalWrites; references to unordered_map elements stay valid
    // as other entries are added.
    uint64_t* localWrites = nullptr;

    ~ServerStore() override {
        // An abandoned connection is left as it is, so a forked child never sends a close on the
        // parent's socket.
        if (!abandoned) PQfinish(conn);
    }

    // Sets up a session: waits for a file's other writers at most 10 s (then 85, as
    // while a long transaction holds the file), and hears of every change committed to it.
    int16_t StartSession() {
        Result result;
        // Both run in one PQexec; if the SET fails the LISTEN is not run.
        return Execute(conn, "SET lock_timeout = '10s'; LISTEN " + Channel(), result);
    }

    // Parameters go in the order StatementText numbers them: the key value as $1 unless First or
    // Last, then the limit, then for After and Before the sequence as $3; for First and Last the
    // limit alone is $1 and collating is not read.
    int16_t ReadRows(size_t key, Seek seek, const std::string* collating, int64_t sequence,
                     size_t limit, RowBatch& into) override {
        Parameters parameters(3);
        if (seek != Seek::First && seek != Seek::Last) parameters.Bytes(*collating);
        parameters.Int8(static_cast<int64_t>(limit));
        if (seek == Seek::After || seek == Seek::Before) parameters.Int8(sequence);
        Result result;
        const int16_t status =
            Run(FixedCount + key * SeekCount + static_cast<size_t>(seek), parameters, result);
        if (status != StatusOk) return status;
        const int rows = PQntuples(result.result);
        // Columns are position, key, sequence and data, as StatementText selects them. Key and
        // data bytes are appended to one buffer and kept as offsets, because a later append may
        // move that buffer.
        for (int i = 0; i < rows; ++i) {
            CachedRow row{};
            row.position = static_cast<uint32_t>(Int8At(result.result, i, 0));
            row.sequence = Int8At(result.result, i, 2);
            row.collatingLength = static_cast<size_t>(PQgetlength(result.result, i, 1));
            row.collatingAt = into.bytes.size();
            into.bytes.append(PQgetvalue(result.result, i, 1), row.collatingLength);
            row.dataLength = static_cast<size_t>(PQgetlength(result.result, i, 3));
            row.dataAt = into.bytes.size();
            into.bytes.append(PQgetvalue(result.result, i, 3), row.dataLength);
            into.rows.push_back(row);
        }
        return StatusOk;
    }

    // A missing row leaves found false with StatusOk. Columns are data, then a key and a sequence
    // for each key, so key n is at column 1 + 2n: key 2 reads columns 5 and 6.
    int16_t ReadAtPosition(uint32_t position, int key, Row& row, bool& found) override {
        found = false;
        Parameters parameters(1);
        parameters.Int8(position);
        Result result;
        const int16_t status = Run(ReadAt, parameters, result);
        if (status != StatusOk || PQntuples(result.result) == 0) return status;
        found = true;
        row.position = position;
        row.data.assign(PQgetvalue(result.result, 0, 0),
                        static_cast<size_t>(PQgetlength(result.result, 0, 0)));
        const int column = 1 + 2 * key;
        row.collating.assign(PQgetvalue(result.result, 0, column),
                             static_cast<size_t>(PQgetlength(result.result, 0, column)));
        row.sequence = Int8At(result.result, 0, column + 1);
        return StatusOk;
    }

    // The server counts a session's locks of one key; ours is one lock, held or not.
    int16_t LockRecord(uint32_t position) override {
        // A position already held returns at once without a second server lock, so one
        // UnlockRecord always releases it fully.
        if (std::find(held.begin(), held.end(), position) != held.end()) return StatusOk;
        Parameters parameters(2);
        parameters.Int4(lockSpace);
        parameters.Int4(static_cast<int32_t>(position));
        Result result;
        const int16_t status = Run(TryLock, parameters, result);
        if (status != StatusOk) return status;
        // pg_try_advisory_lock returns a boolean, which in binary form is one byte, nonzero when
        // the lock was taken.
        const bool taken = PQntuples(result.result) == 1 && PQgetlength(result.result, 0, 0) == 1 &&
                           PQgetvalue(result.result, 0, 0)[0] != 0;
        if (taken) held.push_back(position);
        return taken ? StatusOk : StatusRecordBusy;
    }

    void UnlockRecord(uint32_t position) override {
        // A position this store does not hold is ignored; it leaves held before the server is
        // asked, so it is forgotten even if the unlock fails.
        const auto at = std::find(held.begin(), held.end(), position);
        if (at == held.end()) return;
        held.erase(at);
        if (PQstatus(conn) != CONNECTION_OK) return;  // the server let go with the connection
        Parameters parameters(2);
        parameters.Int4(lockSpace);
        parameters.Int4(static_cast<int32_t>(position));
        Result result;
        // The result is dropped; a failed unlock leaves nothing more to do.
        Run(Unlock, parameters, result);
    }

    // The socket is looked at once a millisecond at most: a notice is heard within that
    // time of its arrival, and reading ahead costs no system call per record.
    uint64_t ChangeStamp() override {
        // Returns 0 while connected-down or inside a write, when no stamp is given.
        if (PQstatus(conn) != CONNECTION_OK || inWrite) return 0;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastLook >= std::chrono::milliseconds(1)) {
            lastLook = now;
            // A 0 from PQconsumeInput means the read failed, and the call gives no stamp.
            if (PQconsumeInput(conn) == 0) return 0;
            // Every notification counts as one change; this connection LISTENs on its file's
            // channel only.
            while (PGnotify* notice = PQnotifies(conn)) {
                ++stamp;
                PQfreemem(notice);
            }
        }
        // Adds this process's own writes to the file, which Write, Remove and EndWrite count as
        // they happen, so another open file of the process sees them without a notification.
        return stamp + *localWrites;
    }

    // Reconnects if needed, then opens a transaction and locks the file's catalog row FOR UPDATE,
    // so writers of a file run one at a time and each reads the counters the last one committed.
    int16_t BeginWrite(WriteCounters& counters) override {
        if (!Ready()) return StatusIoError;
        Result result;
        int16_t status = Execute(conn,
                                 "BEGIN; SELECT next_position, next_sequence FROM korvidan_files "
                                 "WHERE id = " + std::to_string(fileId) + " FOR UPDATE",
                                 result);
        // No row: the file's catalog entry is gone.
        if (status == StatusOk && PQntuples(result.result) != 1) status = StatusFileNotFound;
        if (status == StatusOk) {
            // Counters come back as text from a query without parameters.
            counters.nextPosition = std::stoll(PQgetvalue(result.result, 0, 0));
            counters.nextSequence = std::stoll(PQgetvalue(result.result, 0, 1));
            inWrite = true;
        } else {
            // The reason is kept for ServerProblem and the failed transaction is undone.
            Lost(result);
            Rollback();
        }
        return status;
    }

    // A transaction kept open holds the file's catalog row; other writers wait for it
    // as long as the session's lock timeout.
    void MarkTransaction() override {}

    // Counts a write whatever the outcome. On success the new counters, the NOTIFY and COMMIT go
    // in one PQexec; the server sends the notification only when the transaction commits.
    int16_t EndWrite(int16_t status, const WriteCounters& counters) override {
        ++*localWrites;
        if (!inWrite) {
            // The transaction went with a lost connection: nothing of it was kept.
            return status == StatusOk ? StatusIoError : status;
        }
        inWrite = false;
        if (status != StatusOk) {
            Rollback();
            return status;
        }
        Result result;
        status = Execute(conn,
                         "UPDATE korvidan_files SET next_position = " +
                             std::to_string(counters.nextPosition) +
                             ", next_sequence = " + std::to_string(counters.nextSequence) +
                             " WHERE id = " + std::to_string(fileId) + "; NOTIFY " + Channel() +
                             "; COMMIT",
                         result);
        // A transaction the server had already given up answers COMMIT with ROLLBACK.
        if (status == StatusOk && std::strcmp(PQcmdStatus(result.result), "COMMIT") != 0)
            status = StatusIoError;
        if (status != StatusOk) {
            Lost(result);
            Rollback();
        }
        return status;
    }

    // The statement is an INSERT that writes no row on a clash, which Write turns into
    // StatusDuplicateKey.
    int16_t Insert(int64_t position, const std::string& data,
                   const std::vector<std::string>& forms,
                   const std::vector<int64_t>& sequences) override {
        return Write(InsertRow, position, data, forms, sequences);
    }

    // Changes the row at the position, unless a unique key would repeat another record's value.
    int16_t Update(int64_t position, const std::string& data,
                   const std::vector<std::string>& forms,
                   const std::vector<int64_t>& sequences) override {
        return Write(UpdateRow, position, data, forms, sequences);
    }

    // Only inside a write; deleting an absent position is not an error here.
    int16_t Remove(uint32_t position) override {
        if (!inWrite) return StatusIoError;
        ++*localWrites;
        Parameters parameters(1);
        parameters.Int8(position);
        Result result;
        return Run(RemoveRow, parameters, result);
    }

    // The child of a fork never speaks on its parent's connection, not even to close it.
    void Abandon() override { abandoned = true; }

  private:
    // Set by Abandon and read by the destructor alone.
    bool abandoned = false;
    bool inWrite = false;
    // Starting at 1 keeps the sum ChangeStamp returns apart from the 0 it gives while writing or
    // disconnected.
    uint64_t stamp = 1;  // changes heard of through this connection
    std::vector<uint32_t> held;  // the records this connection holds locked
    // Starts at the clock's epoch, so the first ChangeStamp looks at the socket.
    std::chrono::steady_clock::time_point lastLook;
    // Indexed by statement number; true once that statement is prepared in the current session.
    std::vector<bool> prepared;

    // The OID is taken unsigned so no minus sign reaches the identifier: a lockSpace of -5 gives
    // korvidan_4294967291.
    std::string Channel() const { return "korvidan_" + std::to_string(static_cast<uint32_t>(lockSpace)); }

    // Notes a connection that went down under a call.
    void Lost(const Result& result) {
        // A lost connection is reported first; otherwise a server error message, if any; else
        // Problem is left as it was.
        if (PQstatus(conn) != CONNECTION_OK)
            Problem = "lost the connection to the " + ServerOf(conn) + ": " +
                      FirstLine(PQerrorMessage(conn));
        else if (result.result != nullptr && PQresultErrorMessage(result.result)[0] != '\0')
            Problem = "the " + ServerOf(conn) + " refused: " +
                      FirstLine(PQresultErrorMessage(result.result));
    }

    void Rollback() {
        // Sent only on a live connection, with its result dropped; a lost connection already took
        // the transaction with it.
        if (PQstatus(conn) == CONNECTION_OK) PQclear(PQexec(conn, "ROLLBACK"));
    }

    // A connection that went down is made again (once per call): the statements are
    // prepared anew, the locks and any transaction it held are gone.
    bool Ready() {
        // PQreset tries once, on the same connection settings.
        if (PQstatus(conn) == CONNECTION_OK) return true;
        PQreset(conn);
        // Prepared statements belong to a session, so Run must prepare each one again.
        prepared.assign(prepared.size(), false);
        held.clear();  // a new session holds no locks
        // Notifications sent while the connection was down were lost, so the stamp moves and
        // read-ahead is dropped.
        ++stamp;
        // A transaction open before the loss is gone; EndWrite then reports StatusIoError.
        inWrite = false;
        if (PQstatus(conn) != CONNECTION_OK || StartSession() != StatusOk) {
            Problem = "cannot reach the " + ServerOf(conn) + ": " + FirstLine(PQerrorMessage(conn));
            return false;
        }
        Problem.clear();
        return true;
    }

    // Each key n has columns kn and sn, bound after $1 position and $2 data as $(3+2n) and
    // $(4+2n): with two keys an insert binds $1 to $6.
    std::string StatementText(size_t statement) const {
        std::string columns, placeholders, assignments, clash;
        for (size_t key = 0; key < keyCount; ++key) {
            const std::string k = "k" + std::to_string(key), q = "s" + std::to_string(key);
            columns += ", " + k + ", " + q;
            placeholders += ", $" + std::to_string(3 + 2 * key) + ", $" + std::to_string(4 + 2 * key);
            assignments += ", " + k + " = $" + std::to_string(3 + 2 * key) + ", " + q + " = $" +
                           std::to_string(4 + 2 * key);
            // Unique keys alone take part, compared on the key value only, as o.kn against that
            // key's parameter.
            if (uniqueKeys[key])
                clash += std::string(clash.empty() ? "" : " OR ") + "o." + k + " = $" +
                         std::to_string(3 + 2 * key);
        }
        switch (statement) {
            case ReadAt:
                return "SELECT data" + columns + " FROM " + table + " WHERE position = $1";
            case InsertRow:
                // A repeated position or unique key writes no row instead of failing the
                // transaction. Unique keys are indexed on (k, s) and KeyPlaces gives them sequence
                // 0, so a clash on that index means the same key value.
                return "INSERT INTO " + table + "(position, data" + columns + ") VALUES ($1, $2" +
                       placeholders + ") ON CONFLICT DO NOTHING";
            case UpdateRow:
                // Writers of a file take turns (its catalog row is held), so a clash with
                // another record's unique key is seen before it would spoil the transaction.
                return "UPDATE " + table + " SET data = $2" + assignments +
                       " WHERE position = $1" +
                       (clash.empty() ? ""
                                      : " AND NOT EXISTS (SELECT 1 FROM " + table +
                                            " o WHERE o.position <> $1 AND (" + clash + "))");
            case RemoveRow:
                return "DELETE FROM " + table + " WHERE position = $1";
            case TryLock:
                return "SELECT pg_try_advisory_lock($1, $2)";
            case Unlock:
                return "SELECT pg_advisory_unlock($1, $2)";
            default:
                break;
        }
        // Turns a statement number back into a key and a seek: 16 gives key 1 and seek value 2.
        const size_t key = (statement - FixedCount) / SeekCount;
        const auto seek = static_cast<Seek>((statement - FixedCount) % SeekCount);
        const std::string k = "k" + std::to_string(key), q = "s" + std::to_string(key);
        const std::string select = "SELECT position, " + k + ", " + q + ", data FROM " + table;
        const std::string up = " ORDER BY " + k + ", " + q;
        const std::string down = " ORDER BY " + k + " DESC, " + q + " DESC";
        switch (seek) {
            // First and Last take only the limit; the others compare the key value alone.
            case Seek::First:
                return select + up + " LIMIT $1";
            case Seek::Last:
                return select + down + " LIMIT $1";
            case Seek::AtLeast:
                return select + " WHERE " + k + " >= $1" + up + " LIMIT $2";
            case Seek::Above:
                return select + " WHERE " + k + " > $1" + up + " LIMIT $2";
            case Seek::AtMost:
                return select + " WHERE " + k + " <= $1" + down + " LIMIT $2";
            case Seek::Below:
                return select + " WHERE " + k + " < $1" + down + " LIMIT $2";
            // After and Before compare the pair (key, sequence), so reading goes on past the
            // current record even among duplicates of its value, in sequence order.
            case Seek::After:
                return select + " WHERE (" + k + ", " + q + ") > ($1, $3)" + up + " LIMIT $2";
            case Seek::Before:
                return select + " WHERE (" + k + ", " + q + ") < ($1, $3)" + down + " LIMIT $2";
        }
        return {};
    }

    // Must agree with the placeholders of StatementText and with the order in which callers push
    // Parameters.
    std::vector<Oid> ParameterTypes(size_t statement) const {
        switch (statement) {
            case ReadAt:
            case RemoveRow:
                return {Int8Type};
            case InsertRow:
            case UpdateRow: {
                std::vector<Oid> types = {Int8Type, ByteaType};
                for (size_t key = 0; key < keyCount; ++key) {
                    types.push_back(ByteaType);
                    types.push_back(Int8Type);
                }
                return types;
            }
            case TryLock:
            case Unlock:
                return {Int4Type, Int4Type};
            default:
                break;
        }
        const auto seek = static_cast<Seek>((statement - FixedCount) % SeekCount);
        if (seek == Seek::First || seek == Seek::Last) return {Int8Type};
        if (seek == Seek::After || seek == Seek::Before) return {ByteaType, Int8Type, Int8Type};
        return {ByteaType, Int8Type};
    }

    // Runs a statement of the file, preparing it on first use; rows come back binary.
    int16_t Run(size_t statement, const Parameters& parameters, Result& result) {
        if (!Ready()) return StatusIoError;
        // Grown once to the full count, covering every statement number below FixedCount +
        // keyCount * SeekCount.
        if (prepared.size() <= statement) prepared.resize(FixedCount + keyCount * SeekCount, false);
        // Named by statement number, so each name is unique within the session.
        const std::string name = "k" + std::to_string(statement);
        if (!prepared[statement]) {
            const std::vector<Oid> types = ParameterTypes(statement);
            result.Reset(PQprepare(conn, name.c_str(), StatementText(statement).c_str(),
                                   static_cast<int>(types.size()), types.data()));
            // A failed prepare leaves the statement marked unprepared, so the next call tries
            // again.
            if (PQresultStatus(result.result) != PGRES_COMMAND_OK) {
                Lost(result);
                return StatusOfState(result.result);
            }
            prepared[statement] = true;
        }
        // The last argument asks for results in binary form.
        result.Reset(PQexecPrepared(conn, name.c_str(), static_cast<int>(parameters.values.size()),
                                    parameters.values.data(), parameters.lengths.data(),
                                    parameters.formats.data(), 1));
        const ExecStatusType state = PQresultStatus(result.result);
        if (state == PGRES_TUPLES_OK || state == PGRES_COMMAND_OK) return StatusOk;
        Lost(result);
        return StatusOfState(result.result);
    }

    // Parameters are position, data, then each key's form and sequence; forms and sequences must
    // be as long as keyCount.
    int16_t Write(Statement statement, int64_t position, const std::string& data,
                  const std::vector<std::string>& forms, const std::vector<int64_t>& sequences) {
        if (!inWrite) return StatusIoError;
        ++*localWrites;
        // Numbers used are the position and one sequence per key, fewer than 2 + forms.size().
        Parameters parameters(2 + forms.size());
        parameters.Int8(position);
        parameters.Bytes(data);
        for (size_t key = 0; key < forms.size(); ++key) {
            parameters.Bytes(forms[key]);
            parameters.Int8(sequences[key]);
        }
        Result result;
        const int16_t status = Run(statement, parameters, result);
        if (status != StatusOk) return status;
        // No row written: an insert or update that would repeat a unique key value.
        return std::strcmp(PQcmdTuples(result.result), "0") == 0 ? StatusDuplicateKey : StatusOk;
    }
};

}  // namespace

// Connects, finds the file's catalog row by name ignoring case, parses its layout and starts the
// session; any failure returns null with status set, and the connection goes with the store.
std::unique_ptr<RecordStore> OpenServerStore(const std::string& server, const std::string& name,
                                             RecordLayout& layout, std::string& layoutBytes,
                                             int16_t& status) {
    status = StatusOk;
    auto store = std::make_unique<ServerStore>();
    store->conn = Connect(server, status);
    if (store->conn == nullptr) return nullptr;
    Problem.clear();
    Parameters parameters(1);
    parameters.Bytes(name);
    // to_regclass yields null when the records table does not exist, and otherwise its OID, which
    // becomes the lock space.
    Result result(PQexecParams(
        store->conn,
        "SELECT id::int8, layout, to_regclass('korvidan_r' || id)::oid::int8 FROM korvidan_files "
        "WHERE lower(name) = lower(convert_from($1, 'UTF8'))",
        1, nullptr, parameters.values.data(), parameters.lengths.data(), parameters.formats.data(),
        1));
    if (PQresultStatus(result.result) != PGRES_TUPLES_OK) {
        status = StatusOfState(result.result);  // no catalog yet: 12
        if (status != StatusFileNotFound) {
            Problem = "the " + ServerOf(store->conn) + " refused: " +
                      FirstLine(PQresultErrorMessage(result.result));
        }
        return nullptr;
    }
    // No row, several, or a catalog row whose records table is missing.
    if (PQntuples(result.result) != 1 || PQgetisnull(result.result, 0, 2)) {
        status = StatusFileNotFound;
        return nullptr;
    }
    store->fileId = Int8At(result.result, 0, 0);
    // Keeps the low 32 bits of the OID as a signed value.
    store->lockSpace = static_cast<int32_t>(static_cast<uint32_t>(Int8At(result.result, 0, 2)));
    store->table = "korvidan_r" + std::to_string(store->fileId);
    // All stores of this process that open the same table share this counter.
    store->localWrites = &LocalWrites[store->lockSpace];
    layoutBytes.assign(PQgetvalue(result.result, 0, 1),
                       static_cast<size_t>(PQgetlength(result.result, 0, 1)));
    if (ParseRecordLayout(reinterpret_cast<const uint8_t*>(layoutBytes.data()),
                          static_cast<int32_t>(layoutBytes.size()), true, layout) != StatusOk) {
        status = StatusNotDataFile;
        return nullptr;
    }
    store->keyCount = layout.keys.size();
    // A key allowing duplicates is not unique.
    for (const KeyDefinition& key : layout.keys) store->uniqueKeys.push_back(!key.duplicates);
    status = store->StartSession();
    if (status != StatusOk) return nullptr;
    return store;
}

// Makes the catalog if absent, adds the file's row if its name is new, and creates its records
// table with one index per key, all in one transaction; on any failure no COMMIT runs and PQfinish
// undoes the rest.
int16_t CreateServerStore(const std::string& server, const std::string& name,
                          const RecordLayout& layout) {
    int16_t status = StatusOk;
    PGconn* conn = Connect(server, status);
    if (conn == nullptr) return status;
    Problem.clear();
    Result result;
    status = Execute(conn,
                     "BEGIN; SELECT pg_advisory_xact_lock(" + std::to_string(CatalogLock) +
                         "); CREATE TABLE IF NOT EXISTS korvidan_files(id serial PRIMARY KEY, "
                         "name text NOT NULL, layout bytea NOT NULL, "
                         "next_position bigint NOT NULL DEFAULT 1, "
                         "next_sequence bigint NOT NULL DEFAULT 1); "
                         "CREATE UNIQUE INDEX IF NOT EXISTS korvidan_files_name "
                         "ON korvidan_files(lower(name))",
                     result);
    int64_t id = 0;
    if (status == StatusOk) {
        const std::string bytes = EncodeRecordLayout(layout);
        Parameters parameters(2);
        parameters.Bytes(name);
        parameters.Bytes(bytes);
        result.Reset(PQexecParams(
            conn,
            "INSERT INTO korvidan_files(name, layout) SELECT convert_from($1, 'UTF8'), $2 "
            "WHERE NOT EXISTS (SELECT 1 FROM korvidan_files "
            "WHERE lower(name) = lower(convert_from($1, 'UTF8'))) RETURNING id::int8",
            2, nullptr, parameters.values.data(), parameters.lengths.data(),
            parameters.formats.data(), 1));
        // No row returned means the name was already there.
        if (PQresultStatus(result.result) != PGRES_TUPLES_OK)
            status = StatusOfState(result.result);
        else if (PQntuples(result.result) == 0)
            status = StatusFileExists;
        else
            id = Int8At(result.result, 0, 0);
    }
    if (status == StatusOk) {
        const std::string table = "korvidan_r" + std::to_string(id);
        std::string columns, indexes;
        for (size_t key = 0; key < layout.keys.size(); ++key) {
            const std::string k = "k" + std::to_string(key), q = "s" + std::to_string(key);
            columns += ", " + k + " bytea NOT NULL, " + q + " bigint NOT NULL";
            // Each key is indexed on (value, sequence), UNIQUE unless it allows duplicates: for
            // file 3 with key 0 allowing duplicates and key 1 not, korvidan_r3_k0 and UNIQUE
            // korvidan_r3_k1.
            indexes += std::string("; CREATE ") + (layout.keys[key].duplicates ? "" : "UNIQUE ") +
                       "INDEX " + table + "_" + k + " ON " + table + "(" + k + ", " + q + ")";
        }
        status = Execute(conn,
                         "CREATE TABLE " + table +
                             "(position bigint PRIMARY KEY, data bytea NOT NULL" + columns + ")" +
                             indexes + "; COMMIT",
                         result);
        // An earlier failure inside this PQexec would already have given an error; a COMMIT that
        // did not commit is caught here.
        if (status == StatusOk && std::strcmp(PQcmdStatus(result.result), "COMMIT") != 0)
            status = StatusIoError;
    }
    // A name already in use gets no server message.
    if (status != StatusOk && status != StatusFileExists && result.result != nullptr)
        Problem = "the " + ServerOf(conn) + " refused: " +
                  FirstLine(PQresultErrorMessage(result.result));
    PQfinish(conn);  // ends any transaction left open, undoing it
    return status;
}

// Returns -1 when the server cannot be reached or refuses, and 0 when it has no catalog.
int32_t CountServerFiles(const std::string& server) {
    int16_t status = StatusOk;
    PGconn* conn = Connect(server, status);
    if (conn == nullptr) return -1;
    Problem.clear();
    Result result(PQexecParams(conn, "SELECT count(*)::int8 FROM korvidan_files", 0, nullptr,
                               nullptr, nullptr, nullptr, 1));
    int32_t count = -1;
    if (PQresultStatus(result.result) == PGRES_TUPLES_OK) {
        count = static_cast<int32_t>(Int8At(result.result, 0, 0));
    } else if (StatusOfState(result.result) == StatusFileNotFound) {
        count = 0;  // no catalog yet: no file was ever made there
    } else {
        Problem = "the " + ServerOf(conn) + " refused: " + FirstLine(PQresultErrorMessage(result.result));
    }
    PQfinish(conn);
    return count;
}

// The message kept by the last call that set Problem.
const std::string& ServerProblem() {
    return Problem;
}

// Replaces that message.
void NoteServerProblem(const std::string& problem) {
    Problem = problem;
}

}  // namespace korvidan
