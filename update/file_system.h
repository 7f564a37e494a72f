// The disk behind one small interface, so the file steps can be tested, and
// made to fail at any operation, without a real disk.
//
// Once a file is open, everything is done on its handle: a name checked once
// is never opened again, so a name swapped between two calls cannot carry a
// write elsewhere. Names are bare names in the current directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace treeshift {

// What went wrong with a file operation, in terms every platform can report.
enum class IoErr {
    none,
    not_found,     // no such name: the only error that means "absent"
    denied,
    is_directory,
    not_regular,   // a pipe, a device or a socket stands at the name
    is_link,       // a link stands at the name, and links are refused there
    link_loop,     // a followed link leads back to itself: no file is reached
    name_taken,    // a name to be created new exists already
    no_space,
    too_large,     // past the file-size limit the process runs under
    busy,          // another run holds the directory or the file
    no_locks,      // the file system offers no locks
    short_write,   // the system took fewer bytes than it was given
    too_many_open, // the process or the system has no descriptor left
    unsupported,   // the file system cannot do this (a clone, say)
    path_too_long,    // a directory's path passes what the system's calls take
    unmappable_name,  // a name holds a character the code page has no byte for
    replaced,         // a directory's name came to stand for another directory
    other,
};

// Words for an error, the same on every platform.
const char* describe(IoErr err);

// A file's modification and access times, in the platform's own units
// and resolution (nanoseconds since 1970 on POSIX, 100 ns since 1601 on
// Windows): only ever given back to a file of the same disk.
struct FileTimes {
    std::int64_t modified = 0;
    std::int64_t accessed = 0;
    bool known = false;  // false: none were read, none are to be set
    bool operator==(const FileTimes& o) const {
        return modified == o.modified && accessed == o.accessed && known == o.known;
    }
    bool operator!=(const FileTimes& o) const { return !(*this == o); }
};

// What the file steps need to know of an open file.
struct FileFacts {
    std::uint64_t size = 0;
    unsigned links = 1;            // names the file has (hard links)
    std::uint64_t owner = 0;       // compared between files only
    bool owned_by_runner = true;   // the user running the tool owns it
    // Which file it is, whatever its name: one file reached by two names
    // (hard links) has the same pair.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    FileTimes times;               // as they were when the facts were read
};

// What the walk over a tree needs to know of an open directory.
struct DirectoryFacts {
    std::uint64_t device = 0;  // the file system it lies on
    std::uint64_t inode = 0;
    std::uint64_t owner = 0;   // compared between directories only
};

// What a listed name is, the name itself looked at.
enum class EntryKind {
    directory,
    directory_link,  // a link (a symbolic link, a junction) to a directory
    other,           // a file, a link to one, a pipe, a dangling link, ...
};

// Hears a directory's names as they are listed, in no particular order.
class EntrySink {
public:
    virtual ~EntrySink() = default;
    // `problem`: why a directory of that name cannot be entered, found by
    // the listing itself (a path too long, a name the code page lacks), or
    // none. `order`: what the walk sorts the name by, in byte order, where
    // that is not the name itself (the system's own form of it); else empty.
    virtual void entry(const char* name, EntryKind kind, IoErr problem, const std::string& order = {}) = 0;
};

// What stands at a name, the name itself looked at (a link is not followed).
enum class NameKind { none, directory, other };

// Everything the file steps need of a disk. Every call reports its result;
// nothing is reported by exceptions.
class FileSystem {
public:
    using Handle = int;

    enum class Links {
        follow,  // a link at the name is followed, as the user's own choice
        refuse,  // a link at the name is refused: is_link
    };

    virtual ~FileSystem() = default;

    // Opens the current directory for the run and, with `lock`, takes it
    // for this run alone, until this object is gone, the process ends or
    // the directory of the next run over a tree is opened (the one held is
    // given up then),
    // without waiting (busy when another run holds it; no_locks where the
    // file system has none). `shared`: users other than the one running the
    // tool may write to it.
    virtual IoErr open_directory(bool lock, bool& shared) = 0;

    // Makes the directory's entries (creations, renames, removals) durable.
    virtual IoErr sync_directory() = 0;

    // Opens an existing regular file for reading and, where allowed, for
    // writing (`writable` tells). Never blocks on a pipe; anything but a
    // regular file is refused (is_directory, not_regular).
    virtual IoErr open_file(const char* name, Links links, Handle& handle, bool& writable) = 0;

    virtual IoErr facts(Handle handle, FileFacts& facts) = 0;

    // Locks the open file against other runs, without waiting: busy when
    // another holds it, no_locks where the file system has none.
    virtual IoErr lock_file(Handle handle) = 0;

    // Creates `name` anew for reading and writing: never through a link,
    // never over a name that exists (name_taken). It gets the permission
    // bits of the file behind `like`, never setuid, setgid or sticky, and,
    // where the runner may give it, that file's owner and group.
    virtual IoErr create_file(const char* name, Handle like, Handle& handle) = 0;

    // What stands at `name`.
    virtual IoErr look_up(const char* name, NameKind& kind) = 0;

