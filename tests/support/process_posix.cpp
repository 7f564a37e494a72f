/*
 * Runs a program through fork and execv, with its output and errors each sent down a pipe. The
 * child sets up its descriptors and directory, then becomes the program; the parent reads both
 * pipes to their end before it waits for the exit status.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "support/process.h"

namespace treeshift::testing {

namespace {

// Takes over `fd` and closes it. The end comes only once no process holds the write end, so the
// parent must close its own copies first.
std::string drain(int fd) {
    std::string data;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) data.append(buffer, n);
    ::close(fd);
    return data;
}

}  // namespace

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::filesystem::path& directory) {
    return run_process_with(program, args, directory, [] {});
}

ProcessResult run_process_with(const std::string& program, const std::vector<std::string>& args,
                               const std::filesystem::path& directory,
                               const std::function<void()>& in_child) {
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // Only the three standard descriptors go on to the program.
        for (const int fd : {null, out[0], out[1], err[0], err[1]}) {
            // A number up to 2 is now a standard stream and must stay open.
            if (fd > 2) ::close(fd);
        }
        // A relative `program` is therefore looked up from `directory`. `_exit` keeps the child
        // from flushing stdio buffers copied from the parent.
        if (::chdir(directory.c_str()) != 0) ::_exit(126);
        in_child();
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    ProcessResult result;
    // The tool's output is small: reading one pipe to its end, then the
    // other, cannot fill either.
    result.output = drain(out[0]);
    result.errors = drain(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Exit code 3 gives 3; death by a signal gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool can_start_processes_in_long_directories() { return true; }

}  // namespace treeshift::testing
