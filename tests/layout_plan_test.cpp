// --any-layout's plan on the in-memory disk, below the run: which ending
// a small tree gives and the facts the run reads from it, that planning
// writes nothing, that a refused file is set aside while the others are
// planned; and the notes a file step keeps, as data.
#include "update/layout_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/line_end.h"
#include "support/memory_fs.h"
#include "support/small_project.h"

namespace treeshift {
namespace {

using testing::MemoryFs;
using testing::small_app;
using testing::small_bsp;
using testing::small_tree_at;
using Files = std::map<std::string, std::string>;
using States = std::array<StepState, kStepCount>;
using Ending = LayoutPlan::Ending;

// A POSIX system, whose code page is UTF-8: both conversions keep the text.
std::optional<std::string> same_text(std::string_view text) { return std::string(text); }
constexpr CodePage kSameText = {same_text, same_text};

Files with(Files files, const std::string& name, const std::string& text) {
    files[name] = text;
    return files;
}
Files without(Files files, const std::string& name) {
    files.erase(name);
    return files;
}

const std::string kLongRoot = "/n/" + std::string(270, 'l');

// The operations that change a disk, or lock a file on it.
std::vector<std::string> writes_in(const MemoryFs& fs) {
    std::vector<std::string> writes;
    for (const std::string& op : fs.log()) {
        for (const char* kind : {"create_file ", "rename ", "remove ", "write ", "truncate ", "clone ", "set_times ",
                                 "sync ", "sync_directory ", "lock_file ", "hand_over ", "make_sparse "}) {
            if (op.rfind(kind, 0) == 0) writes.push_back(op);
        }
    }
    return writes;
}

struct Tree {
    const char* note;
    std::string here;  // the current directory
    Files files;
    std::function<void(MemoryFs&, States&)> prepare;  // what else the directory holds, and the run learnt
    Ending ending;
    bool none_here;
    bool makefile_alone;
    std::string old_root, new_root;    // empty: no move
    std::set<StepId> planned;          // tried over the move
    std::map<StepId, IoErr> refused;   // and why
    const char* kept_for_limit = nullptr;
    // Where given, each scan's values that name nothing, in file order.
    std::optional<std::map<StepId, std::vector<std::string>>> missing = {};
    std::set<std::string> disk = small_tree_at("/n");
};

// Plans the tree as a run on POSIX would, writing for real (no dry run):
// the plan must write nothing by itself, on every ending.
void check_plan(const Tree& tree) {
    SCOPED_TRACE(tree.note);
    MemoryFs fs;
    fs.files = tree.files;
    fs.elsewhere = tree.disk;
    States states{};
    if (tree.prepare) tree.prepare(fs, states);
    const Files files_before = fs.files;
    const std::set<std::string> directories_before = fs.directories;

    StepContext context;
    context.slash_only_paths = true;
    context.acting = fs.identity;
    context.dry_run = DryRun::no;
    LayoutHere here;
    here.native = tree.here;
    const std::unique_ptr<LayoutPlan> plan = plan_layout(fs, context, states, here, kSameText);

    EXPECT_EQ(plan->ending, tree.ending);
    EXPECT_EQ(plan->none_here, tree.none_here);
    EXPECT_EQ(plan->makefile_alone, tree.makefile_alone);
    if (tree.old_root.empty()) {
        EXPECT_EQ(plan->move(), nullptr);
    } else if (plan->move() == nullptr) {
        ADD_FAILURE() << "no move";
    } else {
        EXPECT_EQ(plan->move()->old_root(), tree.old_root);
        EXPECT_EQ(plan->move()->new_root(), tree.new_root);
        // Every file's values move with that move, into here.
        for (const FileStep& step : kSteps) {
            EXPECT_EQ(plan->places(step.id).move, plan->move()) << step.file;
            EXPECT_EQ(plan->places(step.id).here, tree.here) << step.file;
            EXPECT_NE(plan->places(step.id).exists, nullptr) << step.file;
        }
    }
    if (tree.kept_for_limit == nullptr) {
        EXPECT_EQ(plan->kept_for_limit, nullptr);
    } else {
        EXPECT_STREQ(plan->kept_for_limit, tree.kept_for_limit);
    }
    for (const FileStep& step : kSteps) {
        const std::size_t i = index_of(step.id);
        SCOPED_TRACE(step.file);
        EXPECT_EQ(plan->seen_notes[i] != nullptr, tree.planned.count(step.id) > 0);
        const auto refused = tree.refused.find(step.id);
        EXPECT_EQ(plan->refusals[i].has_value(), refused != tree.refused.end());
        if (plan->refusals[i] && refused != tree.refused.end()) {
            EXPECT_EQ(plan->refusals[i]->failure.error, refused->second);
        }
        // Every file has its scan's notes, scanned or not.
        if (plan->scan_notes[i] == nullptr) {
            ADD_FAILURE() << "no scan notes";
        } else if (tree.missing) {
            std::vector<std::string> missing;
            for (const Note& note : plan->scan_notes[i]->missing().notes()) missing.push_back(note.text);
            const auto expected = tree.missing->find(step.id);
            EXPECT_EQ(missing, expected == tree.missing->end() ? std::vector<std::string>{} : expected->second);
        }
    }

    // Nothing written: the same names and bytes, no backup, .tmp or .new;
    // no lock taken, no handle left open.
    EXPECT_EQ(fs.files, files_before);
    EXPECT_EQ(fs.directories, directories_before);
    EXPECT_EQ(writes_in(fs), std::vector<std::string>{});
    EXPECT_EQ(fs.open_handles(), 0u);
}

const std::set<StepId> kBspSteps = {StepId::settings, StepId::bsp_script};
const std::set<StepId> kAppSteps = {StepId::app_script, StepId::makefile};

TEST(PlanLayout, EachEndingAndItsFacts) {
    const Tree trees[] = {
        {"a BSP moved from /o to /n", "/n/proj/sw/bsp", small_bsp(), nullptr, Ending::steps, false, false, "/o", "/n",
         kBspSteps, {}},
        {"its application, whose Makefile comes after its create-this-app", "/n/proj/sw/app", small_app(), nullptr,
         Ending::steps, false, false, "/o", "/n", kAppSteps, {}},
        {"files that point here already", "/n/proj/sw/bsp",
         {{"create-this-bsp", "SOPC_DIR=/n/proj/hw/\nSOPC_FILE=/n/proj/hw/x.sopcinfo\n"}}, nullptr,
         Ending::already_here, false, false, "/n/proj/sw/bsp", "/n/proj/sw/bsp", {StepId::bsp_script}, {}},
        {"none of the files", "/n/proj", {}, nullptr, Ending::no_pair, true, false, "", "", {}, {}},
        {"a project's top Makefile, which sets no application key: as none", "/n/proj",
         {{"Makefile", "all:\n\t$(MAKE) -C sw/app\nBSP_ROOT_DIR_X := /o/proj/sw/bsp\n"}}, nullptr, Ending::no_pair,
         true, false, "", "", {}, {}},
        {"an application's Makefile alone, which sets its keys", "/n/proj/sw/app",
         {{"Makefile", "BSP_ROOT_DIR := /o/proj/sw/bsp/\nQUARTUS_PROJECT_DIR := /o/proj/hw/\n"}}, nullptr,
         Ending::steps, false, true, "/o", "/n", {StepId::makefile}, {}},
        {"an application's Makefile alone with relative values only: taken, so not none here", "/n/proj/sw/app",
         without(small_app(), "create-this-app"), nullptr, Ending::no_pair, false, true, "", "", {}, {}},
        {"a BSP beside its own Makefile, which sets no application key: not taken", "/n/proj/sw/bsp",
         with(small_bsp(), "Makefile", "BSP_ROOT_DIR_X := /o/proj/sw/bsp\n"), nullptr, Ending::steps, false, false,
         "/o", "/n", kBspSteps, {}},
        {"an application whose BSP is gone: no move, and the values that name nothing say why", "/home/u/app",
         {{"create-this-app", "BSP_DIR=/gone/proj/sw/bsp\nQUARTUS_PROJECT_DIR=/gone/proj/hw/\n"},
          {"Makefile", "BSP_ROOT_DIR := ../bsp/\nQUARTUS_PROJECT_DIR := ../../hw/\n"}},
         nullptr, Ending::no_pair, false, false, "", "", {}, {}, nullptr,
         std::map<StepId, std::vector<std::string>>{
             {StepId::app_script, {"/gone/proj/sw/bsp", "/gone/proj/hw/"}},
             {StepId::makefile, {"../bsp/", "../../hw/"}}},
         {"/", "/home", "/home/u", "/home/u/app"}},
        {"a new place so long that every value that would move is kept", kLongRoot + "/proj/sw/bsp", small_bsp(),
         nullptr, Ending::no_value_fits, false, false, "/o", kLongRoot, kBspSteps, {}, kNewValueTooLong, {},
         small_tree_at(kLongRoot)},
        {"settings.bsp kept for the limit, its script regenerated here: still no value fits, not already here",
         kLongRoot + "/proj/sw/bsp",
         with(small_bsp(), "create-this-bsp",
              "SOPC_DIR=" + kLongRoot + "/proj/hw/\nSOPC_FILE=" + kLongRoot + "/proj/hw/x.sopcinfo\n"),
         nullptr, Ending::no_value_fits, false, false, "/o", kLongRoot, kBspSteps, {}, kNewValueTooLong, {},
         small_tree_at(kLongRoot)},
        {"a leftover .new found by the dry run: its bytes are the file's, and they move", "/n/proj/sw/bsp",
         {{"create-this-bsp", "SOPC_DIR=/n/proj/hw/\n"},
          {"create-this-bsp.bakup.new", small_bsp().at("create-this-bsp")}},
         [](MemoryFs&, States& states) { states[index_of(StepId::bsp_script)].leftover = true; }, Ending::steps,
         false, false, "/o", "/n", {StepId::bsp_script}, {}},
        {"a step blocked by its leftover is neither scanned nor refused", "/n/proj/sw/bsp", small_bsp(),
         [](MemoryFs& fs, States& states) {
             fs.unreadable.insert("settings.bsp");
             states[index_of(StepId::settings)].blocked = true;
         },
         Ending::steps, false, false, "/o", "/n", {StepId::bsp_script}, {}},
    };
    for (const Tree& tree : trees) check_plan(tree);
}

// A file that is there but cannot be scanned is its step's refusal, told
// by the run; it takes no part in the move, and the other files are still
// planned.
TEST(PlanLayout, RefusedFileIsSetAsideAndTheOthersArePlanned) {
    const Tree trees[] = {
        {"a directory at create-this-bsp's name, beside a settings.bsp that moves", "/n/proj/sw/bsp",
         without(small_bsp(), "create-this-bsp"), [](MemoryFs& fs, States&) { fs.directories.insert("create-this-bsp"); },
         Ending::steps, false, false, "/o", "/n", {StepId::settings}, {{StepId::bsp_script, IoErr::is_directory}}},
        {"an unreadable settings.bsp beside a script that moves", "/n/proj/sw/bsp", small_bsp(),
         [](MemoryFs& fs, States&) { fs.unreadable.insert("settings.bsp"); }, Ending::steps, false, false, "/o", "/n",
         {StepId::bsp_script}, {{StepId::settings, IoErr::denied}}},
        {"an unreadable create-this-app: there, so its Makefile is taken after it", "/n/proj/sw/app", small_app(),
         [](MemoryFs& fs, States&) { fs.unreadable.insert("create-this-app"); }, Ending::no_pair, false, false, "",
         "", {}, {{StepId::app_script, IoErr::denied}}},
        {"an unreadable Makefile alone: taken, to be told", "/n/proj/sw/app", without(small_app(), "create-this-app"),
         [](MemoryFs& fs, States&) { fs.unreadable.insert("Makefile"); }, Ending::no_pair, false, true, "", "", {},
         {{StepId::makefile, IoErr::denied}}},
        {"a directory at settings.bsp's name, beside a script that points here", "/n/proj/sw/bsp",
         {{"create-this-bsp", "SOPC_DIR=/n/proj/hw/\nSOPC_FILE=/n/proj/hw/x.sopcinfo\n"}},
         [](MemoryFs& fs, States&) { fs.directories.insert("settings.bsp"); }, Ending::already_here, false, false,
         "/n/proj/sw/bsp", "/n/proj/sw/bsp", {StepId::bsp_script}, {{StepId::settings, IoErr::is_directory}}},
    };
    for (const Tree& tree : trees) check_plan(tree);
}

// Each mode's Makefile rule: the run with no argument never takes a
// Makefile without a create-this-app, whatever it sets; --undo and the
// put-back of leftovers take whatever a run of ours wrote.
TEST(Steps, EachModeTakesTheMakefileByItsRule) {
    const struct {
        Mode mode;
        bool app_script_there, sets_own_keys, taken;
    } cases[] = {
        {Mode::fixed_layout, false, true, false}, {Mode::fixed_layout, true, false, true},
        {Mode::any_layout, false, false, false},  {Mode::any_layout, false, true, true},
        {Mode::any_layout, true, false, true},    {Mode::undo, false, false, true},
        {Mode::leftovers, false, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(takes_makefile(c.mode, c.app_script_there, c.sets_own_keys), c.taken)
            << static_cast<int>(c.mode) << " " << c.app_script_there << " " << c.sets_own_keys;
    }
}

// ---------------------------------------------------------------------------
// The notes.

TEST(StepNotes, EachKindKeepsTheFirstAndCountsTheRest) {
    for (const std::size_t told : {std::size_t{0}, std::size_t{1}, kNotesPerKind, kNotesPerKind + 3}) {
        SCOPED_TRACE(told);
        NoteList list;
        for (std::size_t line = 1; line <= told; ++line) list.add({line, "v" + std::to_string(line)});
        const std::size_t kept = std::min(told, kNotesPerKind);
        ASSERT_EQ(list.notes().size(), kept);
        EXPECT_EQ(list.empty(), told == 0);
        for (std::size_t i = 0; i < kept; ++i) EXPECT_EQ(list.notes()[i].line, i + 1);
        EXPECT_EQ(list.more(), told - kept);
        list.clear();
        EXPECT_TRUE(list.empty());
        EXPECT_EQ(list.more(), 0u);
    }
}

// A rebuild that starts over tells its lines again: what the pass before
// told, kept, missing, changed or naming the old place, counted past the
// bound or not, is forgotten, and the next kept line's reason is the
// first.
TEST(StepNotes, ResetForgetsEverythingAPassTold) {
    MemoryFs fs;
    StepContext context;
    context.slash_only_paths = true;
    const LayoutMove move("/o/proj", "/n/proj");
    StepNotes notes(fs, context, ValueForm::shell_setting, &move);
    const char* const first_reason = "the first pass's reason";
    const char* const second_reason = "the second pass's reason";
    for (std::size_t line = 1; line <= kNotesPerKind + 2; ++line) {
        notes.kept_line(line, first_reason);
        notes.path_in_line(line, "SOPC_DIR", "/gone/hw/");
        notes.line_changed(line, "SOPC_DIR=/n/proj/hw/\n");
        notes.line_written(line, "# from /o/proj/hw\n");
    }
    for (const NoteList* list : {&notes.kept(), &notes.missing(), &notes.changed(), &notes.old_place()}) {
        EXPECT_EQ(list->notes().size(), kNotesPerKind);
        EXPECT_EQ(list->more(), 2u);
    }
    EXPECT_STREQ(notes.first_kept(), first_reason);

    notes.reset();
    for (const NoteList* list : {&notes.kept(), &notes.missing(), &notes.changed(), &notes.old_place()}) {
        EXPECT_TRUE(list->empty());
        EXPECT_EQ(list->more(), 0u);
    }
    EXPECT_EQ(notes.first_kept(), nullptr);
    notes.kept_line(3, second_reason);
    EXPECT_STREQ(notes.first_kept(), second_reason);
}

// A path value is noted only when the path, read as the system reads it,
// names nothing; the note holds the value as the file spells it.
TEST(StepNotes, PathNotedOnlyWhereItNamesNothing) {
    const struct {
        const char* note;
        ValueForm form;
        std::string value;
        bool noted;
    } cases[] = {
        {"a script's value that exists", ValueForm::shell_setting, "/n/proj/hw/", false},
        {"a script's value that names nothing", ValueForm::shell_setting, "/gone/hw/", true},
        {"a relative value, from here", ValueForm::make_setting, "../../hw/", false},
        {"backslashes, read as slashes on POSIX", ValueForm::shell_setting, "..\\..\\hw\\", false},
        {"XML text, looked up decoded", ValueForm::xml_element, "/n/R&amp;D/x.sopcinfo", false},
        {"XML text that names nothing, noted as the file holds it", ValueForm::xml_element,
         "/gone/R&amp;D/x.sopcinfo", true},
        {"a script's value is no XML text: \"&amp;\" is its own", ValueForm::shell_setting,
         "/n/R&amp;D/x.sopcinfo", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        MemoryFs fs;
        fs.elsewhere = {"/n/proj/hw/", "../../hw/", "/n/R&D/x.sopcinfo"};
        StepContext context;
        context.slash_only_paths = true;
        StepNotes notes(fs, context, c.form);
        notes.path_in_line(7, "KEY", c.value);
        ASSERT_EQ(notes.missing().notes().size(), c.noted ? 1u : 0u);
        if (c.noted) {
            EXPECT_EQ(notes.missing().notes()[0].line, 7u);
            EXPECT_EQ(notes.missing().notes()[0].text, c.value);
        }
    }
}

// A line still naming the old place is noted without its end, as the file
// holds it; settings.bsp's lines are read as XML text, and a UTF-8 one is
// looked at with the move in UTF-8.
TEST(StepNotes, LinesThatStillNameTheOldPlace) {
    const LayoutMove move("/home/R&D", "/n");
    const LayoutMove latin1("/home/Gr\xFCn", "/n");
    const LayoutMove utf8("/home/Gr\xC3\xBCn", "/n");
    const struct {
        const char* note;
        ValueForm form;
        const LayoutMove* move;
        const LayoutMove* utf8_move;
        bool in_utf8;
        std::string line;
        bool noted;
    } cases[] = {
        {"a comment naming it", ValueForm::shell_setting, &move, nullptr, false, "# made in /home/R&D/hw\r\n", true},
        {"a line of the new place", ValueForm::shell_setting, &move, nullptr, false, "SOPC_DIR=/n/hw/\n", false},
        {"XML text, read decoded", ValueForm::xml_element, &move, nullptr, false,
         "<X>/home/R&amp;D/hw</X>\n", true},
        {"a script's \"&amp;\" is its own", ValueForm::shell_setting, &move, nullptr, false,
         "X=/home/R&amp;D/hw\n", false},
        {"no move: no line is noted", ValueForm::shell_setting, nullptr, nullptr, false, "# /home/R&D/hw\n", false},
        {"a UTF-8 file, the move in UTF-8", ValueForm::xml_element, &latin1, &utf8, true,
         "<X>/home/Gr\xC3\xBCn/hw</X>\n", true},
        {"a file in the code page, the move in it", ValueForm::xml_element, &latin1, &utf8, false,
         "<X>/home/Gr\xFCn/hw</X>\n", true},
        {"a file in the code page is not looked at in UTF-8", ValueForm::xml_element, &latin1, &utf8, false,
         "<X>/home/Gr\xC3\xBCn/hw</X>\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        MemoryFs fs;
        StepContext context;
        context.slash_only_paths = true;
        StepNotes notes(fs, context, c.form, c.move, c.utf8_move);
        if (c.in_utf8) notes.text_in_utf8();
        notes.line_written(4, c.line);
        ASSERT_EQ(notes.old_place().notes().size(), c.noted ? 1u : 0u);
        if (c.noted) {
            EXPECT_EQ(notes.old_place().notes()[0].line, 4u);
            EXPECT_EQ(notes.old_place().notes()[0].text, std::string(without_line_end(c.line)));
        }
    }
}

}  // namespace
}  // namespace treeshift
