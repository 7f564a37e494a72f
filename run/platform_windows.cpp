// Windows: the system's own current-directory query, a standard output in
// binary mode (so that a message's CR LF does not become CR CR LF), and
// console events held off while a file is not whole.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "run/messages.h"
#include "run/platform.h"
#include "run/platform_windows.h"

namespace treeshift {

Conventions native_conventions() { return kWindowsConventions; }

const char* console_line_end() { return "\r\n"; }
bool terminal_takes_c1_controls() { return false; }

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

// `text` in `from`, re-encoded in `to`; nothing where it is no text of
// `from` or a character has no form in `to`.
std::optional<std::string> recoded(std::string_view text, UINT from, UINT to) {
    if (text.empty()) return std::string();
    const int size = static_cast<int>(text.size());
    const int n = ::MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring wide(n, L'\0');
    ::MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), n);
    bool unmappable = false;
    std::string out = narrow(wide, to, unmappable);
    if (unmappable) return std::nullopt;
    return out;
}

}  // namespace

std::optional<std::string> utf8_from_code_page(std::string_view text) { return recoded(text, CP_ACP, CP_UTF8); }
std::optional<std::string> code_page_from_utf8(std::string_view text) { return recoded(text, CP_UTF8, CP_ACP); }

bool write_to_console(std::string_view text, bool& written) {
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out == INVALID_HANDLE_VALUE || out == nullptr || !::GetConsoleMode(out, &mode)) return false;
    written = true;
    if (text.empty()) return true;
    const int size = static_cast<int>(text.size());
    const int n = ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    std::wstring wide(n > 0 ? n : 0, L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), n);
    for (std::size_t at = 0; at < wide.size();) {
        DWORD put = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - at, 8192));
        if (!::WriteConsoleW(out, wide.data() + at, chunk, &put, nullptr) || put == 0) {
            written = false;
            return true;
        }
        at += put;
    }
    written = n > 0;
    return true;
}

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

static_assert(kCtrlC == CTRL_C_EVENT && kCtrlBreak == CTRL_BREAK_EVENT &&
                  kCloseWindow == CTRL_CLOSE_EVENT && kLogoff == CTRL_LOGOFF_EVENT &&
                  kShutdown == CTRL_SHUTDOWN_EVENT,
              "the console events as Windows numbers them");

// Console events come in on a thread of their own. The lock keeps the
// handler and the main thread from crossing: a run that is about to rebuild
// a file either waits for the handler to end the process, or the handler
// sees the wait and leaves the end to it.
SRWLOCK guard = SRWLOCK_INIT;
CONDITION_VARIABLE all_done = CONDITION_VARIABLE_INIT;  // `waiting` fell to 0
int waiting = 0;        // InterruptsWait objects alive
bool came_in = false;   // an event arrived while waiting
int holding = 0;        // handlers that wait for the step to end

void exit_process(unsigned status) { ::ExitProcess(status); }
EndProcess end_process = exit_process;

BOOL WINAPI console_handler(DWORD event) { return on_console_event(event) ? TRUE : FALSE; }

// The process that owns the console's window; 0 when there is none.
// user32 is loaded only here, once every file is done: a process that has
// it loaded is no longer told of a logoff or a shutdown, which a run in a
// service must hold off while a file is not whole.
DWORD console_window_owner() {
    const HWND window = ::GetConsoleWindow();
    if (window == nullptr) return 0;
    const HMODULE user32 = ::LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (user32 == nullptr) return 0;
    using OwnerQuery = DWORD(WINAPI*)(HWND, LPDWORD);
    // Through void (*)(): the one function type every other converts from
    // without a warning.
    const auto query = reinterpret_cast<OwnerQuery>(
        reinterpret_cast<void (*)()>(::GetProcAddress(user32, "GetWindowThreadProcessId")));
    DWORD owner = 0;
    if (query != nullptr) query(window, &owner);
    ::FreeLibrary(user32);
    return owner;
}

}  // namespace

bool on_console_event(unsigned long event) {
    ::AcquireSRWLockExclusive(&guard);
    if (waiting == 0) {
        end_process(STATUS_CONTROL_C_EXIT);
    } else {
        came_in = true;
        // Windows would end the process as soon as this returns, with the
        // file half written: it waits for the step instead, whose end ends
        // the process (~InterruptsWait). Windows allows about five seconds.
        if (ends_process_on_return(event)) {
            ++holding;
            while (waiting > 0) ::SleepConditionVariableSRW(&all_done, &guard, INFINITE, 0);
            --holding;
        }
    }
    ::ReleaseSRWLockExclusive(&guard);
    return true;
}

EndProcess set_end_process(EndProcess end) {
    ::AcquireSRWLockExclusive(&guard);
    const EndProcess previous = end_process;
    end_process = end;
    ::ReleaseSRWLockExclusive(&guard);
    return previous;
}

ConsoleEventState console_event_state() {
    ::AcquireSRWLockShared(&guard);
    const ConsoleEventState state{came_in, holding};
    ::ReleaseSRWLockShared(&guard);
    return state;
}

bool prepare_process() {
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::SetConsoleCtrlHandler(console_handler, TRUE);
    return true;
}

void keep_window_open(Console& out) {
    DWORD attached[2];
    DWORD mode = 0;
    const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    // Output to a file or a pipe, no keyboard to answer, or a window that
    // stays open after the run: nothing to wait for.
    if (!::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) || !::GetConsoleMode(in, &mode) ||
        !window_closes_with_run(::GetConsoleProcessList(attached, 2), console_window_owner(),
                                ::GetCurrentProcessId())) {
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
    if (--waiting == 0) {
        if (came_in) end_process(STATUS_CONTROL_C_EXIT);
        came_in = false;  // acted on: only a test's end returns
        ::WakeAllConditionVariable(&all_done);
    }
    ::ReleaseSRWLockExclusive(&guard);
}

}  // namespace treeshift
