// The record manager on a PostgreSQL server against raw libpq doing the same work in the
// same run, over one data file of 1 000 000 records with a 2-segment key: reading the
// whole file along the key (against a cursor fetching the same rows in key order),
// 100 000 random get-equal lookups (against the same prepared statement), the browse
// list's first page, and 8 processes each making 2 000 increments of shared counter
// records under locks (throughput, and the total checked). The server is a throwaway one
// on a private socket, unless QORDB_BENCH names one; KORVIDAN_BENCH_RECORDS sets the count.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "benchmark_records.h"
#include "browse_first_page.h"
#include "records/record_layout.h"
#include "records/record_manager.h"

using namespace korvidan;

namespace {

// Not a constant: main may replace it from KORVIDAN_BENCH_RECORDS, with a floor of 1000.
uint32_t RecordCount = 1000000;
constexpr uint32_t LookupCount = 100000;
constexpr int32_t RecordLength = BenchmarkRecordLength;
// Eight processes making 2 000 increments each over four counter records give 16 000 increments
// per iteration.
constexpr int Processes = 8;
constexpr int Increments = 2000;
constexpr int Counters = 4;

// Run by RunScript with start or stop and ServerFolder; for start, its output becomes the
// connection string in Server.
std::string Script = KORVIDAN_SOURCE_DIR "/tests/support/postgres-server.sh";
std::string ServerFolder;
std::string Server;
std::string DataName;   // the file's name, as the record manager is given it
std::string Table;      // its records' table, for the raw side
std::vector<std::string> LookupKeys;
// Parsed from the same encoding the file is created with, so CollatingForm builds key values
// exactly as the record manager stores them.
RecordLayout Layout;

int16_t Call(int16_t operation, uint8_t* block, void* data, int32_t& length, void* key,
             int16_t keyLength = 0, int16_t keyNumber = 0) {
    return RecordManagerCall(operation, block, data, length, key, keyLength, keyNumber);
}

// Builds text for a bytea column in COPY text format: the doubled backslash reaches the server as
// a single one, so the column reads as hex; e.g. byte 0x4A gives 4 from c >> 4 and a from c & 15.
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text = "\\\\x";
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

// Server is a libpq connection string; on failure the server's message is printed and the run
// aborts, since nothing can be measured without a connection.
PGconn* Connect() {
    PGconn* conn = PQconnectdb(Server.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        std::fprintf(stderr, "%s", PQerrorMessage(conn));
        std::abort();
    }
    return conn;
}

void Run(PGconn* conn, const std::string& sql) {
    PGresult* result = PQexec(conn, sql.c_str());
    const ExecStatusType state = PQresultStatus(result);
    // PGRES_COPY_IN is accepted because COPY ... FROM STDIN leaves the connection waiting for
    // data, which the caller then sends.
    if (state != PGRES_COMMAND_OK && state != PGRES_TUPLES_OK && state != PGRES_COPY_IN) {
        std::fprintf(stderr, "%s: %s", sql.c_str(), PQerrorMessage(conn));
        std::abort();
    }
    PQclear(result);
}

// The file made through the record manager (empty), its records loaded with COPY in a
// shuffled order: a million single inserts would take minutes here.
void CreateDataFile() {
    std::string create = EncodeRecordLayout(BenchmarkLayout());
    ParseRecordLayout(reinterpret_cast<const uint8_t*>(create.data()),
                      static_cast<int32_t>(create.size()), true, Layout);
    DataName = ServerFolder + "/BENCH.DAT";
    std::string path = DataName;
    path.resize(256, '\0');
    uint8_t block[128] = {};
    int32_t length = static_cast<int32_t>(create.size());
    // Created empty through the record manager, so its entry in korvidan_files and its records
    // table exist; the rows are then written straight into that table.
    if (Call(OpCreate, block, create.data(), length, path.data()) != 0) std::abort();

    PGconn* conn = Connect();
    // The newest entry in korvidan_files is taken to be the file just created, and its id names
    // the records table.
    PGresult* id = PQexec(conn, "SELECT max(id) FROM korvidan_files");
    Table = std::string("korvidan_r") + PQgetvalue(id, 0, 0);
    PQclear(id);
    std::vector<uint32_t> order(RecordCount);
    for (uint32_t i = 0; i < RecordCount; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(42));
    Run(conn, "BEGIN");
    Run(conn, "COPY " + Table + "(position, data, k0, s0) FROM STDIN");
    std::string chunk;
    for (uint32_t n = 0; n < RecordCount; ++n) {
        const std::string record = BenchmarkRecordOf(order[n]);
        const std::string form = CollatingForm(
            Layout, 0,
            KeyValueOf(Layout, 0, reinterpret_cast<const uint8_t*>(record.data()), RecordLength));
        // One tab-separated row: the position counting from 1, the record and its key 0 collating
        // form in hex, and s0 as 0.
        chunk += std::to_string(n + 1) + "\t" + Hex(record) + "\t" + Hex(form) + "\t0\n";
        // Sent in pieces whenever the buffer passes 1 MiB (1 << 20 bytes), and whatever is left is
        // sent at the last row.
        if (chunk.size() > (1 << 20) || n + 1 == RecordCount) {
            if (PQputCopyData(conn, chunk.data(), static_cast<int>(chunk.size())) != 1) std::abort();
            chunk.clear();
        }
    }
    if (PQputCopyEnd(conn, nullptr) != 1) std::abort();
    // After PQputCopyEnd the COPY's own result must be read, and any further results drained,
    // before the connection accepts another command.
    PGresult* copied = PQgetResult(conn);
    if (PQresultStatus(copied) != PGRES_COMMAND_OK) {
        std::fprintf(stderr, "%s", PQerrorMessage(conn));
        std::abort();
    }
    PQclear(copied);
    while (PGresult* more = PQgetResult(conn)) PQclear(more);
    // substr(10) strips korvidan_r to recover the id; next_position is set one past the last
    // position written, since the rows took positions 1 to RecordCount.
    Run(conn, "UPDATE korvidan_files SET next_position = " + std::to_string(RecordCount + 1) +
                  " WHERE id = " + Table.substr(10));
    Run(conn, "COMMIT");
    // Gives the planner statistics on the freshly loaded table before any timed query runs.
    Run(conn, "ANALYZE " + Table);
    PQfinish(conn);
    std::mt19937 random(7);
    for (uint32_t i = 0; i < LookupCount; ++i) LookupKeys.push_back(BenchmarkKeyOf(random() % RecordCount));
}

void ManagerReadWholeFile(benchmark::State& state) {
    ReadWholeFileThroughManager(state, DataName, RecordCount);
}

// The same reading done directly: a cursor over the rows in key order, fetched in
// batches in binary, each row's record and key copied out.
void LibpqCursorReadWholeFile(benchmark::State& state) {
    PGconn* conn = Connect();
    char data[1536];
    char key[256];
    for (auto _ : state) {
        uint32_t count = 0;
        // A cursor declared without WITH HOLD exists only inside a transaction, so each pass opens
        // a transaction and commits it.
        Run(conn, "BEGIN");
        Run(conn, "DECLARE rows NO SCROLL CURSOR FOR SELECT position, k0, s0, data FROM " + Table +
                      " ORDER BY k0, s0");
        for (;;) {
            // Result format 1 asks for binary values, so data arrives as raw bytes with no hex to
            // decode.
            PGresult* result =
                PQexecParams(conn, "FETCH 1024 FROM rows", 0, nullptr, nullptr, nullptr, nullptr, 1);
            const int rows = PQntuples(result);
            for (int i = 0; i < rows; ++i) {
                const int length = PQgetlength(result, i, 3);
                std::memcpy(data, PQgetvalue(result, i, 3), static_cast<size_t>(length));
                std::memcpy(key, data, 12);
                benchmark::DoNotOptimize(PQgetvalue(result, i, 0));
                benchmark::DoNotOptimize(data);
                ++count;
            }
            PQclear(result);
            // An empty fetch means the cursor is exhausted; its result has already been cleared.
            if (rows == 0) break;
        }
        Run(conn, "COMMIT");
        if (count != RecordCount) state.SkipWithError("not every record was read");
    }
    PQfinish(conn);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * RecordCount);
}

