/*
 * Turns an error code into a fixed English phrase by a plain lookup that keeps no state and asks
 * the system nothing. FileSystem::reason returns these words unless a disk overrides it.
 */
#include "update/file_system.h"

namespace treeshift {

// Each result is a string literal, so it outlives every caller and must not be freed.
const char* describe(IoErr err) {
    // There is no default label, so a compiler that checks switches over enums can point out an
    // enumerator added without words.
    switch (err) {
        case IoErr::none: return "no error";
        case IoErr::not_found: return "no such file";
        case IoErr::denied: return "permission denied";
        case IoErr::is_directory: return "it is a directory";
        case IoErr::not_regular: return "it is not a regular file";
        case IoErr::is_link: return "it is a link";
        case IoErr::link_loop: return "it is a link that points back at itself";
        case IoErr::name_taken: return "another file took its name";
        case IoErr::no_space: return "no space left on the device";
        case IoErr::too_large: return "the file would pass the file-size limit";
        case IoErr::short_write: return "the system took only part of the data";
        case IoErr::busy: return "another run holds it";
        case IoErr::no_locks: return "the file system offers no locks";
        case IoErr::too_many_open: return "too many open files";
        case IoErr::unsupported: return "the file system cannot do it";
        case IoErr::path_too_long: return "its path is longer than 259 characters";
        case IoErr::unmappable_name: return "its name has characters the code page has no byte for";
        case IoErr::replaced: return "its name came to stand for another directory";
        case IoErr::changed: return "it changed while it was read";
        case IoErr::other: break;
    }
    // IoErr::other lands here, as would a value outside the enum, so the result is never null.
    return "input/output error";
}

}  // namespace treeshift
