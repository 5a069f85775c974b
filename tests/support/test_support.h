// Small helpers shared by the tests: a scratch folder, whole-file reads and writes,
// and environment variables set for one test.
#pragma once

#include <string>
#include <vector>

namespace korvidan::test {

// A fresh folder under /tmp, removed with everything in it at the end of the test.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    // The folder's path with a final "/".
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);

// Sets (or with unset, removes) environment variables and puts them back afterwards.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    void Set(const std::string& name, const std::string& value);
    void Unset(const std::string& name);

private:
    void Remember(const std::string& name);
    struct Saved {
        std::string name;
        bool wasSet;
        std::string value;
    };
    std::vector<Saved> saved_;
};

// A fixture file under tests/fixtures.
std::string FixturePath(const std::string& name);

}  // namespace korvidan::test

namespace korvidan::test {

// A PostgreSQL server of a test's own in a private folder, which the test may stop and
// start again; removed at the end.
class DataServerProcess {
public:
    DataServerProcess();
    ~DataServerProcess();
    DataServerProcess(const DataServerProcess&) = delete;
    DataServerProcess& operator=(const DataServerProcess&) = delete;
    void Stop();
    void Start();
    // A libpq connection string that reaches it.
    const std::string& connection() const { return connection_; }

private:
    std::string dir_;
    std::string connection_;
};

// The data server of the test run: QORDB_TEST when set (make test starts one), otherwise
// one started for this test program on first use.
std::string TestDataServer();

}  // namespace korvidan::test
