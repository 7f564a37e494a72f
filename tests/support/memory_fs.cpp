#include "support/memory_fs.h"

#include <algorithm>
#include <cstring>

namespace treeshift::testing {

void MemoryFs::fail_at(std::size_t op, IoErr error, bool every_later, bool short_write) {
    fail_op_ = op;
    fail_error_ = error;
    fail_later_ = every_later;
    short_write_ = short_write;
}

IoErr MemoryFs::begin(const char* what, const std::string& name) {
    ++operations_;
    log_.push_back(std::string(what) + " " + name);
    const bool fails = fail_op_ != 0 &&
                       (operations_ == fail_op_ || (fail_later_ && operations_ > fail_op_));
    return fails ? fail_error_ : IoErr::none;
}

IoErr MemoryFs::open_read(const char* name, Handle& handle) {
    if (IoErr err = begin("open_read", name); err != IoErr::none) return err;
    if (directories.count(name)) return IoErr::is_directory;
    if (!files.count(name)) return IoErr::not_found;
    handle = next_handle_++;
    open_[handle] = Open{name, 0};
    return IoErr::none;
}

IoErr MemoryFs::create_backup(const char* name, Handle, Handle& handle) {
    if (IoErr err = begin("create_backup", name); err != IoErr::none) return err;
    if (directories.count(name)) return IoErr::is_directory;
    files[name].clear();
    handle = next_handle_++;
    open_[handle] = Open{name, 0};
    return IoErr::none;
}

IoErr MemoryFs::open_write(const char* name, Handle source, Handle& handle) {
    if (IoErr err = begin("open_write", name); err != IoErr::none) return err;
    if (directories.count(name)) return IoErr::is_directory;
    if (!files.count(name)) return IoErr::not_found;
    const auto it = open_.find(source);
    if (it != open_.end() && it->second.name == name) return IoErr::same_file;
    files[name].clear();
    handle = next_handle_++;
    open_[handle] = Open{name, 0};
    return IoErr::none;
}

IoErr MemoryFs::read(Handle handle, char* buffer, std::size_t capacity, std::size_t& got) {
    Open& file = open_.at(handle);
    if (IoErr err = begin("read", file.name); err != IoErr::none) return err;
    const std::string& content = files.at(file.name);
    got = std::min({capacity, read_chunk, content.size() - file.position});
    std::memcpy(buffer, content.data() + file.position, got);
    file.position += got;
    return IoErr::none;
}

IoErr MemoryFs::write(Handle handle, const char* data, std::size_t size) {
    const Open& file = open_.at(handle);
    if (IoErr err = begin("write", file.name); err != IoErr::none) {
        if (short_write_ && size > 1) files[file.name].append(data, size / 2);
        return err;
    }
    files[file.name].append(data, size);
    return IoErr::none;
}

IoErr MemoryFs::flush(Handle handle) { return begin("flush", open_.at(handle).name); }

IoErr MemoryFs::sync(Handle handle) { return begin("sync", open_.at(handle).name); }

IoErr MemoryFs::close(Handle handle) {
    const std::string name = open_.at(handle).name;
    open_.erase(handle);  // gone whatever the result, as on a real system
    return begin("close", name);
}

bool MemoryFs::exists(const char* name, bool) {
    log_.push_back(std::string("exists ") + name);  // a question, not an operation to fail
    return files.count(name) || directories.count(name) || elsewhere.count(name) ||
           other_paths_exist;
}

IoErr MemoryFs::lock_directory() {
    if (IoErr err = begin("lock_directory", "."); err != IoErr::none) return err;
    return locked_elsewhere ? IoErr::busy : IoErr::none;
}

}  // namespace treeshift::testing
