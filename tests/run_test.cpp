// Whole runs in process, on the in-memory disk: messages byte for byte,
// exit status, and every file left behind.
#include "run/run_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "support/directory_query.h"
#include "support/expected_output.h"
#include "support/memory_fs.h"
#include "support/string_io.h"
#include "support/text_model.h"

namespace treeshift {
namespace {

using testing::MemoryFs;
using testing::kBanner;
using testing::StringConsole;
using testing::as_written;


const std::string kSettings =
    "<?xml version=\"1.0\"?>\n"
    "<sch:Settings>\n"
    "  <BspGeneratedLocation>C:\\old\\proj\\sw\\my_bsp</BspGeneratedLocation>\n"
    "  <SopcDesignFile>C:\\old\\proj\\hw\\system.sopcinfo</SopcDesignFile>\n"
    "</sch:Settings>\n";
const std::string kBspScript = "SOPC_DIR=C:/old/proj/hw/\nSOPC_FILE=C:/old/proj/hw/system.sopcinfo\n";
const std::string kAppScript = "BSP_DIR=C:/old/proj/sw/my_bsp\nQUARTUS_PROJECT_DIR=C:/old/proj/hw/\n";
const std::string kMakefile = "QUARTUS_PROJECT_DIR := C:/old/proj/hw/\nall:\n";

struct Result {
    int status;
    std::string out;
};

Result run_in(MemoryFs& fs, const std::string& cwd) {
    StringConsole console;
    const int status = run(fs, console, query_for(cwd), kWindowsConventions);
    EXPECT_EQ(fs.open_handles(), 0u);
    return {status, console.text};
}

TEST(Run, DirectoryWithNoneOfTheFiles) {
    MemoryFs fs;
    const Result r = run_in(fs, "C:\\work\\proj\\sw\\app");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner +
                         "Info: could not found \"settings.bsp\"\r\n"
                         "Info: could not found \"create-this-bsp\"\r\n"
                         "Info: could not found \"create-this-app\"\r\n");
    EXPECT_TRUE(fs.files.empty());
}

TEST(Run, DirectoryErrorsTouchNoFile) {
    const struct {
        std::string cwd;
        const char* message;
    } cases[] = {
        {"C:\\work\\proj\\sw", "Error, wrong project structure!\r\nInfo: for a project laid out otherwise, run \"treeshift --any-layout\" here\r\n"},
        {"C:\\work\\proj\\sw\\" + std::string(250, 'a'), "Error, directory buffer to small!\r\n"},
    };
    for (const auto& c : cases) {
        MemoryFs fs;
        fs.files = {{"settings.bsp", kSettings}, {"create-this-bsp", kBspScript},
                    {"create-this-app", kAppScript}, {"Makefile", kMakefile}};
        const auto before = fs.files;
        const Result r = run_in(fs, c.cwd);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, kBanner + c.message);
        EXPECT_EQ(fs.files, before);
        EXPECT_EQ(fs.operations(), 0u);
    }
}

TEST(Run, BspDirectory) {
    MemoryFs fs;
    fs.other_paths_exist = true;  // the project beyond the directory, where the rebuilt paths point
    fs.files = {{"settings.bsp", kSettings}, {"create-this-bsp", kBspScript}, {"Makefile", kMakefile}};
    const Result r = run_in(fs, "D:\\new\\proj\\sw\\bsp2");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner +
                         "Update settings.bsp\r\n"
                         "Update create-this-bsp\r\n"
                         "Info: could not found \"create-this-app\"\r\n");
    EXPECT_EQ(fs.files["settings.bsp"],
              "<?xml version=\"1.0\"?>\r\n<sch:Settings>\r\n"
              "  <BspGeneratedLocation>D:\\new\\proj\\sw\\my_bsp</BspGeneratedLocation>\r\n"
              "  <SopcDesignFile>D:\\new\\proj\\hw\\system.sopcinfo</SopcDesignFile>\r\n"
              "</sch:Settings>\r\n");
    EXPECT_EQ(fs.files["create-this-bsp"],
              "SOPC_DIR=D:/new/proj/hw/\r\nSOPC_FILE=D:/new/proj/hw/system.sopcinfo\r\n");
    EXPECT_EQ(fs.files["settings.bsp.bakup"], kSettings) << "the original, LF line ends and all";
    EXPECT_EQ(fs.files["Makefile"], kMakefile);
    EXPECT_EQ(fs.files.count("Makefile.bakup"), 0u);
}

