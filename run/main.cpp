// treeshift: repairs the absolute paths in a BSP or application directory's
// generated files after the project tree was moved. Run it with no
// arguments from that directory; arguments are ignored.
#include "common/limits.h"
#include "run/console.h"
#include "run/platform.h"
#include "run/run_sequence.h"
#include "update/file_system.h"

int main() {
    using namespace treeshift;
    if (!prepare_process()) return kExitFileError;
    char buffer[PATH_LIMIT] = {};
    const unsigned result = query_current_directory(buffer, PATH_LIMIT);
    const DirectoryQuery cwd{result, {buffer, result < PATH_LIMIT ? result : 0u}};
    Disk disk;
    StandardOutput out;
    return run(disk, out, cwd, native_conventions());
}
