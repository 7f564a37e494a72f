// -r on the in-memory disk: a tree of projects walked in every mode, each
// directory it takes checked against a run in that directory alone; the
// walk's refusals; and kills, power losses and a name swapped for a link at
// each of its operations.
#include "run/recursive_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/directory_query.h"
#include "support/expected_output.h"
#include "support/memory_fs.h"
#include "support/string_io.h"

namespace treeshift {
namespace {

using testing::MemoryFs;
using testing::StringConsole;
using testing::kBanner;

using Files = std::map<std::string, std::string>;

// The line end of every message, in one place for the tests below.
std::string line(const std::string& text) { return text + "\r\n"; }

// The absolute path of the start directory. The in-memory disk names its files relative to it,
// while the paths rebuilt inside the files are absolute, so both forms occur below.
const std::string kStart = "/home/u/work";

// The test tree: one row per directory, with the files directly in it.
struct Row {
    const char* dir;
    Files files;
    const char* what;
};

// A row need not have rows for its parents: set_up_tree adds "a" and "a/sw" for "a/sw/bsp". A new
// row that some mode takes must also go into the lists of taken directories below, at its place in
// the walk's order.
const Row kTree[] = {
    {"a/hw", {{"sys.sopcinfo", "design\n"}}, "a project laid out as hw/ beside sw/"},
    {"a/sw/bsp",
     {{"settings.bsp", "<BspGeneratedLocation>/old/fpga/a/sw/bsp</BspGeneratedLocation>\n"
                       "<SopcDesignFile>/old/fpga/a/hw/sys.sopcinfo</SopcDesignFile>\n"},
      {"create-this-bsp", "SOPC_DIR=/old/fpga/a/hw/\nSOPC_FILE=/old/fpga/a/hw/sys.sopcinfo\n"}},
     "its BSP"},
    {"a/sw/app",
     {{"create-this-app", "BSP_DIR=/old/fpga/a/sw/bsp\nQUARTUS_PROJECT_DIR=/old/fpga/a/hw/\n"},
      {"Makefile", "QUARTUS_PROJECT_DIR := /old/fpga/a/hw/\nall:\n"}},
     "its application"},
    {"a/sw/app/inner_bsp", {{"create-this-bsp", "SOPC_DIR=/old/fpga/a/hw/\n"}},
     "a BSP nested in the application"},
    {"b", {{"b.sopcinfo", "design\n"}}, "a project with software/"},
    {"b/software/bsp",
     {{"settings.bsp", "<BspGeneratedLocation>/old/b/software/bsp</BspGeneratedLocation>\n"
                       "<SopcDesignFile>/old/b/b.sopcinfo</SopcDesignFile>\n"}},
     "its BSP, which the run with no argument cannot place"},
    {"b/software/app",
     {{"create-this-app", "BSP_DIR=/old/b/software/bsp\nQUARTUS_PROJECT_DIR=/old/b/\n"},
      {"Makefile", "BSP_ROOT_DIR := /old/b/software/bsp\nQUARTUS_PROJECT_DIR := /old/b/\n"}},
     "its application"},
    {"c/hw", {{"c.sopcinfo", "design\n"}}, "a project whose BSP has a hard-linked twin"},
    {"c/sw/h1", {{"create-this-bsp", "SOPC_DIR=/old/c/hw/\n"}}, "the BSP"},
    {"c/sw/h2", {{"create-this-bsp", "SOPC_DIR=/old/c/hw/\n"}}, "its twin, whose file is the same file"},
    {".git", {{"settings.bsp", "<BspGeneratedLocation>/x</BspGeneratedLocation>\n"}}, "a decoy in a hidden folder"},
    {"m1", {{"Makefile", "BSP_ROOT_DIR := /old/fpga/a/sw/bsp\n"}}, "a lone Makefile with a key"},
    {"m2", {{"Makefile", "all:\n\tcc x.c\n"}}, "a lone Makefile without one"},
    // Keys that only stand in a line are no setting of them: --any-layout
    // does not take these Makefiles, so the walk does not either.
    {"m3", {{"Makefile", "all:\n\t@echo in $(QUARTUS_PROJECT_DIR)\n"}}, "a key in a recipe line"},
    {"m4", {{"Makefile", "BSP_ROOT_DIR_X := /old/fpga/a/sw/bsp\n"}}, "another key that starts with one"},
    {"m5", {{"Makefile", "# QUARTUS_PROJECT_DIR := /old/fpga/a/hw/\n"}}, "a key in a comment"},
    {"m6", {{"Makefile", "all:\r  QUARTUS_PROJECT_DIR := /old/fpga/a/hw/\r"}}, "a key after a lone CR"},
};
// Two names of one file. The walk reaches h1 before h2, so h1 is rebuilt and h2 is the one
// refused.
const char* const kTwin = "c/sw/h2/create-this-bsp";
const char* const kTwinFirst = "c/sw/h1/create-this-bsp";
const char* const kLink = "lnk";  // a link to a directory outside

std::string path_in(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "/" + name; }

// Every absolute path the tree holds, for the existence checks.
std::set<std::string> absolute_names() {
    // The start itself is a name too; the rows only give what lies below it.
    std::set<std::string> names = {kStart};
    for (const Row& row : kTree) {
        // Climbs from the row's directory to its topmost parent: "a/sw/app", "a/sw", "a". The
        // break is needed, because with no slash left rfind gives npos and substr would return the
        // same name without end.
        for (std::string d = row.dir;; d = d.substr(0, d.rfind('/'))) {
            names.insert(kStart + "/" + d);
            if (d.find('/') == std::string::npos) break;
        }
        for (const auto& [name, data] : row.files) names.insert(kStart + "/" + path_in(row.dir, name));
    }
    return names;
}

void set_up_tree(MemoryFs& fs) {
    for (const Row& row : kTree) {
        for (std::string d = row.dir;; d = d.substr(0, d.rfind('/'))) {
            fs.directories.insert(d);
            if (d.find('/') == std::string::npos) break;
        }
        for (const auto& [name, data] : row.files) fs.files[path_in(row.dir, name)] = data;
    }
    // The link count has to be 2 under both names, as on a real disk, where neither name of a
    // hard-linked file is marked as the first.
    fs.hard_links[kTwin] = kTwinFirst;
    fs.link_counts[kTwin] = fs.link_counts[kTwinFirst] = 2;
    fs.directory_links.insert(kLink);
    // The paths a rebuilt file points at are absolute, so they are looked up here and not among
    // the relative names. Without them the runs would report paths that name nothing.
    fs.elsewhere = absolute_names();
}

// Answers the current-directory query for the directory the walk is in, so that each run derives
// its paths from there: "a/sw/app" gives /home/u/work/a/sw/app, and "." gives the start without a
// trailing "/.".
class TestNames final : public DirectoryNames {
public:
    CurrentDirectory current(const std::string& rel) override {
        return query_for_posix(rel == "." ? kStart : kStart + "/" + rel);
    }
};

struct Outcome {
    int status;
    std::string out;
};

// Runs -r once on `fs` and leaves the changed files in it for the caller to compare. The options
// are a copy, so setting `recursive` does not reach the caller's. The handle check stands here so
// that each test that goes through this helper also proves that the walk closed what it opened,
// even when the run was cut short.
Outcome run_r(MemoryFs& fs, RunOptions options) {
    options.recursive = true;
    StringConsole console;
    TestNames names;
    const int status = run_recursive(fs, console, names, kPosixConventions, options);
    EXPECT_EQ(fs.open_handles(), 0u);
    fs.end_process();  // the next run starts in the start directory again
    return {status, console.text};
}

// The files directly in `dir` of the tree, by their bare names.
Files files_in(const MemoryFs& fs, const std::string& dir) {
    Files out;
    const std::string prefix = dir + "/";
    for (const auto& [path, data] : fs.files) {
        // The second test keeps out files further down: for "a/sw/app", "a/sw/app/Makefile" passes
        // and "a/sw/app/inner_bsp/create-this-bsp" does not, since a slash follows the prefix.
        if (path.compare(0, prefix.size(), prefix) == 0 && path.find('/', prefix.size()) == std::string::npos) {
            out[path.substr(prefix.size())] = data;
        }
    }
    return out;
}

// What a run in `dir` alone does, the directory's files as `before` holds
// them: its lines without the banner and without the pointers, which -r
// prints once at the end.
struct Single {
    int status;
    std::string block;
    Files after;
    bool wrong_structure, paths_missing;
};

// Builds a new disk that holds just this directory's files under bare names, plus the absolute
// paths that exist. Links and link counts are not carried over, so a run here cannot know of a
// hard-linked twin; check_tree_run treats that directory apart for this reason.
Single single_run(const MemoryFs& before, const std::string& dir, RunOptions options) {
    MemoryFs fs;
    fs.files = files_in(before, dir);
    fs.elsewhere = before.elsewhere;
    StringConsole console;
    Single s;
    s.status = run(fs, console, query_for_posix(kStart + "/" + dir), kPosixConventions, options);
    // The output starts with the banner, which -r prints once for the whole tree.
    s.block = console.text.substr(kBanner.size());
    s.wrong_structure = s.paths_missing = false;
    for (const char* pointer : {"Info: for a project laid out otherwise, run \"treeshift --any-layout\" here",
                                "Info: some paths above name nothing; \"treeshift --undo\" puts the files back, "
                                "then \"treeshift --any-layout\" moves each path by the project's own layout"}) {
        // A pointer is cut out of the block and remembered as a flag. "Info: " is 6 bytes long, so
        // byte 6 tells the two apart: 'f' of "for a project" or 's' of "some paths". Changing the
        // start of either text means changing that test.
        const std::string text = line(pointer);
        const std::size_t at = s.block.find(text);
        if (at == std::string::npos) continue;
        s.block.erase(at, text.size());
        (pointer[6] == 'f' ? s.wrong_structure : s.paths_missing) = true;
    }
    s.after = fs.files;
    return s;
}

// The directories of the tree each mode takes, in the walk's order.
const std::vector<std::string> kTakenNoArgument = {"a/sw/app", "a/sw/app/inner_bsp", "a/sw/bsp", "b/software/app",
                                                   "b/software/bsp", "c/sw/h1", "c/sw/h2"};
// Of the lone Makefiles only m1 and m6 set a key: in m6 a lone CR ends the line before it, so the
// key starts a line of its own. Both names sort after "c/sw/h2", so appending them keeps the
// walk's order, which check_tree_run relies on.
std::vector<std::string> taken_any_layout() {
    std::vector<std::string> dirs = kTakenNoArgument;
    dirs.push_back("m1");
    dirs.push_back("m6");
    return dirs;
}

// Checks a -r run on `fs` in `options` against a run in each directory
// alone, and the summary and status against the expected counts.
void check_tree_run(MemoryFs& fs, RunOptions options, const std::vector<std::string>& taken,
                    const std::string& note) {
    // The run changes `fs`, so the state before it is kept. The single runs start from this copy,
    // and the files that must not change are compared with it.
    const MemoryFs before = fs;
    const Outcome r = run_r(fs, options);
    // The expected output is put together in the order of `taken` and compared as one string at
    // the end, so a block that is missing, doubled or out of order fails too.
    std::string expected = kBanner;
    std::size_t changed = 0, unchanged = 0;
    std::vector<std::string> errors;
    int status = 0;
    bool wrong_structure = false, paths_missing = false;
    for (const std::string& dir : taken) {
        // "lnk" sorts between "c" and "m1", so its message comes just before the block of m1. In a
        // mode that does not take m1 it follows the last directory instead and is added after the
        // loop. The second search keeps it from being added twice.
        if (dir == "m1" && r.out.find("\"lnk\"") != std::string::npos && expected.find("\"lnk\"") == std::string::npos) {
            expected += line("") + line("Info: \"lnk\" is a link; it was not entered");
        }
        expected += line("") + line("In \"" + dir + "\":");
        if (dir + "/create-this-bsp" == kTwin) {
            // The second name of a file the run took first is refused.
            const std::string refusal =
                line("Error, \"create-this-bsp\" is also \"" + std::string(kTwinFirst) + "\", which this run took first; it was left as it is");
            // If all before it agreed, `expected` is as long as the output up to this block, so
            // its size is where the block's own lines start in the output.
            const std::size_t from = expected.size();
            // The refusal is the one line of this block that is checked by its text. The others
            // are copied from the output up to the next blank line, because a single run cannot
            // supply them. Two line ends in a row mark that blank line; the first still belongs to
            // the block, so its 2 bytes are copied as well.
            const std::size_t at = r.out.find(refusal, from);
            EXPECT_NE(at, std::string::npos) << note << r.out;
            // The rest of its block is the run's own.
            if (at != std::string::npos) expected += r.out.substr(from, r.out.find(line("") + line(""), at) + line("").size() - from);
            // h2 keeps its old text and gains no backup, although the same file was rebuilt under
            // its name in h1.
            EXPECT_EQ(files_in(fs, dir), files_in(before, dir)) << note;
            errors.push_back(dir);
            status = 2;
            continue;
        }
        // Started from `before` and not from `fs`, where -r has already rebuilt this directory and
        // a second run would find nothing left to do.
        const Single s = single_run(before, dir, options);
        expected += s.block;
        EXPECT_EQ(files_in(fs, dir), s.after) << note << ": " << dir << " ends as a run there leaves it";
        wrong_structure = wrong_structure || s.wrong_structure;
        paths_missing = paths_missing || s.paths_missing;
        // The status of -r is the highest among its directories: one refusal with 2 gives 2,
        // however many ended with 0.
        status = std::max(status, s.status);
        // A directory with an error is counted as that alone, even if some of its files changed,
        // so the three counts add up to the number taken. In a dry run the files stay equal, and a
        // change shows only in the text; "would be" also matches the start of "would become".
        if (s.status != 0) {
            errors.push_back(dir);
        } else if (s.after != files_in(before, dir) || s.block.find("would be") != std::string::npos) {
            ++changed;
        } else {
            ++unchanged;
        }
    }
    if (expected.find("\"lnk\"") == std::string::npos) expected += line("") + line("Info: \"lnk\" is a link; it was not entered");
    expected += line("") + line("Info: directories: " + std::to_string(taken.size()) + "; changed: " +
                              std::to_string(changed) + "; unchanged: " + std::to_string(unchanged) +
                              "; with errors: " + std::to_string(errors.size()));
    if (!errors.empty()) {
        std::string list;
        // Gives "b/software/app", "c/sw/h2": the first name brings only its opening quote, and
        // each later one a comma and a space before it.
        for (const std::string& dir : errors) list += (list.empty() ? "\"" : ", \"") + dir + "\"";
        expected += line("Info: with errors: " + list);
    }
    // However many directories raised a pointer, it stands once, after the summary. Where both
    // apply, the one about the layout comes first.
    if (wrong_structure) expected += line("Info: for a project laid out otherwise, run \"treeshift --any-layout\" here");
    if (paths_missing) {
        expected += line("Info: some paths above name nothing; \"treeshift --undo\" puts the files back, then "
                         "\"treeshift --any-layout\" moves each path by the project's own layout");
    }
    EXPECT_EQ(r.out, expected) << note;
    EXPECT_EQ(r.status, status) << note;
    // Nothing outside the taken directories was written: the decoy, the
    // lone Makefiles, the hardware directories.
    for (const auto& [path, data] : before.files) {
        const std::string dir = path.substr(0, path.rfind('/'));
        // A file counts as taken only through its own directory: the entry "a/sw/app" does not
        // cover "a/sw/app/inner_bsp", which has to be listed itself. at() throws if the run
        // removed a file, so a lost file fails the test as well.
        if (std::find(taken.begin(), taken.end(), dir) == taken.end()) {
            EXPECT_EQ(fs.files.at(path), data) << path;
        }
    }
    // Unchanged files alone would not show that the link or the hidden folder was left unread; the
    // log of operations does.
    for (const std::string& op : fs.log()) {
        EXPECT_EQ(op.find("lnk"), std::string::npos) << "the link is never opened: " << op;
        EXPECT_EQ(op.find(".git/"), std::string::npos) << "nor the hidden folder: " << op;
    }
}

// The three flags stand for --any-layout, --undo and --dry-run, in this order; run_r adds -r.
TEST(Recursive, TreeInEveryMode) {
    const struct {
        const char* note;
        RunOptions options;
        std::vector<std::string> taken;
    } cases[] = {
        {"no argument", {false, false, false}, kTakenNoArgument},
        {"no argument, dry run", {false, false, true}, kTakenNoArgument},
        {"--any-layout", {true, false, false}, taken_any_layout()},
        {"--any-layout, dry run", {true, false, true}, taken_any_layout()},
    };
    for (const auto& c : cases) {
        MemoryFs fs;
        set_up_tree(fs);
        check_tree_run(fs, c.options, c.taken, c.note);
        if (c.options.dry_run) {
            MemoryFs untouched;
            set_up_tree(untouched);
            EXPECT_EQ(fs.files, untouched.files) << c.note << ": a dry run writes nothing";
        }
    }
}

TEST(Recursive, UndoPutsBackTheWholeTree) {
    MemoryFs fs;
    set_up_tree(fs);
    // Taken before the first run, to compare with after the undo. A backup or a temporary file
    // left anywhere would make the two differ.
    const Files original = fs.files;
    run_r(fs, {true, false, false});
    // The directories that now hold a backup are the ones --undo takes.
    std::vector<std::string> taken;
    for (const auto& [path, data] : fs.files) {
        const std::string dir = path.substr(0, path.rfind('/'));
        // The size test keeps the subtraction from wrapping on a name shorter than the suffix. A
        // name ending in ".bakup.new" does not match, because the comparison is with the last 6
        // bytes. h2 has no backup, so the branch for the twin is not reached by the undo checks.
        if (path.size() > 6 && path.compare(path.size() - 6, 6, ".bakup") == 0 &&
            std::find(taken.begin(), taken.end(), dir) == taken.end()) {
            taken.push_back(dir);
        }
    }
    // With an empty list the checks below would prove nothing about --undo.
    ASSERT_FALSE(taken.empty());
    // The dry run works on a copy, so that the real undo starts from the very state the first run
    // left.
    MemoryFs dry = fs;
    check_tree_run(dry, {false, true, true}, taken, "--undo --dry-run");
    check_tree_run(fs, {false, true, false}, taken, "--undo");
    EXPECT_EQ(fs.files, original) << "every backup below was put back";
}

TEST(Recursive, DirectoriesNotEntered) {
    MemoryFs fs;
    fs.other_paths_exist = true;  // the project beyond the directory, where the rebuilt paths point
    fs.directories = {"sw", "sw/mnt", "sw/mnt/bsp", "sw/theirs", "sw/locked", "sw/open", "sw/sealed", "sw/sealed/bsp"};
    // Each of these would be rebuilt if the walk got to it, so a refusal that failed to work would
    // show as a changed file. Two of them lie one level down, below the directory that is refused.
    for (const char* dir : {"sw/mnt/bsp", "sw/theirs", "sw/locked", "sw/open", "sw/sealed/bsp"}) {
        fs.files[std::string(dir) + "/create-this-bsp"] = "SOPC_DIR=/old/hw/\n";
    }
    // Any value that differs from the start directory's own will do, for the device here and for
    // the owner in the next line.
    fs.devices["sw/mnt"] = 2;
    fs.owners["sw/theirs"] = 2000;
    fs.unlistable.insert("sw/locked");
    fs.unreadable.insert("sw/sealed");
    const Files before = fs.files;
    StringConsole console;
    TestNames names;
    // Called directly and not through run_r, since the rule that keeps the walk to the start's
    // owner is an argument run_r does not pass. The fourth flag is therefore set here by hand.
    const int status = run_recursive(fs, console, names, kPosixConventions, {false, false, false, true},
                                     WalkRules::Owners::start_owner);
    EXPECT_EQ(status, 2);
    // The messages come in the byte order of the names, whatever their kind. Of the 4 directories
    // counted, sw/open is the changed one and sw/locked and sw/sealed are the errors, which leaves
    // one unchanged: the two directories refused with an Info line do not both enter the total.
    EXPECT_EQ(console.text,
              kBanner + line("") + line("Error, could not read directory \"sw/locked\" (permission denied); nothing below it was changed") +
                  line("") + line("Info: \"sw/mnt\" is on another file system; it was not entered") +
                  line("") + line("In \"sw/open\":") + line("Info: could not found \"settings.bsp\"") +
                  line("Update create-this-bsp") + line("Info: could not found \"create-this-app\"") +
                  line("") + line("Error, could not read directory \"sw/sealed\" (permission denied); nothing below it was changed") +
                  line("") + line("Info: \"sw/theirs\" belongs to another user; it was not entered") +
                  line("") + line("Info: directories: 4; changed: 1; unchanged: 1; with errors: 2") +
                  line("Info: with errors: \"sw/locked\", \"sw/sealed\""));
    for (const auto& [path, data] : before) {
        if (path != "sw/open/create-this-bsp") {
            EXPECT_EQ(fs.files.at(path), data) << path;
        }
    }
    EXPECT_EQ(fs.open_handles(), 0u);
}

TEST(Recursive, NoDirectoryAndTheStartItself) {
    {
        MemoryFs fs;
        fs.directories = {"docs"};
        fs.files["docs/readme"] = "x\n";
        const Outcome r = run_r(fs, {});
        EXPECT_EQ(r.status, 0);
        // With nothing taken, this one line stands in place of the summary with its counts, and
        // the status is 0.
        EXPECT_EQ(r.out, kBanner + line("") + line("Info: no BSP or application directory here or below; nothing was changed"));
    }
    {
        // The start is taken as "."; a leftover .new takes a directory too;
        // a name of another kind counts as well.
        MemoryFs fs;
        // y/settings.bsp is a directory and not a file; its name alone is enough for "y" to be
        // taken.
        fs.directories = {"x", "y", "y/settings.bsp"};
        fs.files["create-this-bsp"] = "SOPC_DIR=/old/hw/\n";
        fs.files["x/Makefile.bakup.new"] = "all:\n";
        const Outcome r = run_r(fs, {false, false, true});
        EXPECT_NE(r.out.find(line("") + line("In \".\":")), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(line("") + line("In \"x\":")), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(line("") + line("In \"y\":")), std::string::npos) << r.out;
        // The start comes before the directories below it.
        EXPECT_LT(r.out.find("In \".\""), r.out.find("In \"x\""));
    }
}

TEST(Recursive, SubdirectoriesInByteOrderAndNamesEscaped) {
    MemoryFs fs;
    // Inserted out of order on purpose. The byte 01 is a control character and is shown as \x01,
    // while the two bytes of the UTF-8 letter are printed as they are.
    for (const std::string dir : {"b", "B", "a\x01z", "\xc3\xa9", "a"}) {
        fs.directories.insert(dir);
        fs.files[dir + "/create-this-bsp"] = "SOPC_DIR=/old/hw/\n";
    }
    const Outcome r = run_r(fs, {false, false, true});
    std::vector<std::size_t> at;
    // The order by unsigned bytes: B is 42 in hex, a is 61, b is 62, and the accented letter
    // starts with C3. Compared as signed characters it would come first, and an order that ignored
    // case would not put B ahead of a.
    for (const std::string shown : {"In \"B\"", "In \"a\"", "In \"a\\x01z\"", "In \"b\"", "In \"\xc3\xa9\""}) {
        at.push_back(r.out.find(shown));
        EXPECT_NE(at.back(), std::string::npos) << shown << r.out;
    }
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << r.out;
}

// A single run in a directory that holds none of the four files points at -r;
// a project top's own Makefile, which --any-layout does not take, is none of
// them.
TEST(Recursive, SingleRunAtAProjectsTopPointsHere) {
    const std::string wrong = line("Error, wrong project structure!");
    const std::string try_r =
        line("Info: for the whole project below this directory, run \"treeshift -r --any-layout\" here");
    const std::string none_here =
        line("Info: none of the four files is here; for the whole project below, run \"treeshift -r --any-layout\"");
    // It sets neither of the keys, as a project's top Makefile that only calls others does not, so
    // its presence must change nothing in the answer.
    const Files top_makefile = {{"Makefile", "all:\n\t$(MAKE) -C software/app\n"}};
    const struct {
        const char* note;
        Files files;
        RunOptions options;
        int status;
        std::string out;
    } cases[] = {
        {"no argument, nothing here", {}, {}, 1, wrong + try_r},
        {"no argument, the top's own Makefile", top_makefile, {}, 1, wrong + try_r},
        {"--any-layout, nothing here", {}, {true, false, false}, 0, none_here},
        {"--any-layout, the top's own Makefile", top_makefile, {true, false, false}, 0, none_here},
    };
    for (const auto& c : cases) {
        MemoryFs fs;
        for (const auto& [name, data] : c.files) fs.files[name] = data;
        StringConsole console;
        const int status = run(fs, console, query_for("C:\\work\\proj"), kWindowsConventions, c.options);
        EXPECT_EQ(status, c.status) << c.note;
        EXPECT_EQ(console.text, kBanner + c.out) << c.note;
        EXPECT_EQ(fs.files, c.files) << c.note;
    }
}

// Two directories, each with a file longer than nothing: the run of -r a
// kill or a power loss cuts anywhere, then a rerun of -r.
void set_up_two(MemoryFs& fs) {
    fs.directories = {"p", "p/sw", "p/sw/app", "p/sw/bsp"};
    fs.files["p/sw/app/create-this-app"] = "BSP_DIR=/old/p/sw/bsp\nQUARTUS_PROJECT_DIR=/old/p/hw/\n";
    fs.files["p/sw/app/Makefile"] = "QUARTUS_PROJECT_DIR := /old/p/hw/\n";
    fs.files["p/sw/bsp/create-this-bsp"] = "SOPC_DIR=/old/p/hw/\nSOPC_FILE=/old/p/hw/s.sopcinfo\n";
    fs.files["p/sw/bsp/settings.bsp"] = "<BspGeneratedLocation>/old/p/sw/bsp</BspGeneratedLocation>\n";
    // The empty entry stands for the start itself. p/hw and its design file exist only as absolute
    // names: the rebuilt paths point at them, but the walk has no such directory to visit.
    for (const char* path : {"", "/p", "/p/sw", "/p/sw/app", "/p/sw/bsp", "/p/hw", "/p/hw/s.sopcinfo"}) {
        fs.elsewhere.insert(kStart + path);
    }
}

TEST(Recursive, KillOrPowerLossAnywhereThenRerun) {
    MemoryFs moved;
    set_up_two(moved);
    // A copy is run once to get the state that --undo starts from, while `moved` stays as it was
    // for the other case.
    MemoryFs run_once = moved;
    run_r(run_once, {});
    // Each mode from where it is run: the moved tree; for --undo, the tree
    // after a run.
    const struct {
        const char* mode;
        RunOptions options;
        const MemoryFs& start;
    } cases[] = {
        {"no argument", {}, moved},
        {"--undo", {false, true, false}, run_once},
    };
    for (const auto& c : cases) {
        MemoryFs clean = c.start;
        const Outcome first = run_r(clean, c.options);
        ASSERT_EQ(first.status, 0) << c.mode << first.out;
        // If the uninterrupted run changed nothing, each comparison below would hold without
        // proving anything.
        ASSERT_NE(clean.files, c.start.files) << c.mode;
        // The count of operations goes on across runs and copies, and run_once already carries
        // those of its first run. Only the difference is the length of this run, and each of its
        // operations is cut once.
        const std::size_t ops = clean.operations() - c.start.operations();
        for (std::size_t op = 1; op <= ops; ++op) {
            for (const bool power : {false, true}) {
                MemoryFs fs = c.start;
                // Counted on from the operations made so far, so op 1 is the first one of the run
                // about to start.
                fs.fail_at(fs.operations() + op, IoErr::other, true);
                // The outcome of the cut run is not looked at: what matters is the disk it leaves
                // behind and what the rerun makes of it.
                run_r(fs, c.options);
                if (power) {
                    fs.power_loss();
                } else {
                    fs.end_process();
                }
                const Outcome again = run_r(fs, c.options);
                const std::string where = std::string(c.mode) + ", operation " + std::to_string(op) +
                                          (power ? " (power lost)" : " (killed)");
                EXPECT_EQ(again.status, 0) << where << again.out;
                // The rerun must reach the same files as a run that was never cut. Comparing the
                // whole map also catches a leftover temporary file, a missing backup or a backup
                // made of a file already rebuilt.
                EXPECT_EQ(fs.files, clean.files) << where << again.out;
            }
        }
    }
}

// At each operation of the walk, the directory about to be opened, listed
// or entered is swapped for a link to a directory outside: nothing there is
// opened, and nothing is written but in the tree.
TEST(Recursive, NameSwappedForALinkAtEachOperation) {
    MemoryFs clean;
    set_up_two(clean);
    run_r(clean, {});
    std::vector<std::size_t> walk_ops;
    for (std::size_t i = 0; i < clean.log().size(); ++i) {
        const std::string& op = clean.log()[i];
        for (const char* kind : {"open_below ", "list ", "enter ", "close_directory "}) {
            // The log has one entry for each operation, and operations are counted from 1, so
            // entry i is operation i + 1. A run on an equal tree makes the same operations up to
            // the swap, so the numbers found here hold for the runs below.
            if (op.rfind(kind, 0) == 0) walk_ops.push_back(i + 1);
        }
    }
    // If the log's words were changed, the prefixes would match nothing and the loops below would
    // pass without a single swap.
    ASSERT_GE(walk_ops.size(), 8u);
    std::size_t refusals = 0;
    for (const char* victim : {"p", "p/sw", "p/sw/app", "p/sw/bsp"}) {
        for (const std::size_t op : walk_ops) {
            MemoryFs fs;
            set_up_two(fs);
            fs.before_operation = [&fs, op, victim](std::size_t n) {
                if (n != op || !fs.directories.count(victim)) return;
                fs.move_directory(victim, std::string("/moved/") + victim);
                fs.directory_links.insert(victim);
            };
            std::size_t swapped_at = 0;  // log entries before the swap
            fs.before_operation = [&fs, &swapped_at, op, victim](std::size_t n) {
                if (n != op || !fs.directories.count(victim)) return;
                fs.move_directory(victim, std::string("/moved/") + victim);
                fs.directory_links.insert(victim);
                // Noted at the moment of the swap: the entries before it name the real directory
                // and are allowed to, so the check starts from here.
                swapped_at = fs.log().size();
            };
            const Outcome r = run_r(fs, {});
            const std::string where = std::string(victim) + " at operation " + std::to_string(op) + "\n" + r.out;
            if (swapped_at == 0) continue;  // the directory was no longer there to swap
            // The closing slash limits the match to names below the victim. What was moved is now
            // under /moved/ and does not start this way, so work through a directory already held
            // open is not mistaken for following the link.
            const std::string below = std::string(victim) + "/";
            for (std::size_t i = swapped_at; i < fs.log().size(); ++i) {
                const std::string& entry = fs.log()[i];
                // Drops the operation's own word and leaves the names, separated by spaces.
                std::string rest = entry.substr(entry.find(' ') + 1);
                // Each name the entry holds: a rename holds two.
                for (std::size_t at = 0; at != std::string::npos;) {
                    const std::size_t space = rest.find(' ', at);
                    // The last name has no space after it; the length is then npos, which takes
                    // the rest of the string, and the same value ends the loop.
                    const std::string name = rest.substr(at, space == std::string::npos ? space : space - at);
                    EXPECT_NE(name.compare(0, below.size(), below), 0) << "the link is never followed: " << entry << "\n" << where;
                    if (name == victim) {
                        // The victim's own name may still turn up in an attempt to open it, since
                        // that is how the walk finds out that it is a link. No other operation may
                        // use the name after the swap.
                        EXPECT_EQ(entry.rfind("open_below", 0), 0u) << entry << "\n" << where;
                    }
                    at = space == std::string::npos ? space : space + 1;
                }
            }
            EXPECT_EQ(fs.open_handles(), 0u) << where;
            const bool refused = r.out.find(std::string("Info: \"") + victim + "\" is a link; it was not entered") != std::string::npos;
            // Adds 1 for a refusal and 0 otherwise; the total is checked after both loops.
            refusals += refused;
            // Swapped after it was opened: the walk went on in the directory it held.
            if (!refused) {
                EXPECT_EQ(r.status, 0) << where;
            }
        }
    }
    // Four victims, so at least one refusal for each of them on average. Without this check the
    // test would also pass if the walk had opened each directory before the swap.
    EXPECT_GE(refusals, 4u) << "each directory swapped before its opening is refused";
}

}  // namespace
}  // namespace treeshift
