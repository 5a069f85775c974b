// Tests of reading the print file back and laying it out on fixed-pitch pages.
#include "print/print_reader.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace korvidan {
namespace {

using test::FixturePath;
using test::ReadFileBytes;

// Why a line cannot be read.
const std::string DeviceNotFirst =
    "registre de dispositiu despr\x82s de la primera l\xA1nia";  // després, línia
const std::string PageNotNumber =
    "la llargada de p\x85gina no \x82s un n\xA3mero";  // pàgina, és, número
const std::string NotARecord = "no \x82s un registre del fitxer d'impressi\xA2";  // és, impressió
const std::string ColumnNotNumber = "la columna no \x82s un n\xA3mero";           // és, número
const std::string AdvanceNotNumber =
    "l'avan\x87 de l\xA1nia no \x82s un n\xA3mero";  // avanç, línia, és, número
const std::string ColumnBeyondPage = "columna fora de la p\x85gina";  // pàgina
const std::string PageTooLong = "p\x85gina massa llarga";             // pàgina
const std::string ReportTooLarge = "informe massa gran";

// Reads and lays out bytes that must be a valid print file.
PrintDocument LaidOut(const std::string& bytes) {
    // Reports the fault's line and reason whenever reading or laying out fails, and still returns
    // whatever document was built.
    std::vector<PrintRecord> records;
    PrintFault fault;
    PrintDocument document;
    EXPECT_TRUE(ReadPrintRecords(bytes, records, fault))
        << fault.lineNumber << ": " << fault.reason;
    EXPECT_TRUE(LayOutPrint(records, document, fault)) << fault.lineNumber << ": " << fault.reason;
    return document;
}

TEST(PrintReader, ReadsTheTaxReport) {
    std::vector<PrintRecord> records;
    PrintFault fault;
    ASSERT_TRUE(
        ReadPrintRecords(ReadFileBytes(FixturePath("tax_report_demo.prn")), records, fault));
    ASSERT_EQ(records.size(), 38u);
    EXPECT_EQ(records[0].kind, PrintRecord::Device);
    EXPECT_EQ(records[0].text, "PANTALLA");
    EXPECT_EQ(records[1].kind, PrintRecord::Page);
    EXPECT_EQ(records[1].pageLength, 66);
    EXPECT_EQ(records[2].kind, PrintRecord::Control);
    EXPECT_EQ(records[2].text, "@e");
    EXPECT_EQ(records[3].kind, PrintRecord::Text);
    EXPECT_EQ(records[3].column, 1);
    // A text record's text is everything between its first and last comma, so commas inside it
    // survive.
    EXPECT_EQ(records[3].text, "Assessoria Vilaseca i Puig, SL");  // commas inside the text
    EXPECT_EQ(records[3].advance, 0);
    EXPECT_EQ(records[4].kind, PrintRecord::Justify);
    EXPECT_EQ(records[4].text, "D");
    EXPECT_EQ(records[37].lineNumber, 38);

    PrintDocument document;
    ASSERT_TRUE(LayOutPrint(records, document, fault));
    EXPECT_EQ(document.device, "PANTALLA");
    // This report lays out at 12 characters per inch, while the report in PagesAndPlacement, which
    // has no control record, lays out at 10.
    EXPECT_EQ(document.charactersPerInch, 12);
    EXPECT_EQ(document.pageLength, 66);
    EXPECT_EQ(ReportTitle(document), "TAULA DE TIPUS IMPOSITIUS");
    ASSERT_EQ(document.pages.size(), 1u);
    const std::vector<std::string>& page = document.pages[0];
    ASSERT_EQ(page.size(), 16u);
    // Each text lands at its own column, and the gap before it is filled with blanks.
    EXPECT_EQ(page[0], "Assessoria Vilaseca i Puig, SL" + std::string(54, ' ') + "P\xB7GINA    1");
    EXPECT_EQ(page[1], "");
    EXPECT_EQ(page[2], std::string(34, ' ') + "TAULA DE TIPUS IMPOSITIUS");
    EXPECT_EQ(page[5], std::string(32, ' ') + "---------" + std::string(19, ' ') + "---------");
    EXPECT_EQ(page[8], "TIPUS LOCALS ......: " + std::string(13, ' ') + "21,00 %" +
                           std::string(20, ' ') + " 4,50 %");
    EXPECT_EQ(page[15].substr(0, 21), "RETENCI\xE0 LOCALS ...: ");
}

TEST(PrintReader, PagesAndPlacement) {
    const PrintDocument document = LaidOut(
        "DEVICEout.txt\r\nPAGE 66 \r\n 5 ,abcdef, 0 \r\n 7 ,XY, 2 \r\n 1 ,q, -5 \r\n 1 ,top, 1 \r\n"
        "PAGE 0 \r\n 1 ,same page, 1 \r\nPAGE 66 \r\n-3 ,margin, 0 \r\n 4 ,\x01tab\there, 1 \r\n");
    EXPECT_EQ(document.device, "out.txt");
    EXPECT_EQ(document.charactersPerInch, 10);
    ASSERT_EQ(document.pages.size(), 2u);
    EXPECT_EQ(document.pages[0], (std::vector<std::string>{"top ab"
                                                           "XYef",
                                                           "same page", "q"}));
    EXPECT_EQ(document.pages[1], (std::vector<std::string>{"mar tab here"}));
}

TEST(PrintReader, EmptyFilesAndEmptyPages) {
    // A file with no text has no pages, and PAGE records alone add none. Several PAGE records in a
    // row between two texts break the page only once.
    EXPECT_TRUE(LaidOut("").pages.empty());
    EXPECT_TRUE(LaidOut("DEVICEPRN\r\nPAGE 66 \r\nPAGE 66 \r\n").pages.empty());
    EXPECT_EQ(
        LaidOut("PAGE 66 \r\n 1 ,a, 1 \r\nPAGE 66 \r\nPAGE 66 \r\n 1 ,b, 1 \r\n").pages.size(), 2u);
    EXPECT_EQ(LaidOut(" 1 ,a, 1 \r\n\x1A garbage").pages.size(), 1u);  // 0x1A ends the file
}

TEST(PrintReader, JustificationCodesReadAsTheWriterNormalisesThem) {
    std::vector<PrintRecord> records;
    PrintFault fault;
    // The reader normalises JUS codes as the writer does, so "r" becomes D and an empty code
    // becomes E.
    ASSERT_TRUE(ReadPrintRecords("JUSr\r\nJUS\r\nJUSN2\\ZZ9\\\r\n", records, fault));
    EXPECT_EQ(records[0].text, "D");
    EXPECT_EQ(records[1].text, "E");
    EXPECT_EQ(records[2].text, "N 2 \\ZZ9\\");
}

// bytes is the input, line the 1-based line the fault names, and reason the message it must carry.
struct FaultCase {
    std::string bytes;
    int32_t line;
    std::string reason;
};

TEST(PrintReader, ReportsTheLineItCannotRead) {
    // Lines end only at CRLF. The LF-only input is therefore one line whose column part is not a
    // number, and a final CR without LF leaves the advance unreadable. A blank line or a text with
    // a single comma is not a record, and an advance too large to hold is not a number either.
    const FaultCase cases[] = {
        {"DEVICEPRN\r\n\r\n", 2, NotARecord},
        {"hello\r\n", 1, NotARecord},
        {" 1 ,only one comma\r\n", 1, NotARecord},
        {"x ,t, 0 \r\n", 1, ColumnNotNumber},
        {" 1 ,t, 0 x\r\n", 1, AdvanceNotNumber},
        {" 1 ,t,\r\n", 1, AdvanceNotNumber},
        {" 1 ,t, 99999999999 \r\n", 1, AdvanceNotNumber},
        {" 1 ,t, 0 \r\nPAGE sixty\r\n", 2, PageNotNumber},
        {" 1 ,t, 0 \r\nDEVICEPRN\r\n", 2, DeviceNotFirst},
        {"LF only\n 1 ,t, 0 \n", 1, ColumnNotNumber},
        {" 1 ,t, 0 \r", 1, AdvanceNotNumber},  // cut short
    };
    for (const FaultCase& c : cases) {
        std::vector<PrintRecord> records;
        PrintFault fault;
        EXPECT_FALSE(ReadPrintRecords(c.bytes, records, fault)) << c.bytes;
        EXPECT_EQ(fault.lineNumber, c.line) << c.bytes;
        EXPECT_EQ(fault.reason, c.reason) << c.bytes;
    }
}

TEST(PrintReader, RefusesWhatNoPageCanHold) {
    // These read cleanly but cannot be laid out. Column 1000 lies past the page width, and a huge
    // advance pushes the next text past any page length, so the fault names that next text's line.
    const FaultCase cases[] = {
        {" 1000 ,t, 0 \r\n", 1, ColumnBeyondPage},
        {" 1 ,t, 9999 \r\n 1 ,u, 0 \r\n", 2, PageTooLong},
        {" 1 ,t, 20000 \r\n 1 ,u, 0 \r\n", 2, PageTooLong},
    };
    for (const FaultCase& c : cases) {
        std::vector<PrintRecord> records;
        PrintFault fault;
        PrintDocument document;
        ASSERT_TRUE(ReadPrintRecords(c.bytes, records, fault)) << c.bytes;
        EXPECT_FALSE(LayOutPrint(records, document, fault)) << c.bytes;
        EXPECT_EQ(fault.lineNumber, c.line) << c.bytes;
        EXPECT_EQ(fault.reason, c.reason) << c.bytes;
    }

    // Very many wide lines: refused as a whole rather than held in memory.
    std::string many;
    // 20000 one-line pages, each with text at column 999, are refused with ReportTooLarge.
    for (int i = 0; i < 20000; ++i) many += "PAGE 1 \r\n 999 ,x, 1 \r\n";
    std::vector<PrintRecord> records;
    PrintFault fault;
    PrintDocument document;
    ASSERT_TRUE(ReadPrintRecords(many, records, fault));
    EXPECT_FALSE(LayOutPrint(records, document, fault));
    EXPECT_EQ(fault.reason, ReportTooLarge);
}

TEST(PrintReader, DeviceKinds) {
    // The name is trimmed and matched without regard to case. Empty, CON with or without a colon,
    // and PANTALLA mean the screen; PRN and LPT1 to LPT3 mean a printer; a name ending in .pdf
    // after some other text means PDF; anything else, including LPT4 and a bare ".pdf", is a file.
    const std::pair<std::string, PrintDeviceKind> cases[] = {
        {"", PrintDeviceKind::Screen},           {"  ", PrintDeviceKind::Screen},
        {"CON", PrintDeviceKind::Screen},        {"con:", PrintDeviceKind::Screen},
        {"Pantalla", PrintDeviceKind::Screen},   {"PRN", PrintDeviceKind::Printer},
        {" lpt1: ", PrintDeviceKind::Printer},   {"LPT3", PrintDeviceKind::Printer},
        {"LPT4", PrintDeviceKind::File},         {"informe.txt", PrintDeviceKind::File},
        {"C:\\TMP\\PRN", PrintDeviceKind::File},
        {"informe.pdf", PrintDeviceKind::Pdf},   {" C:\\TMP\\TAULA.PDF ", PrintDeviceKind::Pdf},
        {"informe.pdf.txt", PrintDeviceKind::File}, {".pdf", PrintDeviceKind::File},
    };
    for (const auto& [device, kind] : cases) EXPECT_EQ(DeviceKind(device), kind) << device;
}

TEST(PrintReader, ReportTitleAndPageLength) {
    // The longest page record counts; the title is the first text below the first line.
    PrintDocument document = LaidOut(
        "DEVICE\r\nPAGE 40 \r\n 1 ,Org, 0 \r\n 70 ,P\xB7G 1, 3 \r\n 9 ,  LLISTAT  DE CLIENTS , 1 \r\n"
        "PAGE 72 \r\n 1 ,x, 1 \r\nPAGE 50 \r\n 1 ,y, 1 \r\n");
    // The page length is the largest PAGE record, 72 here, and 0 when there is none. The title is
    // trimmed at both ends but keeps its inner double blank. A report with a single line takes its
    // title from that line.
    EXPECT_EQ(document.pageLength, 72);
    EXPECT_EQ(ReportTitle(document), "LLISTAT  DE CLIENTS");
    document = LaidOut("DEVICE\r\n 4 ,only line , 1 \r\n");
    EXPECT_EQ(document.pageLength, 0);
    EXPECT_EQ(ReportTitle(document), "only line");
    EXPECT_EQ(ReportTitle(PrintDocument()), "");
}

TEST(PrintReader, DocumentTextInUtf8WithFormFeeds) {
    PrintDocument document;
    document.pages = {{"P\xB7GINA   ", "", "a"}, {"b"}};  // PÀGINA
    // Trailing blanks are cut and the bytes are converted to UTF-8. Each line ends in "\n", and a
    // form feed begins every page after the first; an empty document gives an empty string.
    EXPECT_EQ(DocumentText(document), "P\xC3\x80GINA\n\na\n\fb\n");
    EXPECT_EQ(DocumentText(PrintDocument()), "");
}

}  // namespace
}  // namespace korvidan
