// The work folder of a run, marked as in use for as long as the run lives, so that
// two runs never write each other's work files; the programs a run starts share
// its mark and its folders.
#pragma once

#include <string>
#include <vector>

namespace korvidan {

// The lock file that marks a work folder as in use.
inline constexpr const char* WorkFolderLockName = "qorrun.lck";

// Marks RunContext.tempDir as in use by this process (a lock that dies with it and
// with the programs it starts) and passes the run's folders to those programs
// through their environment. True when the folder is this run's, also when it
// cannot be marked (a missing or read-only folder: its files fail on their own);
// false, with a message for the user in problem (translated CP850), when another
// live run holds it.
bool ClaimWorkFolder(std::string& problem);

// Whether a live run holds a work folder (a system path), without taking it;
// owner receives what that run wrote in its lock file (program and process).
bool WorkFolderInUse(const std::string& folder, std::string& owner);

// The Catalan texts of the message to a second run, as passed to Translate.
std::vector<std::string> WorkFolderMessages();

// Gives the folder up and forgets the claim, as in a new process.
void ReleaseWorkFolder();

}  // namespace korvidan
