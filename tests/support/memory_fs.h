// An in-memory disk for tests: files are strings, every operation is
// counted and logged, and any operation can be made to fail.
#pragma once

#include <cstddef>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "update/file_system.h"

namespace treeshift::testing {

class MemoryFs final : public FileSystem {
public:
    std::map<std::string, std::string> files;
    std::set<std::string> directories;  // names taken by a directory
    bool locked_elsewhere = false;       // another run holds the directory
    // Paths outside the current directory: with `other_paths_exist` every
    // one does, else only those in `elsewhere`.
    bool other_paths_exist = true;
    std::set<std::string> elsewhere;

    // Largest piece one read hands out, to show that results do not depend
    // on how the input is divided.
    std::size_t read_chunk = std::numeric_limits<std::size_t>::max();

    // Makes operation number `op` (counted from 1) fail with `error`, and,
    // with `every_later`, each operation after it too. A failed write of
    // more than one byte lands half its bytes first when `short_write` is on.
    void fail_at(std::size_t op, IoErr error, bool every_later = false,
                 bool short_write = false);

    std::size_t operations() const { return operations_; }
    std::size_t open_handles() const { return open_.size(); }

    // One entry per operation: "open_read NAME", "sync NAME", ...
    const std::vector<std::string>& log() const { return log_; }

    IoErr open_read(const char* name, Handle& handle) override;
    IoErr create_backup(const char* name, Handle source, Handle& handle) override;
    IoErr open_write(const char* name, Handle source, Handle& handle) override;
    IoErr read(Handle handle, char* buffer, std::size_t capacity, std::size_t& got) override;
    IoErr write(Handle handle, const char* data, std::size_t size) override;
    IoErr flush(Handle handle) override;
    IoErr sync(Handle handle) override;
    IoErr close(Handle handle) override;
    bool exists(const char* name, bool utf8) override;
    IoErr lock_directory() override;

private:
    struct Open {
        std::string name;
        std::size_t position = 0;  // for reading
    };

    // Counts and logs an operation; the injected error when it is to fail.
    IoErr begin(const char* what, const std::string& name);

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
