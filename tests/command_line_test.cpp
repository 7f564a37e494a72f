// The command line: what each set of arguments asks for. No argument the
// tool does not know may start a run.
#include "run/command_line.h"

#include "run/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace treeshift {
namespace {

using Action = CommandLine::Action;

// Puts the program's name in front, as argv[0], so a row lists only what a user types; `{"-h"}`
// gives a count of 2. The vector is a copy, so the insertion leaves the row as it was for the
// messages printed later. It has no closing null pointer: the parser has to stop by the count.
CommandLine parse(std::vector<const char*> args) {
    args.insert(args.begin(), "treeshift");
    return parse_command_line(static_cast<int>(args.size()), args.data());
}

// A request for help or the version wins wherever it stands, and the first of the two decides: in
// `--bogus --version -h` the unknown argument is passed over and the version comes before the
// help. Only without such a request do an unknown argument or the refused pair count.
TEST(CommandLine, EachSetOfArguments) {
    const struct {
        std::vector<const char*> args;
        Action action;
        bool any_layout, undo, dry_run;
        const char* error;
        const char* note;
    } cases[] = {
        {{}, Action::run, false, false, false, "", "no argument: the job as always"},
        {{"--any-layout"}, Action::run, true, false, false, "", ""},
        {{"--undo"}, Action::run, false, true, false, "", ""},
        {{"--dry-run"}, Action::run, false, false, true, "", "alone"},
        {{"--dry-run", "--any-layout"}, Action::run, true, false, true, "", "any order"},
        {{"--undo", "--dry-run", "--undo"}, Action::run, false, true, true, "", "twice is once"},
        {{"--help", "--bogus"}, Action::help, false, false, false, "", "help wins over an unknown argument"},
        {{"--undo", "--any-layout", "/?"}, Action::help, false, false, false, "", "and over a refused pair"},
        {{"-h"}, Action::help, false, false, false, "", ""},
        {{"--version"}, Action::version, false, false, false, "", ""},
        {{"--bogus", "--version", "-h"}, Action::version, false, false, false, "", "the first request decides"},
        {{"/?", "--version"}, Action::help, false, false, false, "", "the first request decides"},
        {{"--undo", "--any-layout"}, Action::refuse, false, false, false,
         "Error, \"--undo\" and \"--any-layout\" do not go together; see \"treeshift --help\"\r\n", ""},
        {{"-n"}, Action::refuse, false, false, false,
         "Error, unknown argument \"-n\"; see \"treeshift --help\"\r\n", "a short form no one defined"},
        {{"--dry-run", "extra", "--bogus"}, Action::refuse, false, false, false,
         "Error, unknown argument \"extra\"; see \"treeshift --help\"\r\n", "the first unknown is named"},
        {{"--Dry-Run"}, Action::refuse, false, false, false,
         "Error, unknown argument \"--Dry-Run\"; see \"treeshift --help\"\r\n", "case counts"},
        {{""}, Action::refuse, false, false, false,
         "Error, unknown argument \"\"; see \"treeshift --help\"\r\n", "an empty argument is still one"},
    };
    for (const auto& c : cases) {
        const CommandLine line = parse(c.args);
        // The first row has no argument, so reading args[0] there without the check would be out
        // of bounds.
        const std::string where = std::string(c.args.empty() ? "(none)" : c.args[0]) + ": " + c.note;
        EXPECT_EQ(line.action, c.action) << where;
        // Options are compared for a run alone; in other rows the false values are fillers, as for
        // `--undo --any-layout /?`.
        if (c.action == Action::run) {
            EXPECT_EQ(line.options.any_layout, c.any_layout) << where;
            EXPECT_EQ(line.options.undo, c.undo) << where;
            EXPECT_EQ(line.options.dry_run, c.dry_run) << where;
        }
        // Compared for every action: a help request beside `--bogus` must leave no error text.
        EXPECT_EQ(line.error, c.error) << where;
    }
}

// `-r` joins each mode but lifts no refusal: `--undo` with `--any-layout` is still refused. `-R`
// and `-rf` are unknown, since case counts and short letters are not bundled.
TEST(CommandLine, RecursiveCombinesWithEveryMode) {
    const struct {
        std::vector<const char*> args;
        Action action;
        bool recursive, any_layout, undo, dry_run;
    } cases[] = {
        {{"-r"}, Action::run, true, false, false, false},
        {{"--recursive", "--any-layout"}, Action::run, true, true, false, false},
        {{"--undo", "-r"}, Action::run, true, false, true, false},
        {{"-r", "--dry-run", "--any-layout", "-r"}, Action::run, true, true, false, true},
        {{"-r", "--undo", "--any-layout"}, Action::refuse, false, false, false, false},
        {{"-r", "--help"}, Action::help, false, false, false, false},
        {{"-R"}, Action::refuse, false, false, false, false},
        {{"-rf"}, Action::refuse, false, false, false, false},
    };
    for (const auto& c : cases) {
        const CommandLine line = parse(c.args);
        // No check for an empty row is needed, as each one here has an argument. The count helps
        // tell apart rows that start alike: "-r ...1" and "-r ...4".
        const std::string where = c.args[0] + std::string(" ...") + std::to_string(c.args.size());
        EXPECT_EQ(line.action, c.action) << where;
        if (c.action != Action::run) continue;
        EXPECT_EQ(line.options.recursive, c.recursive) << where;
        EXPECT_EQ(line.options.any_layout, c.any_layout) << where;
        EXPECT_EQ(line.options.undo, c.undo) << where;
        EXPECT_EQ(line.options.dry_run, c.dry_run) << where;
    }
}

// The help, banner included, fits a console of 24 lines of 80 columns.
TEST(CommandLine, HelpFitsOneScreen) {
    std::string text;
    for (const char* part : kBanner) text += part;
    text += kUsage;
    std::size_t lines = 0;
    // Counts lines by their CR LF: "ab\r\ncd\r\n" has ends at 2 and 6, starts at 0 and 4, and
    // gives 2 when start reaches the size, 8.
    for (std::size_t start = 0; start < text.size(); ++lines) {
        const std::size_t end = text.find("\r\n", start);
        // The last line must end in CR LF too. Going on without one would wrap `end + 2` round to
        // 1 and the loop would not end.
        ASSERT_NE(end, std::string::npos);
        // Counts bytes, without the CR LF; they equal columns as long as each character is one
        // byte wide.
        EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
        start = end + 2;
    }
    EXPECT_LE(lines, 24u);
    // Keeps the option from being dropped to make the help fit.
    EXPECT_NE(text.find("-r, --recursive"), std::string::npos);
    // Exit status 1 also ends an --any-layout run whose values all stay
    // for a limit.
    EXPECT_NE(text.find("or no value"), std::string::npos);
}

}  // namespace
}  // namespace treeshift
