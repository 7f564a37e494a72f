// The command line: which mode a run is in, or why none starts. No argument
// the tool does not know ever starts a run: the user asked for something else.
#pragma once

#include <string>

#include "run/run_options.h"

namespace treeshift {

struct CommandLine {
    enum class Action {
        run,     // with `options`
        help,    // print the help and touch nothing
        version, // print the version alone and touch nothing
        refuse,  // print `error` and touch nothing
    };
    Action action = Action::run;
    RunOptions options;
    std::string error;
};

// Arguments combine in any order, and one may be given twice. A request for
// help or the version wins over everything else; of several, the first.
CommandLine parse_command_line(int argc, const char* const* argv);

}  // namespace treeshift
