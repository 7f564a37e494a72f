// Runs a program in a given directory and captures what it prints.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace treeshift::testing {

struct ProcessResult {
    int status = -1;     // the exit status; -1 if it did not exit normally
    std::string output;  // standard output, byte for byte
    std::string errors;  // standard error
};

// Runs `program` with `args` in `directory`, standard input empty.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::filesystem::path& directory);

// The same, with `in_child` called in the new process just before the
// program starts (to set a limit or close a descriptor). POSIX only.
ProcessResult run_process_with(const std::string& program, const std::vector<std::string>& args,
                               const std::filesystem::path& directory,
                               const std::function<void()>& in_child);

// Whether a process can be started in a current directory of 259 bytes or
// more. Not on Windows: a working directory is at most MAX_PATH - 2
// characters there, and Wine starts such a process in its Windows
// directory instead.
bool can_start_processes_in_long_directories();

}  // namespace treeshift::testing