void ManagerRandomLookups(benchmark::State& state) {
    LookUpThroughManager(state, DataName, LookupKeys);
}

// The same lookups done directly with the same prepared statement.
void LibpqRandomLookups(benchmark::State& state) {
    PGconn* conn = Connect();
    // Parameter types are left to the server; $2, used as a LIMIT, is taken as bigint, which the
    // binary value in limit below has to match.
    PGresult* prepared = PQprepare(conn, "lookup",
                                   ("SELECT position, k0, s0, data FROM " + Table +
                                    " WHERE k0 >= $1 ORDER BY k0, s0 LIMIT $2")
                                       .c_str(),
                                   0, nullptr);
    PQclear(prepared);
    char data[1536];
    char key[256];
    // A binary int8 is sent in network byte order, so these bytes are the value 1.
    const char limit[8] = {0, 0, 0, 0, 0, 0, 0, 1};
    for (auto _ : state) {
        for (const std::string& value : LookupKeys) {
            char form[12];
            std::memcpy(form, value.data(), 8);
            // The line number is put most significant byte first, e.g. 03 00 00 00 becomes 00 00
            // 00 03, to match the collating form loaded into k0.
            for (int i = 0; i < 4; ++i) form[8 + i] = value[11 - i];
            const char* values[] = {form, limit};
            const int lengths[] = {12, 8};
            const int formats[] = {1, 1};
            PGresult* result = PQexecPrepared(conn, "lookup", 2, values, lengths, formats, 1);
            // k0 >= $1 would also return the next key, so only the exact comparison catches a
            // missing one.
            if (PQntuples(result) != 1 || std::memcmp(PQgetvalue(result, 0, 1), form, 12) != 0)
                state.SkipWithError("a key was not found");
            const int length = PQgetlength(result, 0, 3);
            std::memcpy(data, PQgetvalue(result, 0, 3), static_cast<size_t>(length));
            std::memcpy(key, data, 12);
            benchmark::DoNotOptimize(data);
            PQclear(result);
        }
    }
    PQfinish(conn);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * LookupCount);
}

