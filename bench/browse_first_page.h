// The browse list's first page over a data file, measured from the call until the
// list waits for its first key (window, key seek, the lines read ahead and cached),
// then Esc; the same measurement for every store.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "config/run_context.h"
#include "forms/form_set.h"
#include "platform/console.h"
#include "records/record_access.h"
#include "screen/colour.h"
#include "tools/browse.h"

namespace korvidan {

// A console on which nothing is typed while the list reads ahead (a key typed then
// would end the reading), and Esc as soon as it waits for a key.
struct EscWhenWaiting final : ConsoleBackend {
    bool ReadEvent(ConsoleEvent& event) override {
        event.kind = ConsoleEvent::Key;
        event.character = 0x1b;
        return true;
    }
    void Beep() override {}
    void SetMouse(bool) override {}
    bool HasMouse() override { return false; }
    void Suspend() override {}
    void Resume() override {}
    void Flush() override {}
    void SendRaw(const std::string&) override {}
};

// Runs the list over the data file at dataPath (records read into record), each page
// starting at the key startKey gives, each line the text line gives.
inline void MeasureBrowseFirstPage(benchmark::State& state, const std::string& dataPath,
                                   uint8_t* record, int32_t recordLength,
                                   std::function<std::string()> startKey,
                                   std::function<std::string()> line) {
    char folder[] = "/tmp/korvidan-browse-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    UseConsoleBackend(std::make_unique<EscWhenWaiting>(), 25, 80);
    ResetRunContext();
    ResetColourState();
    RunContext.tempDir = std::string(folder) + "/";
    RunContext.colourTable = {{{15, 0}, {7, 0}, {0, 7}, {0, 7}, {0, 7}}};
    ResetFormSet();
    FormSet.browseCount = 1;
    FormSet.browses.push_back(BrowseDef{1, 0, WindowRect{2, 3, 21, 78}, 0, "Codi_____Nom", 0});
    ResetFileTable();
    if (OpenDataFile(1, dataPath, record, recordLength, 0, 0) != 0) {
        state.SkipWithError("the data file could not be opened");
        std::filesystem::remove_all(folder);
        return;
    }
    BeforeBrowseHook = [&startKey](int16_t, std::string& key, std::string&) {
        key = startKey();
        return int16_t{0};
    };
    BrowseLineHook = [&line](int16_t) { return line(); };
    for (auto _ : state) {
        int16_t browseNo = 1;
        int16_t status = 0;
        RunBrowse(browseNo, status);
        benchmark::DoNotOptimize(status);
    }
    CloseDataFile(1);
    std::filesystem::remove_all(folder);
}

}  // namespace korvidan
