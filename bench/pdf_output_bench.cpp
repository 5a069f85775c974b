// A 50-page report (elite, 66 lines a page, accents and box drawing) written as
// a PDF document: the time of one whole document and its size on disk.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "pdf_output.h"
#include "print/print_reader.h"

namespace {

using korvidan::PrintDocument;

// A line of the report: its pieces appended in order.
std::string Line(std::initializer_list<std::string> pieces) {
    std::string line;
    for (const std::string& piece : pieces) line.append(piece);
    return line;
}

// Fifty pages of a ledger: a header, a framed heading, and 60 lines of entries.
PrintDocument FiftyPages() {
    PrintDocument document;
    document.charactersPerInch = 12;
    document.pageLength = 66;
    const std::string rule(94, '\xC4');  // ─
    for (int page = 1; page <= 50; ++page) {
        std::vector<std::string> lines;
        lines.push_back(Line({"Assessoria Vilaseca i Puig, SL", std::string(54, ' '), "P\xB7GINA ",
                              std::to_string(page)}));  // PÀGINA
        lines.emplace_back();
        lines.push_back(Line({std::string(34, ' '), "LLIBRE D'IVA REPERCUTIT"}));
        lines.push_back(Line({"\xDA", rule, "\xBF"}));  // ┌ ┐
        for (int entry = 1; entry <= 60; ++entry) {
            const std::string number = std::to_string(page * 100 + entry);
            lines.push_back(Line({"\xB3 ", number,
                                  "  Factura de l'exercici  Pla\x87"
                                  "a de la Vila, ",
                                  number, "  base ", number, ",00 \xD5  IVA 21,00 %  quota ",
                                  number, ",21 \xD5"}));  // │, ç, €
        }
        lines.push_back(Line({"\xC0", rule, "\xD9"}));  // └ ┘
        document.pages.push_back(std::move(lines));
    }
    return document;
}

void BM_FiftyPagesToPdf(benchmark::State& state) {
    const PrintDocument document = FiftyPages();
    char folder[] = "/tmp/korvidan-bench-pdf-XXXXXX";
    const std::string path = std::string(mkdtemp(folder)) + "/informe.pdf";
    std::string problem;
    for (auto _ : state) {
        if (!korvidan::WritePdf(path, document, problem)) {
            state.SkipWithError(problem.c_str());
            break;
        }
    }
    if (std::filesystem::exists(path))
        state.counters["kB"] = static_cast<double>(std::filesystem::file_size(path)) / 1024;
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_FiftyPagesToPdf)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
