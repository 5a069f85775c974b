// The print program's printer device: the report sent to a CUPS print queue.
#pragma once

#include <string>

#include "print/print_reader.h"

namespace korvidan {

// Sends the report as text, titled with its title, at its pitch and 6 lines per
// inch, to the queue of a printer device (PRN the default queue, LPT1 to LPT3 the
// queues of ZirpTerm.ini [Impressores]). False, with the problem (translated
// CP850 text naming the queue and what to do), when the print system is not
// running, the queue does not exist or it refuses the job.
bool SendToPrintQueue(const std::string& device, const PrintDocument& document,
                      std::string& problem);

// What the print system says of a printer device's queue.
enum class QueueState { Ready, SchedulerDown, NoDefaultQueue, NoSuchQueue };

// Asks the scheduler for the queue of a printer device; queue is set to its name
// (empty for the default queue).
QueueState LookUpPrintQueue(const std::string& device, std::string& queue);

}  // namespace korvidan
