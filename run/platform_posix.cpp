// POSIX: the current directory is taken with "/" turned into "\", so that
// /home/me/proj/sw/app is worked on as \home\me\proj\sw\app, under the same
// length limit as on Windows.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/utf8.h"
#include "run/platform.h"

namespace treeshift {

Conventions native_conventions() { return kPosixConventions; }

const char* console_line_end() { return "\n"; }
std::optional<std::string> utf8_from_code_page(std::string_view text) { return std::string(text); }
std::optional<std::string> code_page_from_utf8(std::string_view text) { return std::string(text); }
bool write_to_console(std::string_view, bool&) { return false; }  // a terminal takes the bytes
bool terminal_takes_c1_controls() { return true; }

void query_current_directory(CurrentDirectory& cwd) {
    // A path's bytes are the system's own: they serve the XML files too.
    std::vector<char> path(4096);
    while (::getcwd(path.data(), path.size()) == nullptr) {
        if (errno != ERANGE || path.size() > (1u << 20)) return;
        path.resize(path.size() * 2);
    }
    const std::size_t length = std::strlen(path.data());
    cwd.native.assign(path.data(), length);
    // A "\" reads as a separator on Windows, and a line end splits the line
    // it is written into: such a name cannot go into the project files.
    const std::string_view name(path.data(), length);
    if (name.find('\\') != std::string_view::npos) cwd.untakeable = "a \"\\\"";
    else if (name.find_first_of("\r\n") != std::string_view::npos) cwd.untakeable = "a line end";
    cwd.not_utf8 = !is_utf8(name);
    if (length + 1 > PATH_LIMIT) {
        cwd.result = static_cast<unsigned>(length + 1);
        return;
    }
    for (std::size_t i = 0; i <= length; ++i) {
        cwd.ansi[i] = path[i] == '/' ? '\\' : path[i];
    }
    cwd.result = static_cast<unsigned>(length);
}


bool prepare_process() {
    // A closed standard descriptor would be handed to the next file opened,
    // and a message printed into it: each is taken by /dev/null first.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null = ::open("/dev/null", O_RDWR);
        if (null != fd) return false;  // none, or not in that place: not safe
    }
    // Output to a pipe whose reader is gone, or a write past the file-size
    // limit, must not kill the run while a file is half rebuilt; the failed
    // write is reported instead.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    return true;
}

void keep_window_open(Console&) {}  // a terminal stays open after a run

namespace {

int waiting = 0;     // InterruptsWait objects alive
sigset_t previous;   // the mask before the first

sigset_t interrupts() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

InterruptsWait::InterruptsWait() {
    if (waiting++ == 0) {
        const sigset_t set = interrupts();
        ::sigprocmask(SIG_BLOCK, &set, &previous);
    }
}

InterruptsWait::~InterruptsWait() {
    // Unblocking delivers what came in meanwhile, with its usual effect.
    if (--waiting == 0) ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace treeshift
