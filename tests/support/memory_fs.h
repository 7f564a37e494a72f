// An in-memory disk for tests: files are strings, every operation is
// counted and logged, and any operation can be made to fail. It keeps what
// a power loss would leave apart from what the run sees: a file's bytes are
// durable once it is synced, a directory's names once the directory is.
//
// Names are paths below the start directory ("sw/bsp/settings.bsp"); the
// run's bare names are taken in the directory last entered, the start
// until one is. The tree's own directories are durable as the test made
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "update/file_system.h"

namespace treeshift::testing {

class MemoryFs final : public FileSystem {
public:
    // The directory's files as the run sees them: name to bytes.
    std::map<std::string, std::string> files;
    std::set<std::string> directories;  // names taken by a directory
    std::set<std::string> links;        // names in `files` that are symbolic links
    std::set<std::string> pipes;        // names taken by a named pipe
    std::set<std::string> unreadable;   // names that refuse every open
    std::set<std::string> read_only;    // names that refuse an open for writing
    std::map<std::string, unsigned> link_counts;  // names with more than one name
    std::map<std::string, std::uint64_t> owners;  // by name; others are the runner's
    std::map<std::string, unsigned> modes;        // by name; others 0644
    std::map<std::string, std::uint64_t> allocated;  // by name: a sparse file's storage
    std::set<std::string> grows;         // another process appends to it while it is read
    // By name: a sparse file's stretches of data, [begin, end) in order;
    // others are data throughout.
    std::map<std::string, std::vector<std::pair<std::uint64_t, std::uint64_t>>> extents;
    std::set<std::string> made_sparse;   // names marked to keep their holes
    std::set<std::string> locked_files;  // held by another run
    // The tree: links to directories (outside), what cannot be listed, the
    // file system of a directory and all below it (others are on 1), and
    // names of a file that has another (name to its first name).
    std::set<std::string> directory_links;
    std::set<std::string> unlistable;
    std::map<std::string, std::uint64_t> devices;
    std::map<std::string, std::string> hard_links;
    // Called before each operation is counted, with its number: what
    // another process does in the tree between two of the run's calls.
    std::function<void(std::size_t)> before_operation;

    // Moves the directory `from` and everything below it to `to`, as a
    // rename of it would; a handle open on it follows it.
    void move_directory(const std::string& from, const std::string& to);
    // The names directly in `dir` ("" for the start), of every kind.
    std::set<std::string> names_in(const std::string& dir) const;
    bool locked_elsewhere = false;       // another run holds the directory
    bool shared = false;                 // other users may write to the directory
    IoErr owner_identity_error = IoErr::none;  // root cannot act as the directory's owner
    bool clones = false;                 // the file system shares blocks
    // Which names exist beyond those it holds (exists()): none but those in
    // `elsewhere`, unless a test that needs every path to exist says so
    // with `other_paths_exist`.
    bool other_paths_exist = false;
    std::set<std::string> elsewhere;

    static constexpr std::uint64_t kRunner = 1000;
    Identity identity{true, kRunner, kRunner, {}};  // who runs the tool

    // Largest piece one read hands out, to show that results do not depend
    // on how the input is divided.
    std::size_t read_chunk = std::numeric_limits<std::size_t>::max();

    // Makes operation number `op` (counted from 1) fail with `error`, and,
    // with `every_later`, each operation after it too; 0 fails none. A
    // failed write of more than one byte lands half its bytes first when
    // `short_write` is on. A failed operation changes nothing else, so
    // failing every one from `op` on leaves the disk as a run killed just
    // before it would.
    void fail_at(std::size_t op, IoErr error, bool every_later = false,
                 bool short_write = false);

    // The process ended: its handles and locks are gone, the files stay.
    void end_process();
    // The power went: the process ended, and only what was made durable stays.
    void power_loss();

    // A file's times, which move with its name. Each write, truncate or
    // creation stamps the file with the next tick of a clock of its own,
    // so that a time given back shows apart from one of a write; giving
    // times to a file the runner does not own is refused, as on POSIX.
    FileTimes times_of(const std::string& name);
    void set_times_of(const std::string& name, const FileTimes& times);

    std::size_t operations() const { return operations_; }
    std::size_t open_handles() const { return open_.size() + directory_handles_.size(); }
    // The directory bare names are taken in now ("" for the start).
    std::string current_directory() const { return directory_paths_.at(current_); }

    // One entry per operation: "open_file NAME", "sync NAME", ...
    const std::vector<std::string>& log() const { return log_; }

    IoErr open_start(Handle& dir, WalkFacts& facts) override;
    IoErr open_below(Handle parent, const char* name, Handle& dir, WalkFacts& facts) override;
    IoErr list(Handle dir, EntrySink& sink) override;
    IoErr enter(Handle dir) override;
    IoErr close_directory(Handle dir) override;
    Identity runner() override { return identity; }
    IoErr open_directory(bool lock) override;
    IoErr act_for_directory(Identity& acting, DirectoryFacts& directory) override;
    IoErr sync_directory() override;
    IoErr open_file(const char* name, Links links, Handle& handle, bool& writable) override;
    IoErr facts(Handle handle, FileFacts& facts) override;
    IoErr lock_file(Handle handle) override;
    IoErr create_file(const char* name, Handle like, const Identity& acting, Handle& handle) override;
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

private:
    struct Open {
        int inode;
        bool writable;
    };

    // Lets `before_operation` act, before the operation looks at anything.
    void arrive();
    // Counts and logs an operation; the injected error when it is to fail.
    IoErr begin(const char* what, const std::string& name);
    // Gives every file the test put in `files` an inode, durable as it is.
    void adopt();
    std::string* name_of(int inode);
    std::string& data_of(int inode);
    // The inode at `name` loses its name; its open handles keep its bytes.
    void unname(const std::string& name);
    std::string name_of_handle(Handle handle);
    // `name` in the directory last entered.
    std::string at(const std::string& name) const;
    // The directory's number, given on first sight; and its path's prefix.
    int directory_id(const std::string& path);
    std::string prefix_of(int id) const;
    std::uint64_t device_of(const std::string& path) const;
    IoErr directory_facts(int id, WalkFacts& facts);

    std::map<std::string, int> inodes_;        // name to inode, as the run sees it
    std::map<std::string, int> durable_names_;  // the same, as last synced
    std::map<int, std::string> durable_data_;   // inode to bytes, as last synced
    std::map<int, std::string> unnamed_;        // open inodes that lost their name
    std::map<int, std::uint64_t> inode_owner_;
    std::map<int, FileTimes> times_;            // inode to times; none: never stamped
    std::int64_t clock_ = 1000;
    void stamp(int inode);
    std::map<int, unsigned> inode_mode_;
    std::set<int> locked_;                      // inodes this run locked
    int next_inode_ = 1;
    bool directory_open_ = false;
    std::map<int, std::string> directory_paths_ = {{0, ""}};  // id to path, "" the start
    std::map<Handle, int> directory_handles_;
    int current_ = 0;

    std::map<Handle, Open> open_;
    Handle next_handle_ = 3;
    std::size_t operations_ = 0;
    std::size_t fail_op_ = 0;
    IoErr fail_error_ = IoErr::none;
    bool fail_later_ = false;
    bool short_write_ = false;
    std::vector<std::string> log_;
};

}  // namespace treeshift::testing
