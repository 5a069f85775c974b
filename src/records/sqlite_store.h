// The store of one machine: each data file an SQLite database, with the lock file
// beside it for record locks and for telling readers that someone wrote.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "records/record_layout.h"
#include "records/record_store.h"

namespace korvidan {

// Opens the data file at a Linux path, reading its layout; nullptr with the status
// (12, 30, 46, ...) when it cannot.
std::unique_ptr<RecordStore> OpenSqliteStore(const std::string& path, RecordLayout& layout,
                                             std::string& layoutBytes, int16_t& status);
// Makes a new, empty data file at a Linux path; 59 when one is there already.
int16_t CreateSqliteStore(const std::string& path, const RecordLayout& layout);

}  // namespace korvidan
