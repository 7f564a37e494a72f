// treeshift: repairs the absolute paths in a BSP or application directory's
// generated files after the project tree was moved. Run it with no
// arguments from that directory; arguments are ignored, but for a request
// for help.
#include "run/console.h"
#include "run/platform.h"
#include "run/run_sequence.h"
#include "update/file_system.h"

int main(int argc, char** argv) {
    using namespace treeshift;
    if (!prepare_process()) return kExitFileError;
    StandardOutput out;
    // A request for help reads and writes no file: a run would overwrite
    // the backups of the run before.
    if (asks_for_help(argc, argv)) return print_help(out);
    CurrentDirectory cwd;
    query_current_directory(cwd);
    Disk disk;
    const int status = run(disk, out, cwd.query(), native_conventions());
    keep_window_open(out);
    return status;
}
