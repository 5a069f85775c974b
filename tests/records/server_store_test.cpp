// Tests of data files on a PostgreSQL server: the server chosen by QORDB or Zirp.ini,
// names of files on the server, and a server that cannot be reached or goes away.
#include "records/server_store.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include <chrono>
#include <cstring>
#include <string>

#include "records/record_layout.h"
#include "records/record_manager.h"
#include "support/test_support.h"

namespace korvidan {
namespace {

using test::ScratchDir;
using test::ScopedEnv;

// Records of 8 bytes with one unique key: the first 4 bytes.
std::string Layout() {
    RecordLayout layout;
    layout.recordLength = 8;
    layout.pageSize = 4096;
    KeyDefinition key;
    key.segments = {{1, 4, 0}};
    layout.keys = {key};
    return EncodeRecordLayout(layout);
}

struct File {
    uint8_t block[128] = {};
    std::string record;

    int16_t Call(int16_t operation, std::string data = std::string(8, ' '),
                 const std::string& key = "") {
        char keyBuffer[256] = {};
        std::memcpy(keyBuffer, key.data(), std::min<size_t>(key.size(), 255));
        int32_t length = static_cast<int32_t>(data.size());
        const int16_t status = RecordManagerCall(operation, block, data.data(), length, keyBuffer,
                                                 static_cast<int16_t>(key.size()), 0);
        record = data.substr(0, static_cast<size_t>(std::max(length, 0)));
        return status;
    }
    int16_t Create(const std::string& path) { return Call(OpCreate, Layout(), path); }
    int16_t Open(const std::string& path) { return Call(OpOpen, "", path); }
};

class ServerStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetRecordManager();
        env.Set("QORROOT", root.path());
        env.Set("QORDB", test::TestDataServer());
    }
    void TearDown() override { ResetRecordManager(); }
    // A name below the root that no earlier run on the same server has used: the
    // scratch folder's own name comes first.
    std::string Named(const std::string& name) const { return root / (run + name); }
    ScopedEnv env;
    ScratchDir root;
    const std::string run =
        std::filesystem::path(root.path()).parent_path().filename().string() + "/";
};

TEST_F(ServerStoreTest, NamesAreTheMappedPathsBelowTheRoot) {
    File made;
    ASSERT_EQ(made.Create(Named("DADES/CLIENTS.DAT")), StatusOk);
    ASSERT_EQ(made.Open(Named("DADES/CLIENTS.DAT")), StatusOk);
    ASSERT_EQ(made.Call(OpInsert, "AAAAfrom"), StatusOk);
    EXPECT_EQ(made.Create(Named("dades/clients.dat")), StatusFileExists);

    // The same name below another root, written the DOS way in another case, is the same
    // file; no folder of it need exist on this machine.
    ScratchDir other;
    env.Set("QORROOT", other.path());
    File found;
    ASSERT_EQ(found.Open("C:" + other.path() + run + "dades\\clients.dat"), StatusOk);
    ASSERT_EQ(found.Call(OpGetFirst), StatusOk);
    EXPECT_EQ(found.record, "AAAAfrom");
    EXPECT_EQ(found.Open(other / (run + "DADES/OTHER.DAT")), StatusFileNotFound);
    EXPECT_EQ(found.Call(OpGetFirst), StatusOk);  // a failed open leaves the block's file open

    // A name that looks like SQL is only a name.
    const std::string odd = Named("O'NEIL\"; DROP TABLE korvidan_files; --.DAT");
    File quoted;
    ASSERT_EQ(quoted.Create(odd), StatusOk);
    ASSERT_EQ(quoted.Open(odd), StatusOk);
    EXPECT_EQ(quoted.Call(OpInsert, std::string("'; --x\1\0", 8)), StatusOk);
    EXPECT_EQ(found.Open("C:" + other.path() + run + "dades\\clients.dat"), StatusOk);
}

TEST_F(ServerStoreTest, ZirpIniNamesTheServerAndNeverItsPassword) {
    env.Unset("QORDB");
    test::WriteFileBytes(root / "Zirp.ini",
                         "[Dades]\r\nServidor=" + test::TestDataServer() + "\r\n");
    File file;
    ASSERT_EQ(file.Create(Named("INI.DAT")), StatusOk);
    ASSERT_EQ(file.Open(Named("INI.DAT")), StatusOk);
    EXPECT_FALSE(test::FileExists(Named("INI.DAT")));  // on the server, not here

    for (const std::string& server :
         {test::TestDataServer() + " password=s3cret",
          std::string("postgresql://korvidan:s3cret@localhost/x")}) {
        test::WriteFileBytes(root / "Zirp.ini", "[Dades]\r\nServidor=" + server + "\r\n");
        File refused;
        EXPECT_EQ(refused.Open(Named("INI.DAT")), StatusAccessDenied) << server;
        EXPECT_NE(RecordManagerProblem().find("Zirp.ini"), std::string::npos);
        EXPECT_EQ(RecordManagerProblem().find("s3cret"), std::string::npos);
    }
}

