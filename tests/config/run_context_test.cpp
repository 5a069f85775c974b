// Tests of the start-up configuration: environment, the three INI files, defaults.
#include "config/run_context.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "support/test_support.h"

namespace korvidan {
namespace {

using test::ScopedEnv;
using test::ScratchDir;
using test::WriteFileBytes;

// The environment variables the loader consults. SetUp unsets every one of them, so the host's own
// settings cannot change a result. PlatformKind sets subsets of the last four.
const char* const Variables[] = {"QORROOT",         "QOREXE",      "QORTMP", "QORTERM",
                                 "HTTP_USER_AGENT", "HTTP_ACCEPT", "WINDIR", "SYSTEMROOT"};

// Each test runs with every variable of the suite unset, inside a scratch folder
// that is also the current directory.
class RunContextTest : public testing::Test {
  protected:
    // ResetRunContext runs first so that values loaded by an earlier test are not carried over.
    // The start folder is recorded before chdir so that TearDown can return to it. Making the
    // scratch folder current lets relative names and the default work folder resolve inside it.
    void SetUp() override {
        ResetRunContext();
        for (const char* name : Variables) env.Unset(name);
        ASSERT_NE(getcwd(startDir, sizeof startDir), nullptr);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
    }
    // The current folder is restored before the fixture's members are destroyed, so the scratch
    // folder is never left as the current directory.
    void TearDown() override {
        ASSERT_EQ(chdir(startDir), 0);
        ResetRunContext();
    }

