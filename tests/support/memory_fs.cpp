#include "support/memory_fs.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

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
        const auto first = hard_links.find(name);
        if (first != hard_links.end() && inodes_.count(first->second)) {
            inodes_[name] = durable_names_[name] = inodes_.at(first->second);
            continue;
        }
        const int inode = next_inode_++;
        inodes_[name] = inode;
        durable_names_[name] = inode;
        durable_data_[inode] = data;
        inode_owner_[inode] = owners.count(name) ? owners.at(name) : kRunner;
        inode_mode_[inode] = modes.count(name) ? modes.at(name) : 0644;
    }
}

void MemoryFs::arrive() {
    if (before_operation) before_operation(operations_ + 1);
}

IoErr MemoryFs::begin(const char* what, const std::string& name) {
    arrive();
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
    directory_handles_.clear();
    current_ = 0;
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

void MemoryFs::stamp(int inode) {
    ++clock_;
    times_[inode] = {clock_, clock_, true};
}

FileTimes MemoryFs::times_of(const std::string& name) {
    adopt();
    const auto it = times_.find(inodes_.at(name));
    return it == times_.end() ? FileTimes{0, 0, true} : it->second;
}

void MemoryFs::set_times_of(const std::string& name, const FileTimes& times) {
    adopt();
    times_[inodes_.at(name)] = times;
}

IoErr MemoryFs::open_directory(bool lock) {
    arrive();
    if (IoErr err = begin("open_directory", at(".")); err != IoErr::none) return err;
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
    arrive();
    if (IoErr err = begin("sync_directory", at(".")); err != IoErr::none) return err;
    const std::string prefix = prefix_of(current_);
    const auto here = [&prefix](const std::string& name) {
        return name.compare(0, prefix.size(), prefix) == 0 && name.find('/', prefix.size()) == std::string::npos;
    };
    for (auto it = durable_names_.begin(); it != durable_names_.end();) {
        it = here(it->first) ? durable_names_.erase(it) : std::next(it);
    }
    for (const auto& [name, inode] : inodes_) {
        if (here(name)) durable_names_[name] = inode;
    }
    return IoErr::none;
}

IoErr MemoryFs::open_file(const char* bare, Links how, Handle& handle, bool& writable) {
    arrive();
    const std::string name = at(bare);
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
    arrive();
    if (IoErr err = begin("facts", name_of_handle(handle)); err != IoErr::none) return err;
    const Open& file = open_.at(handle);
    facts.size = data_of(file.inode).size();
    const std::string* name = name_of(file.inode);
    facts.links = name && link_counts.count(*name) ? link_counts.at(*name) : 1;
    facts.owner = inode_owner_[file.inode];
    facts.inode = static_cast<std::uint64_t>(file.inode);
    facts.device = name ? device_of(*name) : 1;
    const auto times = times_.find(file.inode);
    facts.times = times == times_.end() ? FileTimes{0, 0, true} : times->second;
    facts.group = facts.owner;
    facts.mode = inode_mode_.count(file.inode) ? inode_mode_.at(file.inode) : 0644;
    facts.allocated = name && allocated.count(*name) ? allocated.at(*name) : facts.size;
    return IoErr::none;
}

IoErr MemoryFs::lock_file(Handle handle) {
    arrive();
    if (IoErr err = begin("lock_file", name_of_handle(handle)); err != IoErr::none) return err;
    const int inode = open_.at(handle).inode;
    const std::string* name = name_of(inode);
    if ((name && locked_files.count(*name)) || locked_.count(inode)) return IoErr::busy;
    locked_.insert(inode);
    return IoErr::none;
}

IoErr MemoryFs::create_file(const char* bare, Handle like, const Identity&, Handle& handle) {
    arrive();
    const std::string name = at(bare);
    if (IoErr err = begin("create_file", name); err != IoErr::none) return err;
    if (directories.count(name) || files.count(name) || pipes.count(name)) return IoErr::name_taken;
    const int inode = next_inode_++;
    files[name];
    inodes_[name] = inode;
    inode_owner_[inode] = inode_owner_[open_.at(like).inode];
    stamp(inode);
    inode_mode_[inode] = inode_mode_.count(open_.at(like).inode) ? inode_mode_.at(open_.at(like).inode) : 0644;
    handle = next_handle_++;
    open_[handle] = Open{inode, true};
    return IoErr::none;
}

IoErr MemoryFs::hand_over(Handle handle, Handle, const Identity& acting) {
    if (!acting.root()) return IoErr::none;
    return begin("hand_over", name_of_handle(handle));
}

IoErr MemoryFs::look_up(const char* bare, NameKind& kind, Links) {
    arrive();
    const std::string name = at(bare);
    if (IoErr err = begin("look_up", name); err != IoErr::none) return err;
    kind = directories.count(name) ? NameKind::directory
           : files.count(name) || pipes.count(name) ? NameKind::other
                                                    : NameKind::none;
    return IoErr::none;
}

IoErr MemoryFs::rename(const char* bare_from, const char* bare_to) {
    arrive();
    const std::string from = at(bare_from), to = at(bare_to);
    if (IoErr err = begin("rename", from + " " + to); err != IoErr::none) return err;
    if (!files.count(from)) return IoErr::not_found;
    if (directories.count(to)) return IoErr::is_directory;
    if (from == to) return IoErr::none;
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

IoErr MemoryFs::remove(const char* bare) {
    arrive();
    const std::string name = at(bare);
    if (IoErr err = begin("remove", name); err != IoErr::none) return err;
    if (directories.count(name)) return IoErr::is_directory;
    if (!files.count(name)) return IoErr::not_found;
    unname(name);
    return IoErr::none;
}

IoErr MemoryFs::read_at(Handle handle, std::uint64_t offset, char* buffer, std::size_t capacity,
                        std::size_t& got) {
    arrive();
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
    arrive();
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
    stamp(file.inode);
    return IoErr::none;
}

IoErr MemoryFs::truncate(Handle handle, std::uint64_t size) {
    arrive();
    if (IoErr err = begin("truncate", name_of_handle(handle)); err != IoErr::none) return err;
    data_of(open_.at(handle).inode).resize(size, '\0');
    stamp(open_.at(handle).inode);
    return IoErr::none;
}

IoErr MemoryFs::clone(Handle from, Handle to) {
    arrive();
    if (IoErr err = begin("clone", name_of_handle(to)); err != IoErr::none) return err;
    if (!clones) return IoErr::unsupported;
    data_of(open_.at(to).inode) = data_of(open_.at(from).inode);
    stamp(open_.at(to).inode);
    return IoErr::none;
}

IoErr MemoryFs::set_times(Handle handle, const FileTimes& times) {
    if (IoErr err = begin("set_times", name_of_handle(handle)); err != IoErr::none) return err;
    const int inode = open_.at(handle).inode;
    if (inode_owner_[inode] != kRunner) return IoErr::denied;
    times_[inode] = times;
    return IoErr::none;
}

IoErr MemoryFs::sync(Handle handle) {
    arrive();
    if (IoErr err = begin("sync", name_of_handle(handle)); err != IoErr::none) return err;
    const int inode = open_.at(handle).inode;
    durable_data_[inode] = data_of(inode);
    return IoErr::none;
}

IoErr MemoryFs::close(Handle handle) {
    arrive();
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

bool MemoryFs::exists(const char* bare, bool, const Identity&, bool) {
    const std::string name = at(bare);
    log_.push_back(std::string("exists ") + name);  // a question, not an operation to fail
    return files.count(name) || directories.count(name) || elsewhere.count(bare) ||
           other_paths_exist;
}

std::string MemoryFs::at(const std::string& name) const {
    // A path from the root ("/x", "C:\\x") is outside the tree.
    if (!name.empty() && (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':'))) return name;
    if (name == ".") return directory_paths_.at(current_).empty() ? "." : directory_paths_.at(current_);
    return prefix_of(current_) + name;
}

std::string MemoryFs::prefix_of(int id) const {
    const std::string& path = directory_paths_.at(id);
    return path.empty() ? path : path + "/";
}

int MemoryFs::directory_id(const std::string& path) {
    for (const auto& [id, p] : directory_paths_) {
        if (p == path) return id;
    }
    const int id = static_cast<int>(directory_paths_.size()) + 1000;
    directory_paths_[id] = path;
    return id;
}

std::uint64_t MemoryFs::device_of(const std::string& path) const {
    // The nearest directory at or above `path` that has a device of its own.
    for (std::string p = path;;) {
        if (const auto it = devices.find(p); it != devices.end()) return it->second;
        const std::size_t slash = p.rfind('/');
        if (p.empty()) return 1;
        p = slash == std::string::npos ? std::string() : p.substr(0, slash);
    }
}

IoErr MemoryFs::directory_facts(int id, WalkFacts& facts) {
    arrive();
    const std::string& path = directory_paths_.at(id);
    facts.device = device_of(path);
    facts.inode = static_cast<std::uint64_t>(id);
    facts.owner = owners.count(path) ? owners.at(path) : kRunner;
    return IoErr::none;
}

std::set<std::string> MemoryFs::names_in(const std::string& dir) const {
    const std::string prefix = dir.empty() ? dir : dir + "/";
    std::set<std::string> names;
    const auto take = [&](const std::string& path) {
        if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size()) return;
        if (path.find('/', prefix.size()) != std::string::npos) return;
        names.insert(path.substr(prefix.size()));
    };
    for (const auto& [path, data] : files) take(path);
    for (const auto& path : directories) take(path);
    for (const auto& path : directory_links) take(path);
    for (const auto& path : pipes) take(path);
    return names;
}

void MemoryFs::move_directory(const std::string& from, const std::string& to) {
    adopt();
    const auto moved = [&](const std::string& path) -> std::string {
        if (path == from) return to;
        if (path.compare(0, from.size() + 1, from + "/") == 0) return to + path.substr(from.size());
        return path;
    };
    const auto move_set = [&](std::set<std::string>& set) {
        std::set<std::string> out;
        for (const auto& p : set) out.insert(moved(p));
        set = std::move(out);
    };
    const auto move_map = [&](auto& map) {
        std::remove_reference_t<decltype(map)> out;
        for (auto& [p, v] : map) out[moved(p)] = std::move(v);
        map = std::move(out);
    };
    move_map(files);
    move_set(directories);
    move_set(links);
    move_set(pipes);
    move_set(unreadable);
    move_set(read_only);
    move_map(link_counts);
    move_map(owners);
    move_set(locked_files);
    move_set(directory_links);
    move_set(unlistable);
    move_map(devices);
    move_map(inodes_);
    move_map(durable_names_);  // a rename of a directory is taken as durable
    for (auto& [id, path] : directory_paths_) path = moved(path);
}

IoErr MemoryFs::open_start(Handle& dir, WalkFacts& facts) {
    arrive();
    if (IoErr err = begin("open_start", "."); err != IoErr::none) return err;
    dir = next_handle_++;
    directory_handles_[dir] = current_;
    return directory_facts(current_, facts);
}

IoErr MemoryFs::open_below(Handle parent, const char* name, Handle& dir, WalkFacts& facts) {
    arrive();
    const std::string path = prefix_of(directory_handles_.at(parent)) + name;
    if (IoErr err = begin("open_below", path); err != IoErr::none) return err;
    if (directory_links.count(path) || links.count(path)) return IoErr::is_link;
    if (!directories.count(path)) return files.count(path) || pipes.count(path) ? IoErr::not_regular : IoErr::not_found;
    if (unreadable.count(path)) return IoErr::denied;
    dir = next_handle_++;
    directory_handles_[dir] = directory_id(path);
    return directory_facts(directory_handles_[dir], facts);
}

IoErr MemoryFs::list(Handle dir, EntrySink& sink) {
    arrive();
    const std::string path = directory_paths_.at(directory_handles_.at(dir));
    if (IoErr err = begin("list", path.empty() ? "." : path); err != IoErr::none) return err;
    if (unlistable.count(path)) return IoErr::denied;
    const std::string prefix = path.empty() ? path : path + "/";
    for (const std::string& name : names_in(path)) {
        const std::string full = prefix + name;
        const EntryKind kind = directories.count(full)       ? EntryKind::directory
                               : directory_links.count(full) ? EntryKind::directory_link
                                                             : EntryKind::other;
        sink.entry(name.c_str(), kind, IoErr::none);  // sorted by the name itself
    }
    return IoErr::none;
}

IoErr MemoryFs::enter(Handle dir) {
    arrive();
    const int id = directory_handles_.at(dir);
    if (IoErr err = begin("enter", directory_paths_.at(id)); err != IoErr::none) return err;
    current_ = id;
    return IoErr::none;
}

IoErr MemoryFs::close_directory(Handle dir) {
    arrive();
    const std::string path = directory_paths_.at(directory_handles_.at(dir));
    directory_handles_.erase(dir);  // gone whatever the result
    return begin("close_directory", path);
}

}  // namespace treeshift::testing