    // Renames `from` to `to`, replacing whatever file stood at `to` (a link
    // there is replaced, not followed). Durable once the directory is synced.
    virtual IoErr rename(const char* from, const char* to) = 0;

    // Removes the name (a link itself, never what it points at).
    virtual IoErr remove(const char* name) = 0;

    // Reads up to `capacity` bytes from `offset`; `got` is 0 only at the end.
    virtual IoErr read_at(Handle handle, std::uint64_t offset, char* buffer,
                          std::size_t capacity, std::size_t& got) = 0;

    // Writes all `size` bytes at `offset`, or reports why not (some may
    // have landed).
    virtual IoErr write_at(Handle handle, std::uint64_t offset, const char* data,
                           std::size_t size) = 0;

    // Cuts or extends the file to `size` bytes.
    virtual IoErr truncate(Handle handle, std::uint64_t size) = 0;

    // Makes the file's bytes the copy at `to` holds, sharing the blocks
    // where the file system can (unsupported where it cannot: the caller
    // copies then). `to` is a new, empty file.
    virtual IoErr clone(Handle from, Handle to) = 0;

    // Gives the open file these modification and access times. The system
    // may refuse it (denied: a file the runner does not own).
    virtual IoErr set_times(Handle handle, const FileTimes& times) = 0;

    // Makes what was written durable on the storage device.
    virtual IoErr sync(Handle handle) = 0;

    // Closes the handle; it is gone whatever the result.
    virtual IoErr close(Handle handle) = 0;

    // The directories of a walk over a tree. Each is opened once, as
    // itself, and kept open while the walk is below it; the walk goes into a
    // directory and back only through these handles, never by "..".

    // Opens the current directory, where the walk starts.
    virtual IoErr open_start(Handle& dir, DirectoryFacts& facts) = 0;

    // Opens the directory `name` within the open directory `parent`, never
    // through a link (is_link), and never anything but a directory.
    virtual IoErr open_below(Handle parent, const char* name, Handle& dir, DirectoryFacts& facts) = 0;

    // Lists the open directory's names to `sink`, but "." and "..".
    virtual IoErr list(Handle dir, EntrySink& sink) = 0;

    // Makes the open directory the one that bare names are taken in: the
    // directory a run works in. replaced when its name has come to stand
    // for another directory (where a directory is entered by its name).
    virtual IoErr enter(Handle dir) = 0;

    // Closes a directory the walk opened; it is gone whatever the result.
    virtual IoErr close_directory(Handle dir) = 0;

    // The words for `err`, which the walk's last failed call gave: those of
    // describe(), or the system's own where it gives its own (Windows).
    virtual std::string reason(IoErr err) const { return describe(err); }

    // Whether a file or directory of that name exists; a relative name is
    // taken from the current directory. `utf8`: the name's bytes are UTF-8,
    // not the system's code page (the same on POSIX).
    virtual bool exists(const char* name, bool utf8) = 0;
};

// The real disk of the platform this is built for.
class Disk final : public FileSystem {
public:
    Disk() = default;
    ~Disk() override;  // gives up the directory's lock, if it holds one
    Disk(const Disk&) = delete;
    Disk& operator=(const Disk&) = delete;

    IoErr open_directory(bool lock, bool& shared) override;
    IoErr sync_directory() override;
    IoErr open_file(const char* name, Links links, Handle& handle, bool& writable) override;
    IoErr facts(Handle handle, FileFacts& facts) override;
    IoErr lock_file(Handle handle) override;
    IoErr create_file(const char* name, Handle like, Handle& handle) override;
    IoErr look_up(const char* name, NameKind& kind) override;
    IoErr rename(const char* from, const char* to) override;
    IoErr remove(const char* name) override;
    IoErr read_at(Handle handle, std::uint64_t offset, char* buffer, std::size_t capacity,
                  std::size_t& got) override;
    IoErr write_at(Handle handle, std::uint64_t offset, const char* data,
                   std::size_t size) override;
    IoErr truncate(Handle handle, std::uint64_t size) override;
    IoErr clone(Handle from, Handle to) override;
    IoErr set_times(Handle handle, const FileTimes& times) override;
    IoErr sync(Handle handle) override;
    IoErr close(Handle handle) override;
    bool exists(const char* name, bool utf8) override;
    IoErr open_start(Handle& dir, DirectoryFacts& facts) override;
    IoErr open_below(Handle parent, const char* name, Handle& dir, DirectoryFacts& facts) override;
    IoErr list(Handle dir, EntrySink& sink) override;
    IoErr enter(Handle dir) override;
    IoErr close_directory(Handle dir) override;
    std::string reason(IoErr err) const override;

private:
    IoErr walk_failure();  // Windows: the last error, its code kept for reason()
    Handle directory_[2] = {-1, -1};  // what holds the directory and its lock, while held
    // Windows enters a directory by its name: the UTF-16 path each of the
    // walk's directories was opened by (unused on POSIX).
    std::map<Handle, std::wstring> paths_;
    unsigned long walk_error_ = 0;  // the system's code for the walk's last failure (Windows)
};

}  // namespace treeshift