TEST_F(ServerStoreTest, AnUnreachableServerFailsInSecondsNamingIt) {
    // A port that takes connections and never answers, and a socket nobody serves.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const std::string silent =
        "host=127.0.0.1 port=" + std::to_string(ntohs(address.sin_port)) + " password=s3cret";
    const std::string nobody = "host=" + root.path() + " port=5999 password=s3cret";
    for (const auto& [server, named] :
         {std::pair{silent, std::string("127.0.0.1")}, std::pair{nobody, root.path()}}) {
        env.Set("QORDB", server);
        File file;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(file.Open(Named("ANY.DAT")), StatusIoError) << server;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        EXPECT_NE(RecordManagerProblem().find(named), std::string::npos) << RecordManagerProblem();
        EXPECT_EQ(RecordManagerProblem().find("s3cret"), std::string::npos);
    }
    close(listener);
    File file;
    EXPECT_EQ(file.Create(Named("ANY.DAT")), StatusIoError);
}

TEST_F(ServerStoreTest, AServerRestartedMidWorkFailsOneCallAndLosesNothingReported) {
    test::DataServerProcess server;
    env.Set("QORDB", server.connection());
    File file;
    ASSERT_EQ(file.Create(Named("RESTART.DAT")), StatusOk);
    ASSERT_EQ(file.Open(Named("RESTART.DAT")), StatusOk);
    ASSERT_EQ(file.Call(OpInsert, "AAAAdone"), StatusOk);
    ASSERT_EQ(file.Call(OpBeginTransaction), StatusOk);
    ASSERT_EQ(file.Call(OpInsert, "BBBBopen"), StatusOk);

    server.Stop();
    // Gone, not busy: never 84 or 85, which would have a caller wait for it.
    EXPECT_EQ(file.Call(OpGetEqual + RecordLockBias, std::string(8, ' '), "AAAA"), StatusIoError);
    EXPECT_EQ(file.Call(OpGetFirst), StatusIoError);
    EXPECT_NE(RecordManagerProblem().find(server.connection().substr(5, 20)), std::string::npos)
        << RecordManagerProblem();
    server.Start();

    // The transaction went with the connection: its end says so.
    EXPECT_EQ(file.Call(OpEndTransaction), StatusIoError);
    ASSERT_EQ(file.Call(OpGetEqual + RecordLockBias, std::string(8, ' '), "AAAA"), StatusOk);
    EXPECT_EQ(file.record, "AAAAdone");
    EXPECT_EQ(file.Call(OpGetNext), StatusEndOfFile);
    ASSERT_EQ(file.Call(OpInsert, "CCCCnext"), StatusOk);
    File other;
    ASSERT_EQ(other.Open(Named("RESTART.DAT")), StatusOk);
    EXPECT_EQ(other.Call(OpGetEqual + RecordLockBias, std::string(8, ' '), "AAAA"),
              StatusRecordBusy);  // the lock taken again is held on the server
}

// A 1 MiB file system for the server to fill (mounting needs root: elsewhere the test is
// skipped), let go of after the server has stopped.
struct SmallDisk {
    std::string path;
    bool mounted = false;
    SmallDisk() {
        char pattern[] = "/tmp/korvidan-full-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        path = pattern;
        mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=1m") == 0;
        const passwd* owner = getpwnam("postgres");
        if (mounted && owner != nullptr && chown(path.c_str(), owner->pw_uid, owner->pw_gid) != 0)
            mounted = false;
    }
    ~SmallDisk() {
        if (mounted) umount2(path.c_str(), MNT_DETACH);
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

TEST_F(ServerStoreTest, AFullDiskOnTheServerGives18AndTheFileStaysReadable) {
    SmallDisk disk;
    if (!disk.mounted) GTEST_SKIP() << "no small file system can be mounted here (needs root)";
    test::DataServerProcess server;
    env.Set("QORDB", server.connection());
    File file;
    ASSERT_EQ(file.Create(Named("FULL.DAT")), StatusOk);

    // The file's records are put on the small disk.
    PGconn* conn = PQconnectdb(server.connection().c_str());
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK);
    for (const std::string& sql :
         {"CREATE TABLESPACE small LOCATION '" + disk.path + "'",
          std::string("DO $$ BEGIN EXECUTE 'ALTER TABLE korvidan_r' || "
                      "(SELECT max(id) FROM korvidan_files) || ' SET TABLESPACE small'; END $$")}) {
        PGresult* result = PQexec(conn, sql.c_str());
        EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << PQerrorMessage(conn);
        PQclear(result);
    }
    PQfinish(conn);

    ASSERT_EQ(file.Open(Named("FULL.DAT")), StatusOk);
    std::mt19937 random(5);
    int16_t status = StatusOk;
    int stored = 0;
    while (status == StatusOk && stored < 5000) {
        std::string record(1500, ' ');
        for (char& c : record) c = static_cast<char>('A' + random() % 26);
        const std::string key = std::to_string(10000 + stored);  // unique, 5 digits
        record.replace(0, 4, key.substr(1));
        status = file.Call(OpInsert, record);
        if (status == StatusOk) ++stored;
    }
    EXPECT_EQ(status, StatusDiskFull);
    int read = 0;
    for (int16_t step = file.Call(OpGetFirst, std::string(1536, ' ')); step == StatusOk;
         step = file.Call(OpGetNext, std::string(1536, ' ')))
        ++read;
    EXPECT_EQ(read, stored);
    EXPECT_GT(stored, 0);
}

}  // namespace
}  // namespace korvidan
