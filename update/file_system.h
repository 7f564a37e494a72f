// The disk behind one small interface, so the file updates can be tested,
// and made to fail, without a real disk.
#pragma once

#include <cstddef>

namespace treeshift {

// What went wrong with a file operation, in terms every platform can report.
enum class IoErr {
    none,
    not_found,
    denied,
    is_directory,
    no_space,
    too_large,    // past the file-size limit the process runs under
    same_file,    // the file to write is the very file being read
    busy,         // another run holds the directory
    no_locks,     // the file system offers no locks
    short_write,  // the system took fewer bytes than it was given
    other,
};

// Words for an error, the same on every platform.
const char* describe(IoErr err);

// Everything the file updates need of a disk. Every call reports its result;
// nothing is reported by exceptions.
class FileSystem {
public:
    using Handle = int;

    virtual ~FileSystem() = default;

    // Opens an existing file for reading. A directory is refused.
    virtual IoErr open_read(const char* name, Handle& handle) = 0;

    // Creates `name` anew, empty, for the backup of the file open for
    // reading behind `source`, with that file's permission bits. Whatever
    // stood at the name before (an old backup, a link, a pipe) is removed
    // first, never opened or written through; a directory is refused.
    virtual IoErr create_backup(const char* name, Handle source, Handle& handle) = 0;

    // Opens an existing file for writing, emptied. Refuses, leaving it as
    // it was, when it is the same file as the one open for reading behind
    // `source` (a link to its own backup, say).
    virtual IoErr open_write(const char* name, Handle source, Handle& handle) = 0;

    // Reads up to `capacity` bytes; `got` is 0 only at the end of the file.
    virtual IoErr read(Handle handle, char* buffer, std::size_t capacity,
                       std::size_t& got) = 0;

    // Writes all `size` bytes, or reports why not (some may have landed).
    virtual IoErr write(Handle handle, const char* data, std::size_t size) = 0;

    // Hands anything this layer still holds to the system.
    virtual IoErr flush(Handle handle) = 0;

    // Makes what was written durable on the storage device.
    virtual IoErr sync(Handle handle) = 0;

    // Closes the handle; it is gone whatever the result.
    virtual IoErr close(Handle handle) = 0;

    // Whether a file or directory of that name exists; a relative name is
    // taken from the current directory. `utf8`: the name's bytes are UTF-8,
    // not the system's code page (the same on POSIX).
    virtual bool exists(const char* name, bool utf8) = 0;

    // Takes the current directory for this run alone, until this object
    // is gone or the process ends, without waiting: busy when another run
    // holds it.
    virtual IoErr lock_directory() = 0;
};

// The real disk of the platform this is built for.
class Disk final : public FileSystem {
public:
    Disk() = default;
    ~Disk() override;  // gives up the directory's lock, if it holds one
    Disk(const Disk&) = delete;
    Disk& operator=(const Disk&) = delete;

    IoErr open_read(const char* name, Handle& handle) override;
    IoErr create_backup(const char* name, Handle source, Handle& handle) override;
    IoErr open_write(const char* name, Handle source, Handle& handle) override;
    IoErr read(Handle handle, char* buffer, std::size_t capacity,
               std::size_t& got) override;
    IoErr write(Handle handle, const char* data, std::size_t size) override;
    IoErr flush(Handle handle) override;
    IoErr sync(Handle handle) override;
    IoErr close(Handle handle) override;
    bool exists(const char* name, bool utf8) override;
    IoErr lock_directory() override;

private:
    Handle lock_[2] = {-1, -1};  // what holds the directory's lock, while it is held
};

}  // namespace treeshift
