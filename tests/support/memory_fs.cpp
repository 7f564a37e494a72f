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

void MemoryFs::adopt() {
    for (auto it = inodes_.begin(); it != inodes_.end();) {
        it = files.count(it->first) ? std::next(it) : inodes_.erase(it);
    }
    for (const auto& [name, data] : files) {
        if (inodes_.count(name)) continue;
        const int inode = next_inode_++;
        inodes_[name] = inode;
        durable_names_[name] = inode;
        durable_data_[inode] = data;
        inode_owner_[inode] = owners.count(name) ? owners.at(name) : kRunner;
        inode_mode_[inode] = modes.count(name) ? modes.at(name) : 0644;
    }
}

IoErr MemoryFs::begin(const char* what, const std::string& name) {
    adopt();
    ++operations_;
    log_.push_back(std::string(what) + " " + name);
    const bool fails = fail_op_ != 0 &&
                       (operations_ == fail_op_ || (fail_later_ && operations_ > fail_op_));
    return fails ? fail_error_ : IoErr::none;
}

std::string* MemoryFs::name_of(int inode) {
    for (auto& [name, i] : inodes_) {
        if (i == inode) return const_cast<std::string*>(&name);
    }
    return nullptr;
}

std::string& MemoryFs::data_of(int inode) {
    if (const std::string* name = name_of(inode)) return files.at(*name);
    return unnamed_.at(inode);
}

std::string MemoryFs::name_of_handle(Handle handle) {
    const auto it = open_.find(handle);
    if (it == open_.end()) return "?";
    const std::string* name = name_of(it->second.inode);
    return name ? *name : "(unnamed)";
}

void MemoryFs::unname(const std::string& name) {
    const auto it = inodes_.find(name);
    if (it == inodes_.end()) return;
    const int inode = it->second;
    const bool open = std::any_of(open_.begin(), open_.end(),
                                  [&](const auto& h) { return h.second.inode == inode; });
    if (open) unnamed_[inode] = files.at(name);
    inodes_.erase(it);
    files.erase(name);
}

void MemoryFs::end_process() {
    open_.clear();
    unnamed_.clear();
    locked_.clear();
    directory_open_ = false;
    fail_at(0, IoErr::none);
}

void MemoryFs::power_loss() {
    adopt();
    end_process();
    files.clear();
    inodes_ = durable_names_;
    for (const auto& [name, inode] : inodes_) {
        const auto data = durable_data_.find(inode);
        files[name] = data == durable_data_.end() ? std::string() : data->second;
    }
}

IoErr MemoryFs::open_directory(bool lock) {
    if (IoErr err = begin("open_directory", "."); err != IoErr::none) return err;
    if (lock && locked_elsewhere) return IoErr::busy;
    directory_open_ = true;
    return IoErr::none;
}

IoErr MemoryFs::act_for_directory(Identity&, DirectoryFacts& directory) {
    if (owner_identity_error != IoErr::none) {
        directory.identity_error = owner_identity_error;
        return owner_identity_error;
    }
    directory.shared = shared;
    return IoErr::none;
}

IoErr MemoryFs::sync_directory() {
    if (IoErr err = begin("sync_directory", "."); err != IoErr::none) return err;
    durable_names_ = inodes_;
    return IoErr::none;
}

IoErr MemoryFs::open_file(const char* name, Links how, Handle& handle, bool& writable) {
    if (IoErr err = begin("open_file", name); err != IoErr::none) return err;
    if (directories.count(name)) return IoErr::is_directory;
    if (pipes.count(name)) return IoErr::not_regular;
    if (unreadable.count(name)) return IoErr::denied;
    if (!files.count(name)) return IoErr::not_found;
    if (how == Links::refuse && links.count(name)) return IoErr::is_link;
    writable = !read_only.count(name);
    handle = next_handle_++;
    open_[handle] = Open{inodes_.at(name), writable};
    return IoErr::none;
}

IoErr MemoryFs::facts(Handle handle, FileFacts& facts) {
    if (IoErr err = begin("facts", name_of_handle(handle)); err != IoErr::none) return err;
    const Open& file = open_.at(handle);
    facts.size = data_of(file.inode).size();
    const std::string* name = name_of(file.inode);
    facts.links = name && link_counts.count(*name) ? link_counts.at(*name) : 1;
    facts.owner = inode_owner_[file.inode];
    facts.group = facts.owner;
    facts.mode = inode_mode_.count(file.inode) ? inode_mode_.at(file.inode) : 0644;
    facts.allocated = name && allocated.count(*name) ? allocated.at(*name) : facts.size;
    return IoErr::none;
}

IoErr MemoryFs::lock_file(Handle handle) {
    if (IoErr err = begin("lock_file", name_of_handle(handle)); err != IoErr::none) return err;
    const int inode = open_.at(handle).inode;
    const std::string* name = name_of(inode);
    if ((name && locked_files.count(*name)) || locked_.count(inode)) return IoErr::busy;
    locked_.insert(inode);
    return IoErr::none;
}

IoErr MemoryFs::create_file(const char* name, Handle like, const Identity&, Handle& handle) {
    if (IoErr err = begin("create_file", name); err != IoErr::none) return err;
    if (directories.count(name) || files.count(name) || pipes.count(name)) return IoErr::name_taken;
    const int inode = next_inode_++;
    files[name];
    inodes_[name] = inode;
    inode_owner_[inode] = inode_owner_[open_.at(like).inode];
    inode_mode_[inode] = inode_mode_.count(open_.at(like).inode) ? inode_mode_.at(open_.at(like).inode) : 0644;
    handle = next_handle_++;
    open_[handle] = Open{inode, true};
    return IoErr::none;
}