// From the call until the list waits for its first key: window, key seek, the lines
// read ahead and cached; then Esc. Each page starts at another place in the file.
uint8_t BrowseRecord[RecordLength];
// BrowseRecord is the buffer the list reads records into; each line shows the 40 bytes after the
// 12-byte key, and each start key is a customer code alone, with no line number.
void BrowseFirstPage(benchmark::State& state) {
    std::mt19937 random(20261211);
    MeasureBrowseFirstPage(
        state, DataName, BrowseRecord, RecordLength,
        [&random] { return BenchmarkKeyOf(static_cast<uint32_t>(random() % RecordCount)).substr(0, 8); },
        [] { return std::string(reinterpret_cast<const char*>(BrowseRecord) + 12, 40); });
}

// One process's increments: each a locking read of a counter (tried again while another
// process holds it) and an update that adds one and gives the lock up.
int Increment(const std::string& name, int process) {
    // Each child opens its own handle after the fork rather than using one from the parent.
    ManagerFile file(name);
    char data[64];
    char key[256] = {};
    for (int n = 0; n < Increments; ++n) {
        // Starting at counter process % 4 spreads the processes out, e.g. at n = 0 process 5 asks
        // for N1 and process 6 for N2; a key length of 2 is passed below.
        std::snprintf(key, sizeof key, "N%d", (n + process) % Counters);
        int16_t status;
        int32_t length;
        do {
            length = sizeof data;
            // Retried at once, with no pause, for as long as another process holds the record.
            status = Call(OpGetEqual + RecordLockBias, file.block, data, length, key, 2);
        } while (status == StatusRecordBusy);
        if (status != 0) {
            std::fprintf(stderr, "locking read: status %d %s\n", status, RecordManagerProblem().c_str());
            return 1;
        }
        uint32_t value;
        // The count sits in the four bytes after the 2-byte key, in host byte order.
        std::memcpy(&value, data + 2, 4);
        ++value;
        std::memcpy(data + 2, &value, 4);
        // The whole 8-byte record is written back.
        length = 8;
        status = Call(OpUpdate, file.block, data, length, key);
        if (status != 0) {
            std::fprintf(stderr, "update: status %d %s\n", status, RecordManagerProblem().c_str());
            return 1;
        }
    }
    return 0;
}