TEST(Run, ApplicationDirectory) {
    MemoryFs fs;
    fs.other_paths_exist = true;  // the project beyond the directory, where the rebuilt paths point
    fs.files = {{"create-this-app", kAppScript}, {"Makefile", kMakefile}};
    const Result r = run_in(fs, "D:\\new\\proj\\sw\\app");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner +
                         "Info: could not found \"settings.bsp\"\r\n"
                         "Info: could not found \"create-this-bsp\"\r\n"
                         "Update create-this-app\r\n"
                         "Update application Makefile\r\n");
    EXPECT_EQ(fs.files["create-this-app"],
              "BSP_DIR=D:/new/proj/sw/my_bsp\r\nQUARTUS_PROJECT_DIR=D:/new/proj/hw/\r\n");
    EXPECT_EQ(fs.files["Makefile"], "QUARTUS_PROJECT_DIR := D:/new/proj/hw/\r\nall:\r\n");
    EXPECT_EQ(fs.files["Makefile.bakup"], "QUARTUS_PROJECT_DIR := C:/old/proj/hw/\nall:\n");
}

TEST(Run, MissingMakefileIsReportedAndNeverRebuiltFromAStaleBackup) {
    MemoryFs fs;
    fs.other_paths_exist = true;  // the project beyond the directory, where the rebuilt paths point
    fs.files = {{"create-this-app", kAppScript}, {"Makefile.bakup", "stale\r\n"}};
    const Result r = run_in(fs, "D:\\new\\proj\\sw\\app");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner +
                         "Info: could not found \"settings.bsp\"\r\n"
                         "Info: could not found \"create-this-bsp\"\r\n"
                         "Update create-this-app\r\n"
                         "Info: could not found \"Makefile\"\r\n");
    EXPECT_EQ(fs.files.count("Makefile"), 0u);
    EXPECT_EQ(fs.files["Makefile.bakup"], "stale\r\n");
}

// The second run finds the files pointing here already: the backups of the
// first, the only copies of the originals, stay.
TEST(Run, SecondRunKeepsTheFirstBackups) {
    MemoryFs fs;
    fs.other_paths_exist = true;  // the project beyond the directory, where the rebuilt paths point
    fs.files = {{"create-this-app", kAppScript}, {"Makefile", kMakefile}};
    run_in(fs, "D:\\new\\proj\\sw\\app");
    const auto after_first = fs.files;
    const Result r = run_in(fs, "D:\\new\\proj\\sw\\app");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner +
                         "Info: could not found \"settings.bsp\"\r\n"
                         "Info: could not found \"create-this-bsp\"\r\n"
                         "Info: \"create-this-app\" already points at this place; it and its backup "
                         "were left as they are\r\n"
                         "Info: \"Makefile\" already points at this place; it and its backup were "
                         "left as they are\r\n");
    EXPECT_EQ(fs.files, after_first);
    // A third run from another place changes them, and backs up what is there.
    run_in(fs, "D:\\other\\proj\\sw\\app");
    EXPECT_EQ(fs.files["Makefile.bakup"], after_first.at("Makefile"));
}

TEST(Run, FileErrorIsReportedAndTheRunGoesOn) {
    MemoryFs fs;
    fs.other_paths_exist = true;  // the project beyond the directory, where the rebuilt paths point
    fs.files = {{"settings.bsp", kSettings}, {"create-this-bsp", kBspScript}};
    fs.directories.insert("settings.bsp.bakup");
    const Result r = run_in(fs, "D:\\new\\proj\\sw\\bsp");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, kBanner +
                         "Error, could not write \"settings.bsp.bakup\" (it is a directory); "
                         "\"settings.bsp\" left unchanged\r\n"
                         "Update create-this-bsp\r\n"
                         "Info: could not found \"create-this-app\"\r\n");
    EXPECT_EQ(fs.files["settings.bsp"], kSettings);
}

