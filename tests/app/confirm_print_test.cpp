// Tests of the confirmation and print run over a copy of the demo installation,
// with a print program that only notes that it was started.
#include "app/confirm_print.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "app/tax_report.h"
#include "config/run_context.h"
#include "config/translate.h"
#include "datetime/picture.h"
#include "forms/field_editor.h"
#include "forms/form_engine.h"
#include "forms/form_set.h"
#include "keyboard/keyboard.h"
#include "platform/console.h"
#include "platform/system_calls.h"
#include "print/print_file.h"
#include "screen/colour.h"
#include "screen/window_stack.h"
#include "support/screen_fixture.h"
#include "support/scripted_console.h"
#include "support/test_support.h"

namespace korvidan {
namespace {

using test::FileExists;
using test::ReadFileBytes;
using test::ScopedEnv;
using test::ScratchDir;
using test::ScriptedConsole;
using test::Step;
using test::WriteFileBytes;

// ASCII carriage return and escape, passed as scripted keys.
constexpr int16_t Enter = 0x0d, Esc = 0x1b;

// The whole screen as text, one line per row.
std::string ScreenText() {
    // Rows 1 to 25 cover the whole 25-row console set up in SetUp, so a search finds text wherever
    // a window placed it.
    std::string text;
    for (int16_t row = 1; row <= 25; ++row) text += ConsoleRowText(row) + "\n";
    return text;
}

// Each test gets a scripted console, a fresh copy of the demo installation in root, a stub print
// program in exe, and environment variables that point at both scratch folders.
class ConfirmPrintTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Ownership of the backend moves to the console layer; the raw pointer is kept only to
        // read the script and dryReads back.
        auto backend = std::make_unique<ScriptedConsole>();
        backend->mouse = false;
        console = backend.get();
        UseConsoleBackend(std::move(backend), 25, 80);
        // Cleared before the copy and again in TearDown, so state left by another test cannot leak
        // into this one.
        ResetAll();
        std::filesystem::copy(std::string(KORVIDAN_SOURCE_DIR) + "/install/demo", root.path(),
                              std::filesystem::copy_options::recursive);
        // The print program notes each start, with the folder it was started in.
        WriteFileBytes(exe / "qorprint", "#!/bin/sh\npwd >> " + (exe / "started.log") + "\n");
        // The stub is a shell script and needs the execute bits to be started.
        chmod((exe / "qorprint").c_str(), 0755);
        // Root and temp both point at the copy, which is why the print file is looked for as root
        // / "qorprint.tmp".
        env.Set("QORROOT", root.path());
        env.Set("QORTMP", root.path());
        env.Set("QOREXE", exe.path());
        // The current folder is process-wide, so it is saved here and restored in TearDown.
        startDir = std::filesystem::current_path();
        LoadRunContext();
        ASSERT_EQ(chdir(root.path().c_str()), 0);
        // Set after LoadRunContext, which overwrites it; the name picks FORMS/KORVIDAN.QFM, as the
        // form-file messages below show.
        RunContext.programName = "KORVIDAN";
    }
    void TearDown() override {
        // A nonzero count means the code read keys after the script had run out.
        EXPECT_EQ(console->dryReads, 0) << "the run asked for more keys than scripted";
        EXPECT_TRUE(console->script.empty());
        // Every window the run opened must have been closed again.
        EXPECT_EQ(WindowStack.depth, 0);
        EXPECT_EQ(chdir(startDir.c_str()), 0);
        ResetAll();
    }
    // Each call resets one layer's module-level state; all of them together make the tests
    // independent.
    static void ResetAll() {
        test::ResetScreenLayers();
        ResetTranslate();
        ResetPictureCharacters();
        ResetPrintFile();
        ResetTaxReport();
        ResetFieldEditor();
        ResetFormSet();
        ResetFormEngine();
    }
    // Loads the form file and runs the confirmation with the keys given.
    void Confirm(std::vector<Step> keys) {
        // Each step's check runs when its key is asked for, so it sees the screen as it stands
        // before that key acts.
        console->script.assign(keys.begin(), keys.end());
        LoadFormSet();
        ConfirmAndPrint();
    }
    // The stub appends one pwd line per start, so counting newlines counts starts; a log never
    // written is expected to read as zero.
    int Starts() {
        const std::string log = ReadFileBytes(exe / "started.log");
        return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
    }
    // Records end in CR LF; bytes after the last CR LF are dropped, so "A\r\nB\r\nC" gives {"A",
    // "B"}.
    std::vector<std::string> PrintRecords() {
        std::vector<std::string> records;
        const std::string bytes = ReadFileBytes(root / "qorprint.tmp");
        for (size_t start = 0, end; (end = bytes.find("\r\n", start)) != std::string::npos;
             start = end + 2) {
            records.push_back(bytes.substr(start, end - start));
        }
        return records;
    }

    ScratchDir root;
    ScratchDir exe;
    ScopedEnv env;
    std::string startDir;
    ScriptedConsole* console = nullptr;
};

