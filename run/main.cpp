// treeshift: repairs the absolute paths in a BSP or application directory's
// generated files after the project tree was moved. Run it from that
// directory; see run/command_line.h for what the arguments may ask.
#include "run/command_line.h"
#include "run/console.h"
#include "run/platform.h"
#include "run/recursive_run.h"
#include "run/run_sequence.h"
#include "update/file_system.h"

int main(int argc, char** argv) {
    using namespace treeshift;
    if (!prepare_process()) return kExitFileError;
    StandardOutput out;
    // Help, or an argument the tool does not know, reads and writes no file.
    const CommandLine line = parse_command_line(argc, argv);
    if (line.action == CommandLine::Action::help) return print_help(out);
    if (line.action == CommandLine::Action::version) return print_version(out);
    if (line.action == CommandLine::Action::refuse) return print_refusal(out, line.error);
    Disk disk;
    int status;
    if (line.options.recursive) {
        // Each directory as the system names it once the walk is in it.
        class EnteredDirectory final : public DirectoryNames {
        public:
            CurrentDirectory current(const std::string&) override {
                CurrentDirectory cwd;
                query_current_directory(cwd);
                return cwd;
            }
        } names;
        // Root, who may open anyone's directories, walks the start owner's
        // alone: the run acts as that owner for files.
        const auto owners = disk.runner().root() ? WalkRules::Owners::start_owner : WalkRules::Owners::any;
        status = run_recursive(disk, out, names, native_conventions(), line.options, owners);
    } else {
        CurrentDirectory cwd;
        query_current_directory(cwd);
        status = run(disk, out, cwd, native_conventions(), line.options);
    }
    keep_window_open(out);
    return status;
}
