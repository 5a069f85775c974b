// The records of the record-manager benchmarks (64 bytes, key 0 an 8-character
// customer code and a little-endian line number, four lines per customer), their
// file layout, and the record manager's side of the measurements both stores share.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "records/record_layout.h"
#include "records/record_manager.h"

namespace korvidan {

constexpr int32_t BenchmarkRecordLength = 64;

// The layout of the benchmark file: key 0 the code (1:8) continued by the line number
// (9:4, binary), unique.
inline RecordLayout BenchmarkLayout() {
    RecordLayout layout;
    layout.recordLength = BenchmarkRecordLength;
    layout.pageSize = 4096;
    KeyDefinition key;
    key.segments = {{1, 8, SegmentContinues}, {9, 4, SegmentBinary}};
    layout.keys = {key};
    return layout;
}

inline std::string BenchmarkKeyOf(uint32_t index) {
    char code[16];
    std::snprintf(code, sizeof code, "C%07u", index / 4 % 10000000);
    std::string key(code, 8);
    const uint32_t line = index % 4 + 1;
    key.append(reinterpret_cast<const char*>(&line), 4);
    return key;
}

inline std::string BenchmarkRecordOf(uint32_t index) {
    std::string record = BenchmarkKeyOf(index);
    char rest[64];
    std::snprintf(rest, sizeof rest, "Customer number %u of the benchmark file..........", index);
    record.append(rest, BenchmarkRecordLength - record.size());
    return record;
}

// A data file open through the record manager for as long as it lives.
struct ManagerFile {
    uint8_t block[128] = {};
    explicit ManagerFile(const std::string& name) {
        std::string path = name;
        path.resize(256, '\0');
        int32_t length = 0;
        if (RecordManagerCall(OpOpen, block, nullptr, length, path.data(), 0, 0) != 0) std::abort();
    }
    ~ManagerFile() {
        char key[256];
        int32_t length = 0;
        RecordManagerCall(OpClose, block, nullptr, length, key, 0, 0);
    }
};

// Reads a file of recordCount records along key 0, first to last, once per iteration.
inline void ReadWholeFileThroughManager(benchmark::State& state, const std::string& name,
                                        uint32_t recordCount) {
    ManagerFile file(name);
    char data[1536];
    char key[256];
    for (auto _ : state) {
        uint32_t count = 0;
        int32_t length = sizeof data;
        for (int16_t status = RecordManagerCall(OpGetFirst, file.block, data, length, key, 0, 0);
             status == 0; status = RecordManagerCall(OpGetNext, file.block, data, length, key, 0, 0)) {
            benchmark::DoNotOptimize(data);
            length = sizeof data;
            ++count;
        }
        if (count != recordCount) state.SkipWithError("not every record was read");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * recordCount);
}

// Looks up every key given with get-equal, once per iteration.
inline void LookUpThroughManager(benchmark::State& state, const std::string& name,
                                 const std::vector<std::string>& keys) {
    ManagerFile file(name);
    char data[1536];
    char key[256] = {};
    for (auto _ : state) {
        for (const std::string& value : keys) {
            std::memcpy(key, value.data(), value.size());
            int32_t length = sizeof data;
            if (RecordManagerCall(OpGetEqual, file.block, data, length, key, 0, 0) != 0)
                state.SkipWithError("a key was not found");
            benchmark::DoNotOptimize(data);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * keys.size());
}

}  // namespace korvidan