TEST_F(ConfirmPrintTest, AnswerSPrintsAndStartsThePrintProgramOnce) {
    Confirm({{'S',
              [] {
                  const std::string screen = ScreenText();
                  EXPECT_NE(screen.find("Imprimir la taula de tipus impositius (S/N)? "),
                            std::string::npos);
                  EXPECT_NE(screen.find(" Utilitats de l'empresa "), std::string::npos);
              }},
             {Enter, {}}});
    EXPECT_EQ(FieldAt(1, 1).value, "S");
    const std::vector<std::string> records = PrintRecords();
    // The demo installation yields 38 records, and the first names the screen device.
    ASSERT_EQ(records.size(), 38u);
    EXPECT_EQ(records[0], "DEVICEPANTALLA");
    EXPECT_EQ(Starts(), 1);
    // The scratch path ends in a slash and pwd prints none, so "/tmp/x/" is compared as "/tmp/x".
    const std::string rootDir = root.path().substr(0, root.path().size() - 1);
    EXPECT_EQ(ReadFileBytes(exe / "started.log"), rootDir + "\n")
        << "started in the program's current directory";
    EXPECT_TRUE(FileExists(root / "qorprint.tmp"))
        << "the print file is left for the print program";
}

// Only a capital S confirmed with Enter prints; a small s, Esc, a blank answer and N all leave
// nothing behind.
TEST_F(ConfirmPrintTest, AnyOtherAnswerPrintsNothing) {
    const std::vector<std::vector<Step>> answers = {
        {{'s', {}}, {Enter, {}}},  // a small s
        {{'S', {}}, {Esc, {}}},    // Esc discards the typed S
        {{Enter, {}}},             // blank
        {{'N', {}}, {Enter, {}}},
    };
    for (const std::vector<Step>& keys : answers) {
        Confirm(keys);
        EXPECT_FALSE(FileExists(root / "qorprint.tmp"));
        EXPECT_EQ(Starts(), 0);
        // Clears the loaded forms so the next answer starts from a freshly loaded form file.
        ResetFormSet();
    }
}

// A stale S is placed in the answer field; because the run blanks it first, Enter alone prints
// nothing.
TEST_F(ConfirmPrintTest, AnswerIsBlankedBeforeTheForm) {
    console->script.assign({{Enter, {}}});
    LoadFormSet();
    FieldAt(1, 1).value = "S";
    ConfirmAndPrint();
    EXPECT_EQ(FieldAt(1, 1).value, " ");
    EXPECT_EQ(Starts(), 0);
}

TEST_F(ConfirmPrintTest, UnwritablePrintFileIsShownAndNothingIsStarted) {
    // A folder where the print file should be: it cannot be created.
    std::filesystem::create_directories(root / "qorprint.tmp");
    Confirm(
        {{'S', {}},
         {Enter, {}},
         {Esc, [&] {
              const std::string screen = ScreenText();
              // The message is compared in the console's byte encoding, not in UTF-8.
              EXPECT_NE(screen.find("No es pot crear el fitxer d'impressi\xA2"), std::string::npos)
                  << screen;
              EXPECT_NE(screen.find("qorprint.tmp"), std::string::npos);
          }}});
    EXPECT_EQ(Starts(), 0);
}

// The screen's text with the blanks and frame lines at both ends of each row
// dropped and the rows joined by a blank, so that a message laid out over several
// lines reads as one.
std::string NoticeText() {
    // Only the blanks and frame bytes at the ends of a row are trimmed; those inside a line stay.
    const auto frame = [](char c) {
        const auto code = static_cast<unsigned char>(c);
        return c == ' ' || (code >= 0xB3 && code <= 0xDA);
    };
    std::string text;
    for (int16_t row = 1; row <= 25; ++row) {
        std::string line = ConsoleRowText(row);
        while (!line.empty() && frame(line.back())) line.pop_back();
        size_t first = 0;
        while (first < line.size() && frame(line[first])) ++first;
        // Rows made only of blanks and frame add nothing, and each kept row is followed by one
        // blank.
        if (first < line.size()) text += line.substr(first) + " ";
    }
    return text;
}

// Writes to the print file fail from its second record on, as on a full disk.
ssize_t FullDiskWrite(int fd, const void* buffer, size_t count) {
    // Static, so it counts across every call: only the first write to the print file succeeds.
    static int printWrites = 0;
    // Zeroed, with one byte kept free, because readlink does not end the path with a NUL.
    char target[4096] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    if (readlink(link.c_str(), target, sizeof target - 1) > 0 &&
        std::string(target).find("qorprint.tmp") != std::string::npos && ++printWrites > 1) {
        // ENOSPC is what makes the notice read "no queda espai al disc".
        errno = ENOSPC;
        return -1;
    }
    // Writes to any other descriptor go through unchanged.
    return ::write(fd, buffer, count);
}