TEST(Run, RebuildFailureIsReportedWithTheOriginalPutBack) {
    MemoryFs fs;
    fs.files = {{"create-this-bsp", kBspScript}};
    // The rebuild's first read of the backup, counted on a clean run.
    MemoryFs clean;
    clean.files = fs.files;
    run_in(clean, "D:\\new\\proj\\sw\\bsp");
    const auto& log = clean.log();
    const auto renamed = std::find(log.begin(), log.end(),
                                   "rename create-this-bsp.bakup.tmp create-this-bsp.bakup.new");
    const auto read = std::find(renamed, log.end(), "read create-this-bsp.bakup.new");
    ASSERT_NE(read, log.end());
    // Questions of existence are logged but are no operations.
    const auto op = std::count_if(log.begin(), read + 1,
                                  [](const std::string& e) { return e.rfind("exists ", 0) != 0; });
    fs.fail_at(op, IoErr::no_space);
    const Result r = run_in(fs, "D:\\new\\proj\\sw\\bsp");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, kBanner +
                         "Info: could not found \"settings.bsp\"\r\n"
                         "Update create-this-bsp\r\n"
                         "Error, could not read \"create-this-bsp.bakup\" (no space left on the device); "
                         "\"create-this-bsp\" was restored from \"create-this-bsp.bakup\"\r\n"
                         "Info: could not found \"create-this-app\"\r\n");
    EXPECT_EQ(fs.files["create-this-bsp"], fs.files["create-this-bsp.bakup"]);
}

TEST(Run, DirectoryHeldByAnotherRunTouchesNothing) {
    MemoryFs fs;
    fs.files = {{"settings.bsp", kSettings}, {"create-this-bsp", kBspScript}};
    fs.locked_elsewhere = true;
    const auto before = fs.files;
    const Result r = run_in(fs, "D:\\new\\proj\\sw\\bsp");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, kBanner + "Error, another run of treeshift is working in this directory; "
                               "no file was touched\r\n");
    EXPECT_EQ(fs.files, before);
    EXPECT_EQ(fs.operations(), 1u);
}

// Root that cannot take the identity of the directory's owner touches
// nothing, leftovers included.
TEST(Run, OwnerIdentityNotTakenTouchesNothing) {
    MemoryFs fs;
    fs.files = {{"create-this-bsp", kBspScript}, {"create-this-bsp.bakup.new", "a leftover\n"}};
    fs.owner_identity_error = IoErr::denied;
    const auto before = fs.files;
    const Result r = run_in(fs, "D:\\new\\proj\\sw\\bsp");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, kBanner + "Error, could not act as the owner of this directory (permission denied); "
                               "nothing was changed\r\n");
    EXPECT_EQ(fs.files, before);
    EXPECT_EQ(fs.operations(), 1u) << "the directory's opening alone";
}

TEST(Run, KeptLinesAreNamedAfterTheUpdateMessage) {
    MemoryFs fs;
    fs.other_paths_exist = true;  // the project beyond the directory, where the rebuilt paths point
    fs.files = {{"create-this-app", "#!/bin/sh\nBSP_DIR=../my_bsp\n"}, {"Makefile", kMakefile}};
    const Result r = run_in(fs, "D:\\new\\proj\\sw\\app");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Update create-this-app\r\n"
                         "Info: \"create-this-app\" line 2 left unchanged: its value holds no "
                         "\"/sw/\" (a relative value needs no repair)\r\n"
                         "Update application Makefile\r\n"),
              std::string::npos)
        << r.out;
}

// The bound on notes: a file of many lines that name nothing prints fifty,
// then says how many more there were.
TEST(Run, NotesOfAKindStopAfterFifty) {
    MemoryFs fs;
    std::string script;
    for (int i = 0; i < 230; ++i) script += "BSP_DIR=C:/old/proj/sw/b" + std::to_string(i) + "\n";
    fs.files = {{"create-this-app", script}, {"Makefile", "all:\n"}};
    const Result r = run_in(fs, "D:\\new\\proj\\sw\\app");
    EXPECT_EQ(r.status, 0);
    std::size_t notes = 0;
    for (std::size_t at = 0; (at = r.out.find("names a path that does not exist", at)) != std::string::npos; ++at) ++notes;
    EXPECT_EQ(notes, 50u);
    EXPECT_NE(r.out.find("line 50 names a path that does not exist: D:/new/proj/sw/b49\r\n"
                         "Info: \"create-this-app\": 180 more notes like the one above\r\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"treeshift --undo\" puts the files back"), std::string::npos);
}

