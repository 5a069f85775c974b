// The doctor's check of the data server an installation names (QORDB, or Zirp.ini
// [Dades] Servidor), reached as the record manager reaches it.
#include "checks.h"
#include "findings.h"
#include "records/record_server.h"
#include "records/server_store.h"

namespace korvidan {

void CheckDataServer() {
    const DataServerSetting setting = DataServer();
    if (!setting.problem.empty()) {
        Report("Zirp.ini [Dades] Servidor", "it holds a password",
               "the programs refuse a password written in an INI file and open no data file",
               "keep the password in ~/.pgpass or PGPASSFILE");
        return;
    }
    if (setting.connection.empty()) return;  // data files are SQLite files here
    const int32_t files = CountServerFiles(setting.connection);
    if (files < 0) {
        Report("data server", ServerProblem(), "the programs cannot open their data files",
               "start the server, or correct QORDB or [Dades] Servidor");
    } else if (files == 0) {
        Report("data server", "it holds no data files of the suite",
               "every data file the programs open is reported as not found",
               "copy the installation's data files there with qordata copy");
    }
}

}  // namespace korvidan
