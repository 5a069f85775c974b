// The print queue of a printer device: PRN is the system's default queue, LPT1 to
// LPT3 the queues ZirpTerm.ini names in its section [Impressores].
#pragma once

#include <string>

namespace korvidan {

// The queue a printer device ("PRN", "LPT1" to "LPT3", any case, a final ":"
// allowed) prints on: the value of the device's key in [Impressores] of
// tempDir + "ZirpTerm.ini", trimmed; empty for the system's default queue (PRN,
// a key that is missing or empty, or a device that is no printer).
std::string PrinterQueueFor(const std::string& device);

}  // namespace korvidan