// A POSIX name the files cannot take, and one that is no UTF-8.
TEST(Run, DirectoryNamesTheFilesCannotTake) {
    MemoryFs fs;
    fs.other_paths_exist = true;  // the project beyond the directory, where the rebuilt paths point
    fs.files = {{"settings.bsp", kSettings}, {"create-this-bsp", kBspScript}};
    const auto before = fs.files;
    CurrentDirectory query = query_for("\\home\\me\\proj\\sw\\bsp");
    query.untakeable = "a line end";
    StringConsole console;
    EXPECT_EQ(run(fs, console, query, kPosixConventions), 1);
    EXPECT_EQ(console.text, kBanner + "Error, the current directory's name holds a character the "
                                      "project files cannot take (a line end)\r\n");
    EXPECT_EQ(fs.files, before);

    // Latin-1 bytes in the name: a UTF-8 settings.bsp (one that says nothing
    // is UTF-8) is refused, and the scripts, which take any bytes, updated.
    query = query_for("\\home\\j\xFCrgen\\proj\\sw\\bsp");
    query.not_utf8 = true;
    StringConsole second;
    EXPECT_EQ(run(fs, second, query, kPosixConventions), 2);
    EXPECT_EQ(second.text, kBanner +
                               "Error, \"settings.bsp\" is UTF-8 and this directory's name is not; it was "
                               "left as it is\r\n"
                               "Update create-this-bsp\r\n"
                               "Info: could not found \"create-this-app\"\r\n");
    EXPECT_EQ(fs.files.at("settings.bsp"), kSettings);
    EXPECT_EQ(fs.files.count("settings.bsp.bakup"), 0u);
}

// Under --any-layout too, a UTF-8 settings.bsp never takes a directory name
// that is no UTF-8: its absolute BspGeneratedLocation would become that name.
TEST(Run, AnyLayoutKeepsANameThatIsNoUtf8OutOfUtf8Settings) {
    const std::string settings =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<sch:Settings>\n"
        "  <BspGeneratedLocation>/home/old/proj/sw/bsp</BspGeneratedLocation>\n"
        "</sch:Settings>\n";
    MemoryFs fs;
    fs.files = {{"settings.bsp", settings}};
    CurrentDirectory query = query_for_posix("/home/j\xFCrgen/proj/sw/bsp");
    query.not_utf8 = true;
    StringConsole console;
    EXPECT_EQ(run(fs, console, query, kPosixConventions, RunOptions{true, false, false}), 2);
    EXPECT_NE(console.text.find("Error, \"settings.bsp\" is UTF-8 and this directory's name is not; it "
                                "was left as it is\r\n"),
              std::string::npos)
        << console.text;
    EXPECT_EQ(fs.files.at("settings.bsp"), settings);
    EXPECT_EQ(fs.files.count("settings.bsp.bakup"), 0u);
}

// Windows: a settings.bsp in UTF-8 gets the new place in UTF-8 under
// --any-layout too, the scripts the code page's bytes.
TEST(Run, AnyLayoutGivesAUtf8SettingsFileTheUtf8Place) {
    MemoryFs fs;
    fs.files = {{"settings.bsp",
                 "<sch:Settings>\n"
                 "  <BspGeneratedLocation>C:\\old\\proj\\sw\\bsp</BspGeneratedLocation>\n"
                 "  <SopcDesignFile>C:\\old\\proj\\hw\\x.sopcinfo</SopcDesignFile>\n"
                 "</sch:Settings>\n"},
                {"create-this-bsp", "SOPC_DIR=C:/old/proj/hw/\n"}};
    fs.elsewhere = {"D:\\J\xFCrgen\\proj\\hw\\x.sopcinfo"};
    const std::string ansi = "D:\\J\xFCrgen\\proj\\sw\\bsp";
    const std::string utf8 = "D:\\J\xC3\xBCrgen\\proj\\sw\\bsp";
    CurrentDirectory query = query_for(ansi);
    query.utf8 = utf8;
    StringConsole console;
    EXPECT_EQ(run(fs, console, query, kWindowsConventions, RunOptions{true, false, false}), 0) << console.text;
    EXPECT_NE(console.text.find("Info: moving \"C:\\old\" to \"D:\\J\xFCrgen\"\r\n"), std::string::npos)
        << console.text;
    EXPECT_EQ(fs.files.at("settings.bsp"),
              "<sch:Settings>\r\n"
              "  <BspGeneratedLocation>D:\\J\xC3\xBCrgen\\proj\\sw\\bsp</BspGeneratedLocation>\r\n"
              "  <SopcDesignFile>D:\\J\xC3\xBCrgen\\proj\\hw\\x.sopcinfo</SopcDesignFile>\r\n"
              "</sch:Settings>\r\n");
    EXPECT_EQ(fs.files.at("create-this-bsp"), "SOPC_DIR=D:/J\xFCrgen/proj/hw/\r\n");
}

