// The doctor's findings, kept in order and printed one per line in UTF-8.
#include "findings.h"

#include <cstdio>
#include <utility>

#include "platform/codepage.h"

namespace korvidan {

std::vector<Finding> Findings;

void Report(std::string where, std::string what, std::string why, std::string mend) {
    Findings.push_back({std::move(where), std::move(what), std::move(why), std::move(mend)});
}

void PrintFindings() {
    for (const Finding& finding : Findings) {
        const std::string line = finding.where + ": " + finding.what + "; " + finding.why +
                                 ". Mend: " + finding.mend + ".";
        std::printf("%s\n", Cp850ToUtf8(line).c_str());
    }
}

}  // namespace korvidan