    ScratchDir dir;
    ScopedEnv env;
    // Filled by getcwd in SetUp. A start path longer than 4096 bytes fails the ASSERT there.
    char startDir[4096] = {};
};

// Flattens the colour table pair by pair, foreground then background, so a whole table can be
// compared with one ten-value vector.
std::vector<int16_t> Colours() {
    std::vector<int16_t> flat;
    for (const ColourPair& pair : RunContext.colourTable) {
        flat.push_back(pair.foreground);
        flat.push_back(pair.background);
    }
    return flat;
}

// The table expected whenever no ColN entry is read: no ZirpTerm.ini, or the selected key is
// missing.
const std::vector<int16_t> DefaultColours = {15, 0, 7, 0, 0, 7, 0, 7, 0, 7};

// With nothing configured, the work folder falls back to the current folder, which SetUp made the
// scratch folder. The title is padded with one blank on each side, giving two blanks. The language
// is a three-character field, giving three blanks.
TEST_F(RunContextTest, NothingConfiguredGivesTheDefaults) {
    LoadRunContext();
    EXPECT_EQ(RunContext.rootDir, "");
    EXPECT_EQ(RunContext.exeDir, "");
    EXPECT_EQ(RunContext.tempDir, dir.path()) << "the work folder: the start folder";
    EXPECT_EQ(RunContext.terminalDir, "");
    EXPECT_EQ(RunContext.menuTitle, "  ");
    EXPECT_EQ(RunContext.menuName, "");
    EXPECT_EQ(Colours(), DefaultColours);
    EXPECT_EQ(RunContext.workDate, "");
    EXPECT_EQ(RunContext.outputDevice, "");
    EXPECT_EQ(RunContext.language, "   ");
    EXPECT_EQ(RunContext.platformKind, "DOS");
    EXPECT_EQ(RunContext.organisationName, "");
}

// Every INI file uses CRLF line ends. Davivi.ini and ZirpTerm.ini are found through the work
// folder (QORTMP), and Zirp.ini through QORROOT.
TEST_F(RunContextTest, ReadsTheWholeInstallation) {
    WriteFileBytes(dir / "Davivi.ini",
                   "[Menu]\r\nTitol=Utilitats\r\nNomMenu=UTIL\r\n[Terminal]\r\nDir=TERM\\\r\n");
    WriteFileBytes(
        dir / "ZirpTerm.ini",
        "[Pantalla]\r\nSeleccio=1\r\nCol0=01020304050607080910\r\nCol1=15010701000701070003\r\n"
        "[Sistema]\r\nData=20240315\r\nSortida=PRN\r\nIdioma=SPA\r\n");
    WriteFileBytes(dir / "Zirp.ini", "[Empresa]\r\nNom=Gestoria Puig, SL\r\n");
    env.Set("QORROOT", dir.path());
    env.Set("QOREXE", "/opt/suite/bin");
    env.Set("QORTMP", dir.path());
    LoadRunContext();
    EXPECT_EQ(RunContext.rootDir, dir.path());
    EXPECT_EQ(RunContext.exeDir, "/opt/suite/bin");  // used as given
    EXPECT_EQ(RunContext.tempDir, dir.path());
    EXPECT_EQ(RunContext.menuTitle, " Utilitats ");
    EXPECT_EQ(RunContext.menuName, "UTIL");
    EXPECT_EQ(RunContext.terminalDir, "TERM\\");
    // Seleccio=1 picks Col1, which is read two digits at a time: 15 01 07 01 00 07 01 07 00 03.
    EXPECT_EQ(Colours(), (std::vector<int16_t>{15, 1, 7, 1, 0, 7, 1, 7, 0, 3}));
    // The same packed form that PackDate(2024, 3, 15) gives in calendar_test.
    EXPECT_EQ(RunContext.workDate, "\x94\x98\x83\x8F");
    EXPECT_EQ(RunContext.outputDevice, "PRN");
    EXPECT_EQ(RunContext.language, "SPA");
    EXPECT_EQ(RunContext.organisationName, "Gestoria Puig, SL");
}

TEST_F(RunContextTest, FoldersGetAFinalSeparator) {
    WriteFileBytes(dir / "Davivi.ini", "[Menu]\r\nTitol=T\r\n[Terminal]\r\nDir=C:\r\n");
    // dir.path() ends in a separator, so substr removes it. The loader then appends a backslash.
    env.Set("QORTMP", dir.path().substr(0, dir.path().size() - 1));
    LoadRunContext();
    EXPECT_EQ(RunContext.tempDir, dir.path().substr(0, dir.path().size() - 1) + "\\");
    EXPECT_EQ(RunContext.menuTitle, " T ");   // Davivi.ini found through the added separator
    // A value that is only a drive gets no separator appended.
    EXPECT_EQ(RunContext.terminalDir, "C:");  // a drive alone stays as it is

    // A drive alone as QORTMP: the files are read from that drive's current folder.
    WriteFileBytes(dir / "ZirpTerm.ini", "[Sistema]\r\nSortida=LPT2\r\n");
    // Davivi.ini from the first half is still present, so the title is read again through the
    // current folder.
    env.Set("QORTMP", "C:");
    LoadRunContext();
    EXPECT_EQ(RunContext.tempDir, dir.path());
    EXPECT_EQ(RunContext.menuTitle, " T ");
    EXPECT_EQ(RunContext.outputDevice, "LPT2");
}

// With no QORTMP, the terminal folder gains a backslash and also becomes the work folder. That
// work folder is resolved against the start folder and ends in "/", and ZirpTerm.ini is read from
// it.
TEST_F(RunContextTest, WithoutQorTmpTheTerminalFolderServes) {
    ASSERT_EQ(mkdir((dir / "term").c_str(), 0755), 0);
    WriteFileBytes(dir / "Davivi.ini", "[Terminal]\r\nDir=term\r\n");
    WriteFileBytes(dir / "term/ZirpTerm.ini", "[Sistema]\r\nSortida=LPT1\r\n");
    LoadRunContext();
    EXPECT_EQ(RunContext.terminalDir, "term\\");
    EXPECT_EQ(RunContext.tempDir, dir / "term/");
    EXPECT_EQ(RunContext.outputDevice, "LPT1");

    // With no [Terminal] Dir the terminal folder comes from the environment.
    WriteFileBytes(dir / "Davivi.ini", "[Menu]\r\n");
    env.Set("QORTERM", "term");
    LoadRunContext();
    EXPECT_EQ(RunContext.tempDir, dir / "term/");
    EXPECT_EQ(RunContext.outputDevice, "LPT1");
}

// QORROOT has no final separator, and the file name is appended to it directly. That is why the
// file in the scratch folder is named instZirp.ini. No ZirpTerm.ini exists here.
TEST_F(RunContextTest, RootFolderIsGluedToTheFileName) {
    WriteFileBytes(dir / "instZirp.ini", "[Empresa]\r\nNom=Glued\r\n[Usuari]\r\nIdioma=GLG\r\n");
    env.Set("QORROOT", dir / "inst");
    LoadRunContext();
    EXPECT_EQ(RunContext.organisationName, "Glued");
    EXPECT_EQ(RunContext.language, "GLG");  // a blank terminal language falls back to Zirp.ini
}

// One case: a failure message, the body of the [Pantalla] section, and the ten expected values.
struct ColourCase {
    const char* what;
    std::string pantalla;
    std::vector<int16_t> expected;
};

// Each load replaces the whole table rather than merging into the previous one. The "short text"
// case after a full one proves this. Worked examples: "-1" selects the key "Col-1". "1514070"
// gives 15, 14, 07, and a lone trailing "0" that stays 0. "99xx-1" reads "xx" as 0 and "-1" as -1.
TEST_F(RunContextTest, ColourSelection) {
    const ColourCase cases[] = {
        {"missing selected key gives the default, not Col0",
         "Seleccio=2\r\nCol0=01010101010101010101\r\n", DefaultColours},
        {"no selection reads Col0",
         "Col0=01020304050607080910\r\n",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"negative selection",
         "Seleccio=-1\r\nCol-1=01020304050607080910\r\n",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"selection rounds half to even",
         "Seleccio=2.5\r\nCol2=01020304050607080910\r\n",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"a short text leaves the rest at zero",
         "Col0=151407010003\r\n",
         {15, 14, 7, 1, 0, 3, 0, 0, 0, 0}},
        {"odd length", "Col0=1514070\r\n", {15, 14, 7, 0, 0, 0, 0, 0, 0, 0}},
        {"numbers are not checked", "Col0=99xx-1\r\n", {99, 0, -1, 0, 0, 0, 0, 0, 0, 0}},
    };
    // QORTMP makes ZirpTerm.ini readable from the scratch folder. Each case rewrites the file and
    // loads again.
    env.Set("QORTMP", dir.path());
    for (const ColourCase& c : cases) {
        WriteFileBytes(dir / "ZirpTerm.ini", "[Pantalla]\r\n" + c.pantalla);
        LoadRunContext();
        EXPECT_EQ(Colours(), c.expected) << c.what;
    }
}

// Longer values are cut to three characters ("Castellano" becomes "Cas"), and shorter ones are
// padded ("CA" becomes "CA "). Case is kept. A blank or empty terminal value falls back to
// Zirp.ini's OCI.
TEST_F(RunContextTest, LanguageIsAFieldOfThree) {
    const std::pair<std::string, std::string> cases[] = {
        {"spa", "spa"}, {"Castellano", "Cas"}, {"CA", "CA "}, {"   ", "OCI"}, {"", "OCI"},
    };
    WriteFileBytes(dir / "Zirp.ini", "[Usuari]\r\nIdioma=OCI\r\n");
    env.Set("QORTMP", dir.path());
    env.Set("QORROOT", dir.path());
    for (const auto& [configured, expected] : cases) {
        WriteFileBytes(dir / "ZirpTerm.ini", "[Sistema]\r\nIdioma=" + configured + "\r\n");
        LoadRunContext();
        EXPECT_EQ(RunContext.language, expected) << configured;
    }
}

TEST_F(RunContextTest, PlatformKind) {
    struct Case {
        std::vector<const char*> set;
        const char* expected;
    };
    // An HTTP variable gives CGI even when WINDIR is also set.
    const Case cases[] = {
        {{}, "DOS"},
        {{"WINDIR"}, "WIN"},
        {{"SYSTEMROOT"}, "WIN"},
        {{"HTTP_ACCEPT", "WINDIR"}, "CGI"},
        {{"HTTP_USER_AGENT"}, "CGI"},
    };
    for (const Case& c : cases) {
        // Declared inside the loop, so its lifetime covers exactly one case.
        ScopedEnv local;
        for (const char* name : c.set) local.Set(name, "x");
        LoadRunContext();
        EXPECT_EQ(RunContext.platformKind, c.expected) << c.set.size();
    }
}

// Relative folders name folders of the start folder, whatever the current folder
// is later: the work files, the INI files read at start and the installation are
// found in the same places by every program.
TEST_F(RunContextTest, RelativeFoldersAreTakenFromTheStartFolder) {
    ASSERT_EQ(mkdir((dir / "Inst").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "work").c_str(), 0755), 0);
    WriteFileBytes(dir / "Inst/Zirp.ini", "[Empresa]\r\nNom=Relativa\r\n");
    struct Case {
        std::string root, exe, temp;
        std::string rootDir, exeDir, tempDir;
    };
    // Relative names are resolved against the start folder. "inst\\" matches the existing folder
    // Inst, with the backslash written as "/". A leading "C:" drive is dropped. A missing folder
    // such as bin gets no separator for exeDir. Absolute names are kept as given, except that the
    // work folder gains a final backslash.
    const Case cases[] = {
        {"inst\\", "bin", "work", dir / "Inst/", dir / "bin", dir / "work/"},
        {"./Inst/", "C:bin\\", "C:work", dir / "./Inst/", dir / "bin/", dir / "work/"},
        {"/abs/root\\", "/abs/bin/", "/abs/tmp", "/abs/root\\", "/abs/bin/", "/abs/tmp\\"},
    };
    for (const Case& c : cases) {
        env.Set("QORROOT", c.root);
        env.Set("QOREXE", c.exe);
        env.Set("QORTMP", c.temp);
        LoadRunContext();
        EXPECT_EQ(RunContext.rootDir, c.rootDir);
        EXPECT_EQ(RunContext.exeDir, c.exeDir);
        EXPECT_EQ(RunContext.tempDir, c.tempDir);
    }
    // "inst/" reaches the folder Inst, which holds Zirp.ini.
    env.Set("QORROOT", "inst/");
    LoadRunContext();
    EXPECT_EQ(RunContext.organisationName, "Relativa");
}

// The 10000-character work folder is accepted and resolved under the start folder. The root value
// with invalid bytes leaves rootDir empty.
TEST_F(RunContextTest, HugeAndInvalidEnvironmentValues) {
    env.Set("QORTMP", std::string(10000, 'a'));
    env.Set("QORROOT", "\xff\xfe not UTF-8");
    LoadRunContext();
    EXPECT_EQ(RunContext.tempDir, dir / (std::string(10000, 'a') + "/"));
    EXPECT_EQ(RunContext.rootDir, "");
    EXPECT_EQ(Colours(), DefaultColours);
}

}  // namespace
}  // namespace korvidan