void LockedIncrements(benchmark::State& state, bool onServer) {
    ResetRecordManager();
    // Each side gets its own folder, so the two counter files are kept apart.
    const std::string folder = ServerFolder + (onServer ? "/server" : "/here");
    std::filesystem::create_directories(folder);
    // With QORDB set the counter file is made on the server; with it cleared the record manager
    // keeps the file locally.
    if (onServer)
        setenv("QORDB", Server.c_str(), 1);
    else
        unsetenv("QORDB");
    RecordLayout layout;
    layout.recordLength = 8;
    layout.pageSize = 4096;
    KeyDefinition key;
    key.segments = {{1, 2, 0}};
    layout.keys = {key};
    const std::string name = folder + "/COUNTERS.DAT";
    std::string create = EncodeRecordLayout(layout);
    std::string path = name;
    path.resize(256, '\0');
    uint8_t block[128] = {};
    int32_t length = static_cast<int32_t>(create.size());
    if (Call(OpCreate, block, create.data(), length, path.data()) != 0) std::abort();
    {
        ManagerFile file(name);
        for (int c = 0; c < Counters; ++c) {
            // Keys N0 to N3, a count of 0, and two spaces to fill the 8 bytes.
            char record[8] = {'N', static_cast<char>('0' + c), 0, 0, 0, 0, ' ', ' '};
            length = 8;
            if (Call(OpInsert, file.block, record, length, path.data()) != 0) std::abort();
        }
    }
    // Reset before forking, so the children copy a record manager with nothing from the setup
    // open.
    ResetRecordManager();
    for (auto _ : state) {
        std::vector<pid_t> children;
        for (int p = 0; p < Processes; ++p) {
            const pid_t child = fork();
            // _exit ends the child without running atexit handlers or flushing inherited stdio
            // buffers, and its exit status carries Increment's result.
            if (child == 0) _exit(Increment(name, p));
            children.push_back(child);
        }
        bool failed = false;
        for (pid_t child : children) {
            int wait = 0;
            waitpid(child, &wait, 0);
            // An iteration fails if any child did not exit normally or exited with a non-zero
            // status.
            failed = failed || !WIFEXITED(wait) || WEXITSTATUS(wait) != 0;
        }
        if (failed) state.SkipWithError("an increment failed");
    }
    // The counts of all four records are summed once every child has finished.
    uint32_t total = 0;
    {
        ManagerFile file(name);
        char data[64], keyBuffer[256] = {};
        length = sizeof data;
        for (int16_t status = Call(OpGetFirst, file.block, data, length, keyBuffer); status == 0;
             status = Call(OpGetNext, file.block, data, length, keyBuffer)) {
            uint32_t value;
            std::memcpy(&value, data + 2, 4);
            total += value;
            length = sizeof data;
        }
    }
    // With one iteration this is 1 × 8 × 2 000 = 16 000; any shortfall is reported as lost.
    const auto expected = static_cast<uint32_t>(state.iterations()) * Processes * Increments;
    if (total != expected) state.SkipWithError("increments were lost");
    state.counters["lost"] = static_cast<double>(expected) - total;
    state.SetItemsProcessed(static_cast<int64_t>(expected));
    ResetRecordManager();
    // QORDB is set back to the server for the benchmarks that run later, since the local case
    // cleared it.
    setenv("QORDB", Server.c_str(), 1);
}

// Wall time throughout: much of the work is the server's.
BENCHMARK(LibpqCursorReadWholeFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(ManagerReadWholeFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(LibpqRandomLookups)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(ManagerRandomLookups)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
// No fixed iteration count, so the library decides how many pages to time.
BENCHMARK(BrowseFirstPage)->Unit(benchmark::kMillisecond)->UseRealTime();
// One iteration each: Server keeps the counters on the server, and Sqlite runs with QORDB cleared.
BENCHMARK_CAPTURE(LockedIncrements, Server, true)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(LockedIncrements, Sqlite, false)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Runs the script with the command and ServerFolder and returns its standard output without
// trailing newlines; the run aborts if the script cannot be started or exits with a non-zero
// status.
std::string RunScript(const std::string& command) {
    FILE* pipe = popen(("bash '" + Script + "' " + command + " '" + ServerFolder + "'").c_str(), "r");
    std::string output;
    char buffer[512];
    while (pipe != nullptr && fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    if (pipe == nullptr || pclose(pipe) != 0) std::abort();
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // std::atol gives 0 for text that is not a number, so such text and a value like 500 both
    // become 1000.
    if (const char* count = std::getenv("KORVIDAN_BENCH_RECORDS"))
        RecordCount = static_cast<uint32_t>(std::max(1000L, std::atol(count)));
    char folder[] = "/tmp/korvidan-pg-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    ServerFolder = folder;
    const char* given = std::getenv("QORDB_BENCH");
    // An unset or empty QORDB_BENCH means this program starts its own server and stops it at the
    // end.
    const bool own = given == nullptr || *given == '\0';
    Server = own ? RunScript("start") : given;
    // The record manager reaches the server through QORDB for everything that follows,
    // CreateDataFile included.
    setenv("QORDB", Server.c_str(), 1);
    unsetenv("QORROOT");
    CreateDataFile();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ResetRecordManager();
    if (own) RunScript("stop");
    std::error_code ignored;
    std::filesystem::remove_all(ServerFolder, ignored);
    return 0;
}
