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

namespace {

// Ctrl-C and Ctrl-Break come in on a thread of their own. The lock keeps
// the handler and the main thread from crossing: a run that is about to
// empty a file either waits for the handler to end the process, or the
// handler sees the wait and leaves the end to it.
SRWLOCK guard = SRWLOCK_INIT;
int waiting = 0;        // InterruptsWait objects alive
bool came_in = false;   // an interrupt arrived while waiting

BOOL WINAPI on_interrupt(DWORD) {
    ::AcquireSRWLockExclusive(&guard);
    if (waiting == 0) ::ExitProcess(STATUS_CONTROL_C_EXIT);
    came_in = true;
    ::ReleaseSRWLockExclusive(&guard);
    return TRUE;
}

}  // namespace

bool prepare_process() {
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::SetConsoleCtrlHandler(on_interrupt, TRUE);
    return true;
}

InterruptsWait::InterruptsWait() {
    ::AcquireSRWLockExclusive(&guard);
    ++waiting;
    ::ReleaseSRWLockExclusive(&guard);
}

InterruptsWait::~InterruptsWait() {
    ::AcquireSRWLockExclusive(&guard);
    if (--waiting == 0 && came_in) ::ExitProcess(STATUS_CONTROL_C_EXIT);
    ::ReleaseSRWLockExclusive(&guard);
}

}  // namespace treeshift
