#include "run/command_line.h"

#include <string_view>

#include "run/messages.h"

namespace treeshift {

namespace {

// What an argument that prints instead of running asks for; `run` for any
// other argument.
CommandLine::Action printing_action(std::string_view arg) {
    if (arg == "--help" || arg == "-h" || arg == "/?") return CommandLine::Action::help;
    if (arg == "--version") return CommandLine::Action::version;
    return CommandLine::Action::run;
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        line.action = printing_action(argv[i]);
        if (line.action != CommandLine::Action::run) return line;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--any-layout") {
            line.options.any_layout = true;
        } else if (arg == "--undo") {
            line.options.undo = true;
        } else if (arg == "--dry-run") {
            line.options.dry_run = true;
        } else if (arg == "-r" || arg == "--recursive") {
            line.options.recursive = true;
        } else {
            line.action = CommandLine::Action::refuse;
            line.error = unknown_argument_message(arg);
            return line;
        }
    }
    if (line.options.undo && line.options.any_layout) {
        line.action = CommandLine::Action::refuse;
        line.error = kUndoWithAnyLayout;
    }
    return line;
}

}  // namespace treeshift
