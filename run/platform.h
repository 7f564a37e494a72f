// What the run needs of the operating system beyond files, one source file
// per platform (platform_posix.cpp, platform_windows.cpp), picked by the build.
#pragma once

#include "run/conventions.h"

namespace treeshift {

// The conventions of the platform this is built for.
Conventions native_conventions();

// The current directory in Windows form, with backslash separators, written
// into `buffer` of `size` bytes with its terminator. Answers as the Windows
// query does: 0 on failure, the directory's length when it fits, else the
// size it would need, terminator included.
unsigned query_current_directory(char* buffer, unsigned size);

// Readies the process before anything else runs: standard output passes
// every byte as it is given (no line-end translation); a closed output, a
// file-size limit or an interrupt becomes an error to report, or waits,
// rather than ending the process while a file is half written. False when
// the process cannot be made safe to run; nothing may be touched then.
bool prepare_process();

// While one lives, interrupts (Ctrl-C, termination requests, a closed
// terminal) wait; one that came in is acted on when the last one ends. It
// spans the time a file is not whole.
class InterruptsWait {
public:
    InterruptsWait();
    ~InterruptsWait();
    InterruptsWait(const InterruptsWait&) = delete;
    InterruptsWait& operator=(const InterruptsWait&) = delete;
};

}  // namespace treeshift
