// Windows: the system's own current-directory query, and a standard output
// in binary mode, so that a message's CR LF does not become CR CR LF.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "run/platform.h"

namespace treeshift {

Conventions native_conventions() { return kWindowsConventions; }

unsigned query_current_directory(char* buffer, unsigned size) {
    return static_cast<unsigned>(::GetCurrentDirectoryA(static_cast<DWORD>(size), buffer));
}

void prepare_standard_output() {
    ::_setmode(::_fileno(stdout), _O_BINARY);
}

}  // namespace treeshift
