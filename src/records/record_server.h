// Where an installation keeps its data files: on the data server it names, or (when it
// names none) in SQLite files; and the name a data file's path has on the server.
#pragma once

#include <optional>
#include <string>

namespace korvidan {

struct DataServerSetting {
    std::string connection;  // a libpq connection string or URI; empty: SQLite files
    std::string problem;     // why the setting cannot be used; empty when it can
};

// QORDB when set, otherwise [Dades] Servidor of Zirp.ini in QORROOT. A password
// written in Zirp.ini is refused: passwords come from libpq's own means.
DataServerSetting DataServer();
// Makes the opens and creates that follow use this connection string ("" for SQLite
// files) whatever the installation says; nullopt gives the choice back to it.
void OverrideDataServer(std::optional<std::string> connection);
// The name on the server of a data file's path: mapped like every path, made
// absolute, and relative to QORROOT when it lies below it.
std::string ServerFileName(const std::string& systemPath);

}  // namespace korvidan
