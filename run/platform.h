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

// Readies standard output to pass every byte as it is given (no line-end
// translation), and makes a closed output an error to report rather than
// the end of the process.
void prepare_standard_output();

}  // namespace treeshift
