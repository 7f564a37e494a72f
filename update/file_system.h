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
#include <vector>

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
    changed,       // the file grew, shrank or was swapped while it was read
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

// The user the run acts as for files: held by the run from its start and
// handed to every check of who may do what, never asked of the process
// again. Root in a directory of another user becomes that user.
struct Identity {
    // Owners are checked at all: not on Windows, where who may do what is
    // an access list, and every file counts as the runner's.
    bool checked = true;
    std::uint64_t user = 0;
    std::uint64_t group = 0;                 // the primary group
    std::vector<std::uint64_t> groups;       // the others it is in
    bool root() const { return checked && user == 0; }
    bool in_group(std::uint64_t g) const {
        if (g == group) return true;
        for (const std::uint64_t other : groups) {
            if (other == g) return true;
        }
        return false;
    }
};

// One entry of an access list that lets a named user or group read a
// file, after the list's mask.
struct NamedReader {
    enum class Kind { user, group } kind = Kind::user;
    std::uint64_t id = 0;
    bool operator==(const NamedReader& o) const { return kind == o.kind && id == o.id; }
};

// What the file steps need to know of an open file.
struct FileFacts {
    std::uint64_t size = 0;
    std::uint64_t allocated = 0;   // bytes of storage it takes; below size when sparse
    std::uint64_t block = 4096;    // the file system's block, for what counts as sparse
    unsigned links = 1;            // names the file has (hard links)
    std::uint64_t owner = 0;
    std::uint64_t group = 0;
    unsigned mode = 0644;          // permission bits
    std::vector<NamedReader> named_readers;  // from an access list, where one is read
    // Which file it is, whatever its name: one file reached by two names
    // (hard links) has the same pair.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    FileTimes times;               // as they were when the facts were read
};

// What the run knows of its directory, for the identity it acts as.
struct DirectoryFacts {
    // A user other than the one the run acts as may write to it.
    bool shared = false;
    // It could not be taken for this run's identity; see `error`.
    IoErr identity_error = IoErr::none;
};

// What the walk over a tree needs to know of an open directory.
struct WalkFacts {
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
// `special`: neither a regular file nor a directory, told only where the
// look-up follows a link.
enum class NameKind { none, directory, other, special };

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

    // The user this process runs as, asked once, at the start of a run.
    virtual Identity runner() = 0;

    // Opens the current directory for the run and, with `lock`, takes it
    // for this run alone, until this object is gone, the process ends or
    // the directory of the next run over a tree is opened (the one held is
    // given up then),
    // without waiting (busy when another run holds it; no_locks where the
    // file system has none).
    virtual IoErr open_directory(bool lock) = 0;

    // Where `acting` is root and the open directory is another user's, the
    // process takes that user's identity for every file from here on, and
    // `acting` becomes it. Then tells whether another user than `acting`
    // may write to the directory. An error is the switch's: nothing may be
    // touched then.
    virtual IoErr act_for_directory(Identity& acting, DirectoryFacts& directory) = 0;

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
    // never over a name that exists (name_taken). It belongs to `acting`;
    // it gets the permission bits of the file behind `like`, never setuid,
    // setgid or sticky, and that file's group where `acting` is in it (else
    // no group bits). Where `acting` is root, these wait for hand_over.
    virtual IoErr create_file(const char* name, Handle like, const Identity& acting,
                              Handle& handle) = 0;

    // Where `acting` is root: gives the new file behind `handle`, whole and
    // synced, the owner, group and permission bits of the one behind
    // `like`, and makes them durable. Nothing elsewhere. Given earlier, the
    // owner could write into the copy while it is made.
    virtual IoErr hand_over(Handle handle, Handle like, const Identity& acting) = 0;

    // What stands at `name`; with `follow`, what a link there points at.
    virtual IoErr look_up(const char* name, NameKind& kind, Links links = Links::refuse) = 0;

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
    virtual IoErr open_start(Handle& dir, WalkFacts& facts) = 0;

    // Opens the directory `name` within the open directory `parent`, never
    // through a link (is_link), and never anything but a directory.
    virtual IoErr open_below(Handle parent, const char* name, Handle& dir, WalkFacts& facts) = 0;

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

    // The next stretch of data at or after `offset`, as [begin, end): a
    // sparse file's holes are skipped. begin == end at the file's end.
    // Where the file system cannot tell, all is data.
    virtual IoErr next_data(Handle handle, std::uint64_t offset, std::uint64_t& begin,
                            std::uint64_t& end) = 0;

    // Lets the new file behind `handle` keep holes where nothing is written
    // (Windows, where a file is sparse only when marked so; elsewhere every
    // file may have holes).
    virtual IoErr make_sparse(Handle handle) = 0;

    // Whether a file or directory of that name exists; a relative name is
    // taken from the current directory. `utf8`: the name's bytes are UTF-8,
    // not the system's code page (the same on POSIX). `distrust_links`: a
    // link on the way that belongs to another user than `acting` names
    // nothing (root in a directory others can write to).
    virtual bool exists(const char* name, bool utf8, const Identity& acting,
                        bool distrust_links) = 0;
};

// The real disk of the platform this is built for.
class Disk final : public FileSystem {
public:
    Disk() = default;
    ~Disk() override;  // gives up the directory's lock, if it holds one
    Disk(const Disk&) = delete;
    Disk& operator=(const Disk&) = delete;

    Identity runner() override;
    IoErr open_directory(bool lock) override;
    IoErr act_for_directory(Identity& acting, DirectoryFacts& directory) override;
    IoErr sync_directory() override;
    IoErr open_file(const char* name, Links links, Handle& handle, bool& writable) override;
    IoErr facts(Handle handle, FileFacts& facts) override;
    IoErr lock_file(Handle handle) override;
    IoErr create_file(const char* name, Handle like, const Identity& acting,
                      Handle& handle) override;
    IoErr hand_over(Handle handle, Handle like, const Identity& acting) override;
    IoErr look_up(const char* name, NameKind& kind, Links links = Links::refuse) override;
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
    IoErr next_data(Handle handle, std::uint64_t offset, std::uint64_t& begin,
                    std::uint64_t& end) override;
    IoErr make_sparse(Handle handle) override;
    bool exists(const char* name, bool utf8, const Identity& acting, bool distrust_links) override;
    IoErr open_start(Handle& dir, WalkFacts& facts) override;
    IoErr open_below(Handle parent, const char* name, Handle& dir, WalkFacts& facts) override;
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
