// The store of many stations: data files kept on a database server reached through
// libpq, one connection per open file, record locks as the session's advisory locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "records/record_layout.h"
#include "records/record_store.h"

namespace korvidan {

// Opens the file of a name on the server of a connection string, reading its layout;
// nullptr with the status (12 the server has no such file, 2 the server cannot be
// reached, ...) when it cannot.
std::unique_ptr<RecordStore> OpenServerStore(const std::string& server, const std::string& name,
                                             RecordLayout& layout, std::string& layoutBytes,
                                             int16_t& status);
// Makes a new, empty file of a name on the server; 59 when it holds one already.
int16_t CreateServerStore(const std::string& server, const std::string& name,
                          const RecordLayout& layout);
// How many data files the server of a connection string holds; -1 when it cannot be
// reached or read (ServerProblem says why).
int32_t CountServerFiles(const std::string& server);
// What the latest failure to reach or use a server said, naming the server (never its
// password); empty after a call that reached it.
const std::string& ServerProblem();
void NoteServerProblem(const std::string& problem);

}  // namespace korvidan
