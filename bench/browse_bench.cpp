// The browse list's first page over a data file of 1 000 000 records: from the call
// until the list waits for the first key (window, key seek, 18 lines read ahead and
// cached), then Esc. The target is under 20 ms. The data file is made once and kept
// in the build folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "browse_first_page.h"
#include "records/record_layout.h"
#include "records/record_manager.h"

namespace {

using namespace korvidan;

constexpr int32_t kRecords = 1000000;
constexpr int32_t kRecordLength = 48;  // an 8-character code (key 0), a name, a town
uint8_t record[kRecordLength];

std::string Code(int32_t number) {
    char code[16];
    std::snprintf(code, sizeof code, "R%07d", number);
    return code;
}

int16_t Call(int16_t operation, uint8_t* block, std::string& data, const std::string& key) {
    std::string keyBuffer = key;
    keyBuffer.resize(256, '\0');
    int32_t length = static_cast<int32_t>(data.size());
    return RecordManagerCall(operation, block, data.data(), length, keyBuffer.data(),
                             static_cast<int16_t>(key.size()), 0);
}

// Makes the data file in one transaction, unless a complete one is there from an earlier run.
bool MakeDataFile(const std::string& path) {
    const std::string done = path + ".complete";
    if (std::filesystem::exists(done)) return true;
    std::filesystem::remove(path);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    RecordLayout layout;
    layout.recordLength = kRecordLength;
    layout.pageSize = 4096;
    KeyDefinition key;
    key.segments.push_back(KeySegment{1, 8, 0});
    key.length = 8;
    layout.keys.push_back(key);
    uint8_t block[128] = {};
    std::string data = EncodeRecordLayout(layout);
    std::string none;
    if (Call(OpCreate, block, data, path) != 0 || Call(OpOpen, block, none, path) != 0) return false;
    Call(OpBeginTransaction, block, none, "");
    for (int32_t number = 1; number <= kRecords; ++number) {
        std::string row = Code(number) + " CLIENT " + std::to_string(number) + " ";
        row.resize(32, ' ');
        row += "TOWN " + std::to_string(number % 97);
        row.resize(kRecordLength, ' ');
        if (Call(OpInsert, block, row, "") != 0) return false;
    }
    const bool ok = Call(OpEndTransaction, block, none, "") == 0 && Call(OpClose, block, none, "") == 0;
    if (ok) std::fclose(std::fopen(done.c_str(), "w"));
    return ok;
}

void BM_BrowseFirstPage(benchmark::State& state) {
    const std::string path = KORVIDAN_BINARY_DIR "/bench-data/BROWSE1M.DAT";
    if (!MakeDataFile(path)) {
        state.SkipWithError("the data file could not be made");
        return;
    }
    // Each page starts at a different place in the file.
    std::mt19937 random(20261211);
    MeasureBrowseFirstPage(
        state, path, record, kRecordLength,
        [&random] { return Code(static_cast<int32_t>(random() % kRecords) + 1); },
        [] { return std::string(reinterpret_cast<const char*>(record), kRecordLength); });
}
BENCHMARK(BM_BrowseFirstPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