// A run that finds what an interrupted one left puts it back first, right
// after the banner, and then does its own step.
TEST(Run, LeftoversArePutBackFirst) {
    MemoryFs fs;
    fs.other_paths_exist = true;  // the project beyond the directory, where the rebuilt paths point
    fs.files = {{"create-this-bsp", "SOPC_DIR=half"},
                {"create-this-bsp.bakup.new", kBspScript},
                {"create-this-bsp.bakup", "an older backup"},
                {"settings.bsp.bakup.tmp", "part of a backup"}};
    const Result r = run_in(fs, "D:\\new\\proj\\sw\\bsp");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner +
                         "Info: \"create-this-bsp\" was restored from \"create-this-bsp.bakup.new\", "
                         "left by a run that did not finish\r\n"
                         "Info: could not found \"settings.bsp\"\r\n"
                         "Update create-this-bsp\r\n"
                         "Info: could not found \"create-this-app\"\r\n");
    EXPECT_EQ(fs.files.at("create-this-bsp.bakup"), kBspScript);
    EXPECT_EQ(fs.files.size(), 2u);
}

// A lone CR ends a line as an editor shows it, so it ends the path a note
// names and the one looked up: no CR goes out before the note's own CR LF.
TEST(Run, LoneCrEndsTheValueANoteNames) {
    MemoryFs fs;
    fs.files = {{"settings.bsp", "<BspGeneratedLocation>C:\\old\\proj\\sw\\my_bsp\r"
                                 "</BspGeneratedLocation>\r"}};
    const Result r = run_in(fs, "D:\\new\\proj\\sw\\my_bsp");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Info: \"settings.bsp\" line 1 names a path that does not exist: "
                         "D:\\new\\proj\\sw\\my_bsp\r\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("\r\r"), std::string::npos) << r.out;
    EXPECT_NE(std::find(fs.log().begin(), fs.log().end(), "exists D:\\new\\proj\\sw\\my_bsp"),
              fs.log().end());
}

// settings.bsp's values are XML text, numeric references too: the base
// name "R&#38;D.sopcinfo" is copied as it stands, and the file it names,
// "R&D.sopcinfo", is the one asked for, not a name with "&#38;" in it.
TEST(Run, NumericReferenceIsReadAsItsCharacterWhenAPathIsChecked) {
    MemoryFs fs;
    fs.files = {{"settings.bsp", "<BspGeneratedLocation>C:\\old\\proj\\sw\\my_bsp</BspGeneratedLocation>\n"
                                 "<SopcDesignFile>C:\\old\\proj\\hw\\R&#38;D.sopcinfo</SopcDesignFile>\n"}};
    fs.elsewhere = {"D:\\new\\proj\\sw\\my_bsp", "D:\\new\\proj\\hw\\R&D.sopcinfo"};
    const Result r = run_in(fs, "D:\\new\\proj\\sw\\my_bsp");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("names a path that does not exist"), std::string::npos) << r.out;
    EXPECT_EQ(fs.files.at("settings.bsp"),
              as_written("<BspGeneratedLocation>D:\\new\\proj\\sw\\my_bsp</BspGeneratedLocation>\n"
                         "<SopcDesignFile>D:\\new\\proj\\hw\\R&#38;D.sopcinfo</SopcDesignFile>\n"));
    EXPECT_NE(std::find(fs.log().begin(), fs.log().end(), "exists D:\\new\\proj\\hw\\R&D.sopcinfo"),
              fs.log().end());
}

}  // namespace
}  // namespace treeshift
