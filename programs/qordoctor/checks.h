// The installation doctor's checks. Each reads the installation the way the
// programs read it (RunContext loaded, the installation folder current) and
// reports what would stop or mislead them.
#pragma once

namespace korvidan {

// The suite's environment variables and the folders they name: set to something
// the programs can read, existing, writable where the programs write, the work
// folder not held by a live run.
void CheckEnvironment();
// Davivi.ini, ZirpTerm.ini and Zirp.ini: present, CR LF line ends, numbers and
// dates that read as they look, known languages.
void CheckIniFiles();
// The form file: every form and field complete, counts matching.
void CheckFormFile();
// The language files, record by record against the program's Catalan texts.
void CheckLanguageFiles();
// The help files the program opens.
void CheckHelpFiles();
// The print program, and the print queue when a printer is the output.
void CheckPrinting();
// The data server, when the installation names one: a setting it can use, reachable,
// holding data files.
void CheckDataServer();
// The terminal: TERM known to terminfo, at least 80 x 24 when there is one to measure.
void CheckTerminal();

}  // namespace korvidan
