// The command line: what each set of arguments asks for. No argument the
// tool does not know may start a run.
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace treeshift {
namespace {

using Action = CommandLine::Action;

CommandLine parse(std::vector<const char*> args) {
    args.insert(args.begin(), "treeshift");
    return parse_command_line(static_cast<int>(args.size()), args.data());
}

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
        const std::string where = std::string(c.args.empty() ? "(none)" : c.args[0]) + ": " + c.note;
        EXPECT_EQ(line.action, c.action) << where;
        if (c.action == Action::run) {
            EXPECT_EQ(line.options.any_layout, c.any_layout) << where;
            EXPECT_EQ(line.options.undo, c.undo) << where;
            EXPECT_EQ(line.options.dry_run, c.dry_run) << where;
        }
        EXPECT_EQ(line.error, c.error) << where;
    }
}

}  // namespace
}  // namespace treeshift
