// A file written under a temporary name beside the file it replaces, put in its place
// only once every byte is written, so that a failed write leaves the old file as it was.
// A device or a pipe is written in place.
#pragma once

#include <cstdio>
#include <string>

namespace korvidan {

class ReplacingFile {
  public:
    // The file to replace or create, as a Linux path; a symbolic link is followed, so
    // the file it names is replaced and the link stays.
    explicit ReplacingFile(const std::string& linuxPath);
    // Removes the temporary file unless it was put in place.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates the temporary file, hidden, with the permissions of the file it replaces
    // (or those a new file gets); null when it cannot, errno telling why.
    std::FILE* Open();
    // Writes out, syncs and closes the temporary file and renames it over the target;
    // false when any of these failed (errno telling why), the old file then kept.
    // A device or pipe is written out and closed.
    bool Commit();

  private:
    std::string target_;
    std::string temporary_;
    std::FILE* file_ = nullptr;
    bool inPlace_ = false;
    bool done_ = false;
};

}  // namespace korvidan
