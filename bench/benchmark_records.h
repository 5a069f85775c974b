// The records of the record-manager benchmarks: 64 bytes, key 0 an 8-character
// customer code and a little-endian line number (four lines per customer).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace korvidan {

constexpr int32_t BenchmarkRecordLength = 64;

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

}  // namespace korvidan