TEST_F(ConfirmPrintTest, FullDiskIsShownAndNothingIsStarted) {
    // The checks in the script are EXPECTs, so the run always returns and ResetSystemCalls is
    // reached.
    SystemCalls.Write = FullDiskWrite;
    Confirm(
        {{'S', {}},
         {Enter, {}},
         {Esc, [&] {
              const std::string text = NoticeText();
              EXPECT_NE(text.find("No es pot escriure el fitxer d'impressi\xA2"), std::string::npos)
                  << text;
              EXPECT_NE(text.find(root / "qorprint.tmp"), std::string::npos) << text;
              EXPECT_NE(text.find("no queda espai al disc"), std::string::npos) << text;
          }}});
    ResetSystemCalls();
    EXPECT_EQ(Starts(), 0);
    EXPECT_FALSE(FileExists(root / "qorprint.tmp")) << "the incomplete report is removed";
}

// A print program that fails is reported with how it ended and its last error
// line; one that succeeds is not, whatever it wrote.
TEST_F(ConfirmPrintTest, FailingPrintProgramIsReported) {
    struct Case {
        const char* script;
        std::vector<std::string> shown;  // empty: no notice
    };
    // Cases: a nonzero exit shows its status and only the last error line; a signal shows its
    // number and name even when the last line has no newline, and UTF-8 text is converted with the
    // arrow shown as '?'; a bare exit 1 shows only the status; exit 0 shows nothing despite its
    // error output.
    const Case cases[] = {
        {"echo first >&2; echo 'qorprint: no paper' >&2; exit 3",
         {"El programa d'impressi\xA2 ha fallat: ha acabat amb l'estat 3. qorprint: no paper"}},
        {"printf 'caf\\303\\251 \\342\\206\\222 without end' >&2; kill -SEGV $$",
         {"l'ha aturat el senyal 11 (SIGSEGV)", "caf\x82 ? without end"}},  // é, →
        {"exit 1", {"ha acabat amb l'estat 1"}},
        {"echo 'a warning' >&2; exit 0", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // Overwriting the stub drops the pwd line, so starts are not counted here.
        WriteFileBytes(exe / "qorprint", std::string("#!/bin/sh\n") + c.script + "\n");
        std::vector<Step> keys = {{'S', {}}, {Enter, {}}};
        // The notice's Enter is scripted only when a notice is expected: an unexpected one makes
        // the run read past the script, and a missing one leaves the Enter unread.
        if (!c.shown.empty())
            keys.push_back({Enter, [&] {
                                const std::string text = NoticeText();
                                for (const std::string& part : c.shown)
                                    EXPECT_NE(text.find(part), std::string::npos) << text;
                            }});
        Confirm(keys);
        EXPECT_TRUE(console->script.empty()) << "the notice was not shown";
        ResetFormSet();
    }
}

TEST_F(ConfirmPrintTest, MissingPrintProgramIsShown) {
    // The folder does not exist, so the program cannot start, yet the full print file is still
    // written.
    RunContext.exeDir = exe / "nowhere/";
    Confirm({{'S', {}},
             {Enter, {}},
             {Enter, [] {
                  EXPECT_NE(ScreenText().find("No es pot iniciar el programa d'impressi\xA2"),
                            std::string::npos);
              }}});
    EXPECT_EQ(PrintRecords().size(), 38u);
}

TEST_F(ConfirmPrintTest, FaultyFormFileIsShownAndNoFormRuns) {
    // A three-line form file whose third line the loader rejects.
    WriteFileBytes(root / "FORMS/KORVIDAN.QFM", "1,1\r\n0d\r\n5,0,0,0,0,0\r\n");
    Confirm(
        {{'S', [] {
              const std::string screen = ScreenText();
              EXPECT_NE(screen.find("KORVIDAN.QFM, l\xA1nia 3: el formulari"), std::string::npos)
                  << screen;
              EXPECT_NE(screen.find("camps que el m\x85xim del fitxer"), std::string::npos)
                  << screen;
              // The prompt never appears; the single S only dismisses the error.
              EXPECT_EQ(screen.find("Imprimir"), std::string::npos);
          }}});
    EXPECT_FALSE(FileExists(root / "qorprint.tmp"));
    EXPECT_EQ(Starts(), 0);
}

TEST_F(ConfirmPrintTest, SpanishLabelAndMessages) {
    std::string settings = ReadFileBytes(root / "ZirpTerm.ini");
    // 10 is the length of "Idioma=CAT"; the run context is then reloaded and the program name set
    // again.
    settings.replace(settings.find("Idioma=CAT"), 10, "Idioma=SPA");
    WriteFileBytes(root / "ZirpTerm.ini", settings);
    LoadRunContext();
    RunContext.programName = "KORVIDAN";
    // Without the form file the Spanish missing-file message shows; the second run restores the
    // file and reaches the Spanish prompt.
    std::filesystem::remove(root / "FORMS/KORVIDAN.QFM");
    Confirm({{Esc, [&] {
                  EXPECT_NE(ScreenText().find("KORVIDAN.QFM: no se puede"), std::string::npos);
              }}});
    std::filesystem::copy(std::string(KORVIDAN_SOURCE_DIR) + "/install/demo/FORMS/KORVIDAN.QFM",
                          root / "FORMS/KORVIDAN.QFM");
    Confirm({{Esc, [] {
                  EXPECT_NE(ScreenText().find("\xA8Imprimir la tabla de tipos impositivos (S/N)? "),
                            std::string::npos);
              }}});  // ¿
}

}  // namespace
}  // namespace korvidan
