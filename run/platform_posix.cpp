// POSIX: the current directory is taken with "/" turned into "\", so that
// /home/me/proj/sw/app is worked on as \home\me\proj\sw\app, under the same
// length limit as on Windows.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "run/platform.h"

namespace treeshift {

Conventions native_conventions() { return kPosixConventions; }

unsigned query_current_directory(char* buffer, unsigned size) {
    std::vector<char> path(4096);
    while (::getcwd(path.data(), path.size()) == nullptr) {
        if (errno != ERANGE || path.size() > (1u << 20)) return 0;
        path.resize(path.size() * 2);
    }
    const std::size_t length = std::strlen(path.data());
    if (length + 1 > size) return static_cast<unsigned>(length + 1);
    for (std::size_t i = 0; i <= length; ++i) {
        buffer[i] = path[i] == '/' ? '\\' : path[i];
    }
    return static_cast<unsigned>(length);
}

void prepare_standard_output() {
    // Output to a pipe whose reader is gone must not kill the run while a
    // file is half rebuilt; the failed write is reported instead.
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace treeshift
