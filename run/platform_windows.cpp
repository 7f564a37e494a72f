// Windows: the system's own current-directory query, and a standard output
// in binary mode, so that a message's CR LF does not become CR CR LF.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "run/messages.h"
#include "run/platform.h"

namespace treeshift {

Conventions native_conventions() { return kWindowsConventions; }

namespace {

// `wide` in `code_page`; `unmappable` set when a character has no form
// there. A best-fit look-alike ("L" for "Ł") would name another directory,
// so none is taken.
std::string narrow(const std::wstring& wide, UINT code_page, bool& unmappable) {
    // UTF-8 has every character, and takes neither flag nor default.
    const bool exact = code_page == CP_UTF8;
    const DWORD flags = exact ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL used_default = FALSE;
    BOOL* const used = exact ? nullptr : &used_default;
    const int size = static_cast<int>(wide.size());
    const int n = ::WideCharToMultiByte(code_page, flags, wide.data(), size, nullptr, 0, nullptr, used);
    std::string text(n > 0 ? n : 0, '\0');
    if (n > 0) ::WideCharToMultiByte(code_page, flags, wide.data(), size, text.data(), n, nullptr, used);
    unmappable = n <= 0 || used_default;
    return text;
}

}  // namespace

void query_current_directory(CurrentDirectory& cwd) {
    // Asked in UTF-16, the system's own form: the ANSI query would answer
    // with look-alikes for characters the code page lacks.
    std::wstring wide(MAX_PATH, L'\0');
    DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(wide.size()), wide.data());
    if (n >= wide.size()) {
        wide.resize(n);
        n = ::GetCurrentDirectoryW(static_cast<DWORD>(wide.size()), wide.data());
    }
    if (n == 0 || n >= wide.size()) return;
    wide.resize(n);
    bool unmappable = false;
    const std::string ansi = narrow(wide, ::GetACP(), unmappable);
    if (unmappable) {
        cwd.unmappable = true;
        return;
    }
    cwd.native = ansi;
    if (ansi.size() + 1 > PATH_LIMIT) {
        cwd.result = static_cast<unsigned>(ansi.size() + 1);
        return;
    }
    ansi.copy(cwd.ansi, ansi.size());
    cwd.ansi[ansi.size()] = '\0';
    cwd.result = static_cast<unsigned>(ansi.size());
    cwd.utf8 = narrow(wide, CP_UTF8, unmappable);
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

void keep_window_open(Console& out) {
    DWORD attached[2];
    DWORD mode = 0;
    const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    // Output to a file or a pipe, or no keyboard to answer: nothing to wait for.
    if (!window_closes_with_run(::GetConsoleProcessList(attached, 2)) ||
        !::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) || !::GetConsoleMode(in, &mode)) {
        return;
    }
    out.write(kPressAKey);
    ::FlushConsoleInputBuffer(in);
    INPUT_RECORD event;
    DWORD n = 0;
    while (::ReadConsoleInputA(in, &event, 1, &n) && n == 1) {
        if (event.EventType == KEY_EVENT && event.Event.KeyEvent.bKeyDown) break;
    }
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
