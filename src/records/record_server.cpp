// The data server setting and the names of data files on the server.
#include "records/record_server.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "config/ini_file.h"
#include "platform/env.h"
#include "platform/files.h"

namespace korvidan {

namespace {

// Set by OverrideDataServer. While it holds a value, it wins over both QORDB and Zirp.ini.
std::optional<std::string> Override;

// Whether a connection string holds a password; a string that cannot be parsed holds
// none that we could see, and libpq reports it when connecting.
bool HoldsPassword(const std::string& connection) {
    // PQconninfoParse gives null for a string it cannot parse, and the loop then finds no
    // password.
    PQconninfoOption* options = PQconninfoParse(connection.c_str(), nullptr);
    bool found = false;
    for (PQconninfoOption* option = options; option != nullptr && option->keyword != nullptr;
         ++option)
        if (std::string(option->keyword) == "password" && option->val != nullptr &&
            option->val[0] != '\0')
            found = true;
    PQconninfoFree(options);
    return found;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
    return text.substr(start);
}

// A relative path is joined to the working folder, and stays relative if that folder cannot be
// read. It is then normalized lexically, so "a/../b" becomes "b" without touching the disk.
std::string Absolute(const std::string& linuxPath) {
    std::filesystem::path path(linuxPath);
    if (path.is_relative()) {
        char folder[4096];
        if (getcwd(folder, sizeof folder) != nullptr) path = std::filesystem::path(folder) / path;
    }
    return path.lexically_normal().string();
}

}  // namespace

DataServerSetting DataServer() {
    DataServerSetting setting;
    if (Override) {
        setting.connection = *Override;
        return setting;
    }
    // Taken as bytes: a connection string is not text of the system.
    const char* overriding = std::getenv("QORDB");
    // A QORDB made only of spaces or tabs counts as unset.
    if (overriding != nullptr && Trimmed(overriding) != "") {
        setting.connection = Trimmed(overriding);
        return setting;
    }
    const std::string configured =
        Trimmed(ReadIniValue(EnvironmentText("QORROOT") + "Zirp.ini", "Dades", "Servidor"));
    // A refused setting has an empty connection and a problem text, and the caller must check the
    // problem.
    if (!configured.empty() && HoldsPassword(configured)) {
        setting.problem =
            "Zirp.ini [Dades] Servidor holds a password; keep it in ~/.pgpass or PGPASSFILE";
        return setting;
    }
    setting.connection = configured;
    return setting;
}

void OverrideDataServer(std::optional<std::string> connection) {
    Override = std::move(connection);
}

std::string ServerFileName(const std::string& systemPath) {
    const std::string name = Absolute(MapPath(systemPath));
    const std::string rootText = EnvironmentText("QORROOT");
    if (rootText.empty()) return name;
    std::string root = Absolute(MapPath(rootText));
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    // The name must go on past the root after a slash. With root /srv/q, /srv/q/dat/a.dat becomes
    // dat/a.dat, while /srv/qx/a.dat and /srv/q itself stay absolute.
    if (name.size() > root.size() + 1 && name.compare(0, root.size(), root) == 0 &&
        name[root.size()] == '/')
        return name.substr(root.size() + 1);
    return name;
}

}  // namespace korvidan
