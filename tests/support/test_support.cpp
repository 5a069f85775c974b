// Scratch folders, file bytes and scoped environment variables for the tests.
#include "support/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace korvidan::test {

// mkdtemp replaces the trailing XXXXXX inside the string's own buffer and creates the folder in
// one step, so the name is unique; on failure the constructor throws, so a ScratchDir never exists
// without its folder.
ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvidan-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // The final "/" lets operator/ join a file name by plain concatenation.
    path_ = pattern + "/";
}

ScratchDir::~ScratchDir() {
    // This overload of remove_all does not throw, so a failed removal is ignored in the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    // With binary and trunc, the file holds exactly these bytes, whatever it held before.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

ScopedEnv::~ScopedEnv() {
    // Restoring in reverse matters when one name is saved twice. Suppose X is unset, then
    // Set("X","a") and Set("X","b") run: the entries are {X, unset} and {X, "a"}. In reverse, X is
    // set to "a" and then unset, which is how it was before.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->wasSet) {
            setenv(it->name.c_str(), it->value.c_str(), 1);
        } else {
            unsetenv(it->name.c_str());
        }
    }
}

void ScopedEnv::Remember(const std::string& name) {
    // The value is copied at once because a later setenv may change what getenv's pointer shows.
    // wasSet tells an unset variable from one set to "".
    const char* value = std::getenv(name.c_str());
    saved_.push_back({name, value != nullptr, value ? value : ""});
}

void ScopedEnv::Set(const std::string& name, const std::string& value) {
    Remember(name);
    setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::Unset(const std::string& name) {
    Remember(name);
    unsetenv(name.c_str());
}

std::string FixturePath(const std::string& name) {
    return std::string(KORVIDAN_SOURCE_DIR) + "/tests/fixtures/" + name;
}

}  // namespace korvidan::test

namespace korvidan::test {

namespace {

// Runs the test server script with a command and a folder; its output.
std::string ServerScript(const std::string& command, const std::string& dir) {
    // The folder is quoted in single quotes and the command is not. The test server script's whole
    // standard output is collected.
    const std::string line = "bash '" KORVIDAN_SOURCE_DIR "/tests/support/postgres-server.sh' " +
                             command + " '" + dir + "'";
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run the test server script");
    std::string output;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    // A nonzero pclose result means the script failed or exited with an error; the message carries
    // the full command line.
    if (pclose(pipe) != 0) throw std::runtime_error("the test server script failed: " + line);
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

}  // namespace

DataServerProcess::DataServerProcess() {
    // The folder is kept without a final "/" and given to the script. Start runs here, so
    // connection() is filled once the constructor returns.
    std::string pattern = (std::filesystem::temp_directory_path() / "korvidan-pg-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    Start();
}

DataServerProcess::~DataServerProcess() {
    // A throwing Stop is swallowed so the destructor still removes the folder.
    try {
        Stop();
    } catch (...) {
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void DataServerProcess::Stop() { ServerScript("stop", dir_); }

// Each Start overwrites connection_, so a restart may give a different connection string.
void DataServerProcess::Start() { connection_ = ServerScript("start", dir_); }

std::string TestDataServer() {
    const char* given = std::getenv("QORDB_TEST");
    // An empty QORDB_TEST counts as unset.
    if (given != nullptr && *given != '\0') return given;
    // This function-local static is started only on the first call made without QORDB_TEST. Later
    // calls share it, and it is stopped and removed at program exit.
    static DataServerProcess own;
    return own.connection();
}

}  // namespace korvidan::test
