// What the run needs of the operating system beyond files, one source file
// per platform (platform_posix.cpp, platform_windows.cpp), picked by the build.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/limits.h"
#include "run/console.h"
#include "run/conventions.h"
#include "run/project_dirs.h"

namespace treeshift {

// The conventions of the platform this is built for.
Conventions native_conventions();

// The line end standard output gives each message line: CR LF for the
// Windows console, LF for a POSIX terminal, pipe or log.
const char* console_line_end();
// Whether the terminal may take the 8-bit controls 0x80-0x9F, and their
// UTF-8 forms, as controls (POSIX terminals); a Windows console in its
// code page shows them as characters.
bool terminal_takes_c1_controls();

// Fills `cwd` in from the system's current-directory query.
void query_current_directory(CurrentDirectory& cwd);

// A text in the system's ANSI code page as UTF-8, and UTF-8 in the code
// page: nothing where the bytes are no text of the one or a character has
// no form in the other (no look-alike is taken). Where names are bytes
// (POSIX), the text itself.
std::optional<std::string> utf8_from_code_page(std::string_view text);
std::optional<std::string> code_page_from_utf8(std::string_view text);

// Writes `text`, in the code page, to standard output when that is a
// console window, as the characters it stands for (a console shows bytes in
// a code page of its own); `written` tells whether all of it went. False
// where standard output is no console: the caller writes the bytes.
bool write_to_console(std::string_view text, bool& written);

// Readies the process before anything else runs: standard output passes
// every byte as it is given (no line-end translation); a closed output, a
// file-size limit or an interrupt becomes an error to report, or waits,
// rather than ending the process while a file is half written. False when
// the process cannot be made safe to run; nothing may be touched then.
bool prepare_process();

// Whether the run has a console window of its own, which closes with it:
// the window was made for this process (its owner is this one) and no other
// process is attached to the console, as when started from Explorer. A
// console window or a pipe has another process beside it, or none at all;
// a terminal that shares its console in another way owns the window itself,
// or shows none (owner 0).
inline bool window_closes_with_run(unsigned attached_processes, unsigned long window_owner,
                                   unsigned long this_process) {
    return attached_processes == 1 && window_owner == this_process;
}

// Where the window closes with the run and it has a keyboard, asks for a
// key before the run ends, so that its messages can be read. Elsewhere it
// does nothing.
void keep_window_open(Console& out);

// The events a Windows console's control handler is told of, numbered as
// Windows numbers them.
enum ConsoleEvent : unsigned long {
    kCtrlC = 0,
    kCtrlBreak = 1,
    kCloseWindow = 2,
    kLogoff = 5,
    kShutdown = 6,
};

// Whether Windows ends the process as soon as the handler of `event`
// returns, whatever it answers: the window was closed, the user logs off,
// the system shuts down. Such a handler must not return while a file is not
// whole, so it holds until the step in hand is done.
inline bool ends_process_on_return(unsigned long event) {
    return event == kCloseWindow || event == kLogoff || event == kShutdown;
}

// While one lives, interrupts (Ctrl-C, termination requests, a closed
// terminal or console window) wait; one that came in is acted on when the
// last one ends. It spans the time a file is not whole.
class InterruptsWait {
public:
    InterruptsWait();
    ~InterruptsWait();
    InterruptsWait(const InterruptsWait&) = delete;
    InterruptsWait& operator=(const InterruptsWait&) = delete;
};

}  // namespace treeshift
