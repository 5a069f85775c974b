// Tests of the printer devices' queues read from ZirpTerm.ini.
#include "config/printer_queue.h"

#include <gtest/gtest.h>

#include "config/run_context.h"
#include "support/test_support.h"

namespace korvidan {
namespace {

using test::ScratchDir;
using test::WriteFileBytes;

// A device name as passed, and the queue expected for it.
struct QueueCase {
    const char* device;
    const char* expected;
};

class PrinterQueue : public testing::TestWithParam<QueueCase> {
  protected:
    void SetUp() override {
        ResetRunContext();
        RunContext.tempDir = dir.path();
        // Only [Impressores] counts: LPT1 under [Sistema] is ignored, and the blanks around "
        // Oficina " are trimmed.
        WriteFileBytes(dir / "ZirpTerm.ini",
                       "[Sistema]\r\nSortida=LPT2\r\nLPT1=wrong-section\r\n"
                       "[Impressores]\r\nLPT1= Oficina \r\nLPT2=Magatzem_Laser\r\nLPT3=\r\n"
                       "PRN=never-read\r\n");
    }
    void TearDown() override { ResetRunContext(); }
    ScratchDir dir;
};

TEST_P(PrinterQueue, NamesTheConfiguredQueueOrTheDefault) {
    EXPECT_EQ(PrinterQueueFor(GetParam().device), GetParam().expected) << GetParam().device;
}

// The device name is matched with blanks trimmed, in any case, and with a trailing colon; devices
// with no entry or an empty one get the default queue.
INSTANTIATE_TEST_SUITE_P(Devices, PrinterQueue,
                         testing::Values(QueueCase{"LPT1", "Oficina"},
                                         QueueCase{" lpt2: ", "Magatzem_Laser"},
                                         QueueCase{"LPT3", ""},  // empty key: default queue
                                         QueueCase{"PRN", ""},   // always the default queue
                                         QueueCase{"LPT4", ""},
                                         QueueCase{"PANTALLA", ""},
                                         QueueCase{"informe.pdf", ""}));

// Checked first with no ZirpTerm.ini at all, then with a file that lacks the [Impressores]
// section.
TEST(PrinterQueueWithoutSection, EveryDeviceGoesToTheDefaultQueue) {
    ScratchDir dir;
    ResetRunContext();
    RunContext.tempDir = dir.path();
    for (const char* device : {"LPT1", "LPT2", "LPT3"}) EXPECT_EQ(PrinterQueueFor(device), "");
    WriteFileBytes(dir / "ZirpTerm.ini", "[Sistema]\r\nSortida=LPT1\r\n");
    for (const char* device : {"LPT1", "LPT2", "LPT3"}) EXPECT_EQ(PrinterQueueFor(device), "");
    ResetRunContext();
}

}  // namespace
}  // namespace korvidan