IoErr MemoryFs::hand_over(Handle handle, Handle, const Identity& acting) {
    if (!acting.root()) return IoErr::none;
    return begin("hand_over", name_of_handle(handle));
}

IoErr MemoryFs::look_up(const char* name, NameKind& kind, Links) {
    if (IoErr err = begin("look_up", name); err != IoErr::none) return err;
    kind = directories.count(name) ? NameKind::directory
           : files.count(name) || pipes.count(name) ? NameKind::other
                                                    : NameKind::none;
    return IoErr::none;
}

IoErr MemoryFs::rename(const char* from, const char* to) {
    if (IoErr err = begin("rename", std::string(from) + " " + to); err != IoErr::none) return err;
    if (!files.count(from)) return IoErr::not_found;
    if (directories.count(to)) return IoErr::is_directory;
    if (std::string(from) == to) return IoErr::none;
    unname(to);
    links.erase(to);
    link_counts.erase(to);
    const int inode = inodes_.at(from);
    std::string data = std::move(files.at(from));
    inodes_.erase(from);
    files.erase(from);
    inodes_[to] = inode;
    files[to] = std::move(data);
    return IoErr::none;
}

IoErr MemoryFs::remove(const char* name) {
    if (IoErr err = begin("remove", name); err != IoErr::none) return err;
    if (directories.count(name)) return IoErr::is_directory;
    if (!files.count(name)) return IoErr::not_found;
    unname(name);
    return IoErr::none;
}

IoErr MemoryFs::read_at(Handle handle, std::uint64_t offset, char* buffer, std::size_t capacity,
                        std::size_t& got) {
    if (IoErr err = begin("read", name_of_handle(handle)); err != IoErr::none) return err;
    std::string& content = data_of(open_.at(handle).inode);
    if (const std::string* name = name_of(open_.at(handle).inode); name && grows.count(*name)) {
        content += "appended while read\n";
    }
    const std::size_t at = std::min<std::size_t>(offset, content.size());
    got = std::min({capacity, read_chunk, content.size() - at});
    std::memcpy(buffer, content.data() + at, got);
    return IoErr::none;
}

IoErr MemoryFs::write_at(Handle handle, std::uint64_t offset, const char* data,
                         std::size_t size) {
    const Open& file = open_.at(handle);
    std::string& content = data_of(file.inode);
    const auto land = [&](std::size_t n) {
        if (content.size() < offset + n) content.resize(offset + n, '\0');
        content.replace(offset, n, data, n);
    };
    if (IoErr err = begin("write", name_of_handle(handle)); err != IoErr::none) {
        if (short_write_ && size > 1) land(size / 2);
        return err;
    }
    if (!file.writable) return IoErr::denied;
    land(size);
    return IoErr::none;
}

IoErr MemoryFs::truncate(Handle handle, std::uint64_t size) {
    if (IoErr err = begin("truncate", name_of_handle(handle)); err != IoErr::none) return err;
    data_of(open_.at(handle).inode).resize(size, '\0');
    return IoErr::none;
}

IoErr MemoryFs::clone(Handle from, Handle to) {
    if (IoErr err = begin("clone", name_of_handle(to)); err != IoErr::none) return err;
    if (!clones) return IoErr::unsupported;
    data_of(open_.at(to).inode) = data_of(open_.at(from).inode);
    return IoErr::none;
}

IoErr MemoryFs::sync(Handle handle) {
    if (IoErr err = begin("sync", name_of_handle(handle)); err != IoErr::none) return err;
    const int inode = open_.at(handle).inode;
    durable_data_[inode] = data_of(inode);
    return IoErr::none;
}

IoErr MemoryFs::close(Handle handle) {
    const std::string name = name_of_handle(handle);
    const int inode = open_.at(handle).inode;
    open_.erase(handle);  // gone whatever the result, as on a real system
    const bool still_open = std::any_of(open_.begin(), open_.end(),
                                        [&](const auto& h) { return h.second.inode == inode; });
    if (!still_open) {
        locked_.erase(inode);  // a lock goes with the last handle, as flock's does
        unnamed_.erase(inode);
    }
    return begin("close", name);
}

IoErr MemoryFs::next_data(Handle handle, std::uint64_t offset, std::uint64_t& begin,
                          std::uint64_t& end) {
    const std::uint64_t size = data_of(open_.at(handle).inode).size();
    begin = std::min(offset, size);
    end = size;
    const std::string* name = name_of(open_.at(handle).inode);
    if (name == nullptr || !extents.count(*name)) return IoErr::none;
    begin = end = size;
    for (const auto& [from, to] : extents.at(*name)) {
        if (to <= offset) continue;
        begin = std::max(from, offset);
        end = to;
        break;
    }
    return IoErr::none;
}

IoErr MemoryFs::make_sparse(Handle handle) {
    if (IoErr err = begin("make_sparse", name_of_handle(handle)); err != IoErr::none) return err;
    made_sparse.insert(name_of_handle(handle));
    return IoErr::none;
}

bool MemoryFs::exists(const char* name, bool, const Identity&, bool) {
    log_.push_back(std::string("exists ") + name);  // a question, not an operation to fail
    return files.count(name) || directories.count(name) || elsewhere.count(name) ||
           other_paths_exist;
}

}  // namespace treeshift::testing
