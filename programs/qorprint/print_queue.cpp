// Printing through libcups: the scheduler reached at cupsServer() (CUPS_SERVER,
// client.conf or the local socket), the queue looked up there, and the report
// streamed into a new job, so no spool file of our own is left behind.
#include "print_queue.h"

#include <cups/cups.h>

#include <memory>

#include "config/printer_queue.h"
#include "config/translate.h"
#include "platform/codepage.h"
#include "text/text.h"

namespace korvidan {

namespace {

using Connection = std::unique_ptr<http_t, decltype(&httpClose)>;

// The queue as the messages name it.
std::string QueueLabel(const std::string& queue) {
    return queue.empty() ? Translate("la cua d'impressi\xA2 per defecte")  // impressió
                         : Translate("la cua d'impressi\xA2 ") + queue;    // impressió
}

bool SchedulerDown(const std::string& queue, std::string& problem) {
    problem = Translate("No es pot imprimir a ") + QueueLabel(queue) +
              Translate(
                  ": el sistema d'impressi\xA2 (CUPS) no funciona. Engegueu-lo "
                  "(systemctl start cups) o aviseu l'administrador.");  // impressió
    return false;
}

bool Refused(const std::string& queue, std::string& problem) {
    problem = Translate("No es pot imprimir a ") + QueueLabel(queue) + ": " +
              Utf8ToCp850(cupsLastErrorString()).value_or(cupsLastErrorString());
    return false;
}

using Destination = std::unique_ptr<cups_dest_t, void (*)(cups_dest_t*)>;

// The scheduler reached at cupsServer(), or none when it is not running.
Connection ConnectToScheduler() {
    return Connection(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                   30000, nullptr),
                      httpClose);
}

// The queue (empty: the default one) as the scheduler knows it, or why there is none.
QueueState FindQueue(http_t* http, const std::string& queue, Destination& dest) {
    if (http == nullptr) return QueueState::SchedulerDown;
    const std::string queueUtf8 = Cp850ToUtf8(queue);
    dest.reset(cupsGetNamedDest(http, queue.empty() ? nullptr : queueUtf8.c_str(), nullptr));
    if (dest) return QueueState::Ready;
    if (cupsLastError() == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE) return QueueState::SchedulerDown;
    return queue.empty() ? QueueState::NoDefaultQueue : QueueState::NoSuchQueue;
}

void FreeDestination(cups_dest_t* dest) { cupsFreeDests(1, dest); }

}  // namespace

QueueState LookUpPrintQueue(const std::string& device, std::string& queue) {
    queue = PrinterQueueFor(device);
    Connection http = ConnectToScheduler();
    Destination dest(nullptr, FreeDestination);
    return FindQueue(http.get(), queue, dest);
}

bool SendToPrintQueue(const std::string& device, const PrintDocument& document,
                      std::string& problem) {
    const std::string queue = PrinterQueueFor(device);
    Connection http = ConnectToScheduler();
    Destination dest(nullptr, FreeDestination);
    switch (FindQueue(http.get(), queue, dest)) {
        case QueueState::Ready:
            break;
        case QueueState::SchedulerDown:
            return SchedulerDown(queue, problem);
        case QueueState::NoDefaultQueue:
            problem = Translate(
                "No hi ha cap cua d'impressi\xA2 per defecte: trieu-ne una "
                "(lpadmin -d CUA)");  // impressió
            if (UpperCaseText(TrimBlanks(device)).rfind("LPT", 0) == 0)
                problem += Translate(
                    " o doneu el nom de la cua a la secci\xA2 [Impressores] "
                    "de ZirpTerm.ini");  // secció
            problem += ".";
            return false;
        case QueueState::NoSuchQueue:
            problem = Translate("La cua d'impressi\xA2 ") + queue +  // impressió
                      Translate(
                          " no existeix: creeu-la (lpadmin) o corregiu la secci\xA2 "
                          "[Impressores] de ZirpTerm.ini.");  // secció
            return false;
    }
    if (document.pages.empty()) return true;

    // The queue's own default options (lpoptions) under the report's pitch and spacing.
    int optionCount = 0;
    cups_option_t* options = nullptr;
    optionCount = cupsAddOption("cpi", std::to_string(document.charactersPerInch).c_str(),
                                optionCount, &options);
    optionCount = cupsAddOption("lpi", "6", optionCount, &options);
    for (int i = 0; i < dest->num_options; ++i) {
        if (!cupsGetOption(dest->options[i].name, optionCount, options))
            optionCount =
                cupsAddOption(dest->options[i].name, dest->options[i].value, optionCount, &options);
    }
    std::string title = Cp850ToUtf8(ReportTitle(document));
    if (title.empty()) title = "qorprint";  // a job needs a name the queue can show
    const std::string text = DocumentText(document);
    const int job = cupsCreateJob(http.get(), dest->name, title.c_str(), optionCount, options);
    cupsFreeOptions(optionCount, options);
    if (job == 0) return Refused(queue, problem);
    if (cupsStartDocument(http.get(), dest->name, job, title.c_str(), CUPS_FORMAT_TEXT, 1) !=
            HTTP_STATUS_CONTINUE ||
        cupsWriteRequestData(http.get(), text.data(), text.size()) != HTTP_STATUS_CONTINUE ||
        cupsFinishDocument(http.get(), dest->name) != IPP_STATUS_OK) {
        cupsCancelJob2(http.get(), dest->name, job, 0);
        return Refused(queue, problem);
    }
    return true;
}

}  // namespace korvidan
