// The real disk on POSIX systems, on plain file descriptors. Bytes go to the
// kernel as they are: the line-end translation is this tool's own.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#if defined(__linux__)
#include <linux/fs.h>  // FICLONE
#include <sys/fsuid.h>
#include <sys/xattr.h>
#endif

#if defined(__APPLE__)
#include <membership.h>
#include <sys/acl.h>
#endif

#include "update/access_list.h"
#include "update/disk_posix.h"
#include "update/file_system.h"

namespace treeshift {

namespace {

IoErr from_errno(int err) {
    switch (err) {
        case ENOENT: return IoErr::not_found;
        case EACCES: case EPERM: case EROFS: return IoErr::denied;
        case EISDIR: return IoErr::is_directory;
        case ELOOP: return IoErr::is_link;
        case EEXIST: return IoErr::name_taken;
        case ENOSPC: case EDQUOT: return IoErr::no_space;
        case EFBIG: return IoErr::too_large;
        case EMFILE: case ENFILE: return IoErr::too_many_open;
        case EWOULDBLOCK: return IoErr::busy;
        case ENOLCK: case EOPNOTSUPP: case ENOSYS: return IoErr::no_locks;
        default: return IoErr::other;
    }
}

IoErr last_error() { return from_errno(errno); }

int open_retrying(const char* name, int flags, mode_t mode = 0) {
    int fd;
    do fd = ::open(name, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Closes `fd` and hands back `err`: for the failures found after an open.
IoErr close_with(int fd, IoErr err) {
    ::close(fd);
    return err;
}

}  // namespace

bool full_sync_unsupported(int err) {
    return err == ENOTSUP || err == EINVAL || err == ENOTTY;
}

// A handle is the file descriptor itself.

Disk::~Disk() {
    if (directory_[0] >= 0) ::close(directory_[0]);  // the lock goes with its descriptor
}

IoErr Disk::open_directory(bool lock) {
    // An advisory lock on the directory itself: no file is made for it. The
    // descriptor stays open, and the lock held, while this object lives or
    // until the run of the next directory (-r) takes its own.
    if (directory_[0] >= 0) ::close(directory_[0]);  // only read from; its lock goes with it
    directory_[0] = -1;
    const int fd = open_retrying(".", O_RDONLY | O_DIRECTORY);
    if (fd < 0) return last_error();
    int r = 0;
    if (lock) {
        do r = ::flock(fd, LOCK_EX | LOCK_NB);
        while (r != 0 && errno == EINTR);
    }
    if (r != 0) {
        const IoErr err = last_error();
        // Without locks the run goes on unguarded; the descriptor still
        // serves the directory's syncs.
        if (err != IoErr::no_locks) return close_with(fd, err);
        directory_[0] = fd;
        return err;
    }
    directory_[0] = fd;
    return IoErr::none;
}

Identity Disk::runner() {
    Identity me;
    me.user = ::geteuid();
    me.group = ::getegid();
    const int n = ::getgroups(0, nullptr);
    if (n > 0) {
        std::vector<gid_t> list(static_cast<std::size_t>(n));
        const int got = ::getgroups(n, list.data());
        for (int i = 0; i < got; ++i) {
            if (list[i] != me.group) me.groups.push_back(list[i]);
        }
    }
    return me;
}

namespace {

// The identity of the directory's owner as the user database gives it;
// one it does not know acts with its uid, the directory's group and no
// other groups.
Identity owner_identity(const struct stat& dir) {
    Identity owner;
    owner.user = dir.st_uid;
    owner.group = dir.st_gid;
    const struct passwd* pw = ::getpwuid(dir.st_uid);
    if (pw == nullptr) return owner;
    owner.group = pw->pw_gid;
#if defined(__APPLE__)
    using ListEntry = int;  // macOS lists groups as int
#else
    using ListEntry = gid_t;
#endif
    int n = 16;
    std::vector<ListEntry> list;
    for (int tries = 0; tries < 8; ++tries) {
        list.assign(static_cast<std::size_t>(n), 0);
        int got = n;
        if (::getgrouplist(pw->pw_name, static_cast<ListEntry>(pw->pw_gid), list.data(), &got) >= 0) {
            list.resize(static_cast<std::size_t>(got));
            break;
        }
        n = got > n ? got : n * 2;
        list.clear();
    }
    for (const ListEntry g : list) {
        if (static_cast<gid_t>(g) != owner.group) owner.groups.push_back(static_cast<gid_t>(g));
    }
    return owner;
}

// Takes `who`'s identity for every file operation of this process, each
// call checked. On Linux the file-system identity alone, so that the
// process itself (its signals, its limits) stays as it was.
IoErr become(const Identity& who) {
    std::vector<gid_t> groups;
    for (const std::uint64_t g : who.groups) groups.push_back(static_cast<gid_t>(g));
    if (::setgroups(groups.size(), groups.data()) != 0) return last_error();
    const auto gid = static_cast<gid_t>(who.group);
    const auto uid = static_cast<uid_t>(who.user);
#if defined(__linux__)
    // setfsgid and setfsuid report no error; asking with -1 gives back
    // the identity now in force.
    ::setfsgid(gid);
    if (static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1))) != gid) return IoErr::denied;
    ::setfsuid(uid);
    if (static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) != uid) return IoErr::denied;
#else
    if (::setegid(gid) != 0 || ::seteuid(uid) != 0) return last_error();
#endif
    return IoErr::none;
}

// The members of `group`, as far as the group and user databases tell.
GroupMembers members_of(std::uint64_t group) {
    GroupMembers members;
    const struct group* gr = ::getgrgid(static_cast<gid_t>(group));
    if (gr == nullptr) return members;
    std::vector<std::string> names;
    for (char** name = gr->gr_mem; name != nullptr && *name != nullptr; ++name) names.emplace_back(*name);
    for (const std::string& name : names) {
        const struct passwd* pw = ::getpwnam(name.c_str());
        if (pw == nullptr) return members;  // a member no one can name
        members.users.push_back(pw->pw_uid);
    }
    ::setpwent();
    while (const struct passwd* pw = ::getpwent()) {
        if (pw->pw_gid == group) members.users.push_back(pw->pw_uid);
    }
    ::endpwent();
    members.known = true;
    return members;
}

#if defined(__APPLE__)
// Whether an allow entry of the directory's access list lets anyone but
// `acting_user` add, remove or write entries.
bool mac_acl_lets_others_write(int fd, std::uint64_t acting_user) {
    acl_t acl = ::acl_get_fd(fd);
    if (acl == nullptr) return false;
    bool others = false;
    acl_entry_t entry;
    for (int which = ACL_FIRST_ENTRY; !others && ::acl_get_entry(acl, which, &entry) == 0;
         which = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        acl_permset_t perms;
        if (::acl_get_tag_type(entry, &tag) != 0 || tag != ACL_EXTENDED_ALLOW) continue;
        if (::acl_get_permset(entry, &perms) != 0) continue;
        const bool writes = ::acl_get_perm_np(perms, ACL_ADD_FILE) == 1 ||
                            ::acl_get_perm_np(perms, ACL_ADD_SUBDIRECTORY) == 1 ||
                            ::acl_get_perm_np(perms, ACL_DELETE_CHILD) == 1 ||
                            ::acl_get_perm_np(perms, ACL_WRITE_DATA) == 1;
        if (!writes) continue;
        void* who = ::acl_get_qualifier(entry);
        id_t id = 0;
        int type = 0;
        const bool self = who != nullptr &&
                          ::mbr_uuid_to_id(static_cast<const unsigned char*>(who), &id, &type) == 0 &&
                          type == ID_TYPE_UID && id == acting_user;
        if (who != nullptr) ::acl_free(who);
        if (!self) others = true;
    }
    ::acl_free(acl);
    return others;
}
#endif

// The access list of the open file or directory, where it has one.
std::optional<std::vector<AccessEntry>> access_list(int fd) {
#if defined(__linux__)
    char value[4096];
    const ssize_t n = ::fgetxattr(fd, "system.posix_acl_access", value, sizeof value);
    if (n < 0) return std::nullopt;  // none, or a file system without them
    return parse_posix_acl(std::string_view(value, static_cast<std::size_t>(n)));
#else
    (void)fd;
    return std::nullopt;
#endif
}

}  // namespace

IoErr Disk::act_for_directory(Identity& acting, DirectoryFacts& directory) {
    if (directory_[0] < 0) return IoErr::other;
    struct stat st;
    if (::fstat(directory_[0], &st) != 0) return last_error();
    // Root in another user's directory reads, writes and looks up only what
    // that user could, and that user's quota pays for the writes.
    if (acting.root() && st.st_uid != acting.user) {
        const Identity owner = owner_identity(st);
        if (IoErr err = become(owner); err != IoErr::none) {
            directory.identity_error = err;
            return err;
        }
        acting = owner;
    }
    // Another user may write here: the owner is someone else, everyone may
    // write, a group may that is not the acting user's own alone, or an
    // access list lets another user or a group write.
    directory.shared = st.st_uid != acting.user || (st.st_mode & S_IWOTH) ||
                       ((st.st_mode & S_IWGRP) && !group_is_private(st.st_gid, acting, members_of(st.st_gid)));
    if (!directory.shared) {
        if (const auto entries = access_list(directory_[0])) {
            directory.shared = acl_lets_others_write(*entries, acting.user);
        }
    }
#if defined(__APPLE__)
    if (!directory.shared) directory.shared = mac_acl_lets_others_write(directory_[0], acting.user);
#endif
    return IoErr::none;
}

IoErr Disk::sync_directory() {
    if (directory_[0] < 0) return IoErr::other;
    int r;
    do r = ::fsync(directory_[0]);
    while (r != 0 && errno == EINTR);
    // Some file systems take no sync of a directory; their entries are as
    // durable as they get.
    if (r != 0 && errno == EINVAL) return IoErr::none;
    return r == 0 ? IoErr::none : last_error();
}

IoErr Disk::open_file(const char* name, Links links, Handle& handle, bool& writable) {
    // What stands at the name is looked at before any open: a device is
    // never opened, and a link where links are refused never followed.
    struct stat at_name;
    const int stat_flags = links == Links::refuse ? AT_SYMLINK_NOFOLLOW : 0;
    if (::fstatat(AT_FDCWD, name, &at_name, stat_flags) != 0) {
        // Followed, only a chain of links that never reaches a file gives
        // ELOOP.
        if (errno == ELOOP && links == Links::follow) return IoErr::link_loop;
        return last_error();
    }
    if (S_ISLNK(at_name.st_mode)) return IoErr::is_link;
    if (S_ISDIR(at_name.st_mode)) return IoErr::is_directory;
    if (!S_ISREG(at_name.st_mode)) return IoErr::not_regular;
    // O_NONBLOCK: a named pipe swapped in after the look must not hang the
    // run; O_NOCTTY: nor a terminal become the run's.
    const int nofollow = links == Links::refuse ? O_NOFOLLOW : 0;
    const int flags = O_NONBLOCK | O_NOCTTY | nofollow;
    int fd = open_retrying(name, O_RDWR | flags);
    writable = fd >= 0;
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
        fd = open_retrying(name, O_RDONLY | flags);
    }
    if (fd < 0) {
        // Opening a directory for writing gives EISDIR; a FIFO with no
        // reader gives ENXIO.
        if (errno == ENXIO) return IoErr::not_regular;
        if (errno == ELOOP && links == Links::follow) return IoErr::link_loop;
        const IoErr err = last_error();
        // A name gone after it was looked at was there: it changed.
        return err == IoErr::not_found ? IoErr::changed : err;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) return close_with(fd, last_error());
    if (S_ISDIR(st.st_mode)) return close_with(fd, IoErr::is_directory);
    if (!S_ISREG(st.st_mode)) return close_with(fd, IoErr::not_regular);
    // Another file swapped in between the look and the open.
    if (st.st_dev != at_name.st_dev || st.st_ino != at_name.st_ino) return close_with(fd, IoErr::changed);
    // Reads of a regular file do not block; the flag is cleared all the same.
    const int now = ::fcntl(fd, F_GETFL);
    if (now == -1) return close_with(fd, last_error());
    int wanted = now & ~O_NONBLOCK;
#ifdef O_NOATIME
    // Reading a file is no use of it: a dry run, or a file left as it is,
    // keeps its access time. Only its owner may ask this (EPERM otherwise).
    if (::fcntl(fd, F_SETFL, wanted | O_NOATIME) == 0) wanted |= O_NOATIME;
#endif
    if (::fcntl(fd, F_SETFL, wanted) == -1) return close_with(fd, last_error());
    handle = fd;
    return IoErr::none;
}

namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1000000000;

std::int64_t nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * kNanosecondsPerSecond + t.tv_nsec;
}

struct timespec timespec_of(std::int64_t ns) {
    struct timespec t {};
    t.tv_sec = static_cast<time_t>(ns / kNanosecondsPerSecond);
    t.tv_nsec = static_cast<long>(ns % kNanosecondsPerSecond);
    if (t.tv_nsec < 0) {  // a time before 1970
        t.tv_nsec += kNanosecondsPerSecond;
        --t.tv_sec;
    }
    return t;
}

}  // namespace

IoErr Disk::facts(Handle handle, FileFacts& facts) {
    struct stat st;
    if (::fstat(handle, &st) != 0) return last_error();
    facts.size = static_cast<std::uint64_t>(st.st_size);
    facts.allocated = static_cast<std::uint64_t>(st.st_blocks) * 512;
    facts.block = st.st_blksize > 0 ? static_cast<std::uint64_t>(st.st_blksize) : 4096;
    facts.links = static_cast<unsigned>(st.st_nlink);
    facts.owner = st.st_uid;
    facts.device = static_cast<std::uint64_t>(st.st_dev);
    facts.inode = static_cast<std::uint64_t>(st.st_ino);
#ifdef __APPLE__
    facts.times = {nanoseconds(st.st_mtimespec), nanoseconds(st.st_atimespec), true};
#else
    facts.times = {nanoseconds(st.st_mtim), nanoseconds(st.st_atim), true};
#endif
    facts.group = st.st_gid;
    facts.mode = st.st_mode & 0777;
    facts.named_readers.clear();
    if (const auto entries = access_list(handle)) facts.named_readers = acl_readers(*entries);
    return IoErr::none;
}

IoErr Disk::set_times(Handle handle, const FileTimes& times) {
    // On the descriptor: the name may name another file by now.
    const struct timespec both[2] = {timespec_of(times.accessed), timespec_of(times.modified)};
    return ::futimens(handle, both) == 0 ? IoErr::none : last_error();
}

IoErr Disk::lock_file(Handle handle) {
    int r;
    do r = ::flock(handle, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    return r == 0 ? IoErr::none : last_error();
}

IoErr Disk::create_file(const char* name, Handle like, const Identity& acting, Handle& handle) {
    struct stat original;
    if (::fstat(like, &original) != 0) return last_error();
    // O_EXCL with O_NOFOLLOW: a name someone planted, link or file, is
    // never written through. Only its maker may read it until it is given
    // its mode.
    const int fd = open_retrying(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0) return last_error();
    if (acting.root()) {
        handle = fd;  // owner and mode once the copy is whole: hand_over
        return IoErr::none;
    }
    // The acting user's own file, in the file's group where the acting user
    // is in it; else no group gets the group's rights of the file.
    mode_t mode = original.st_mode & 0777;
    bool group_given = false;
    if (acting.in_group(original.st_gid)) {
        struct stat made;
        if (::fstat(fd, &made) != 0) return close_with(fd, last_error());
        group_given = made.st_gid == original.st_gid || ::fchown(fd, static_cast<uid_t>(-1), original.st_gid) == 0;
    }
    if (!group_given) mode &= ~static_cast<mode_t>(070);
    // The original's permission bits, so that copying the backup back gives
    // the file as it was (a script stays executable); never setuid, setgid
    // or sticky. A file system that holds no such bits (FAT) refuses; the
    // copy is whole all the same.
    if (::fchmod(fd, mode) != 0 && errno != EPERM && errno != ENOTSUP) return close_with(fd, last_error());
    handle = fd;
    return IoErr::none;
}

IoErr Disk::hand_over(Handle handle, Handle like, const Identity& acting) {
    if (!acting.root()) return IoErr::none;  // given at creation
    struct stat original;
    if (::fstat(like, &original) != 0) return last_error();
    // The copy stays the file's owner's, not root's. Root's own files too:
    // in a directory whose new files take its group, the copy would go to
    // that group. Owner first, since a change of owner clears the mode's
    // special bits anyway.
    if (::fchown(handle, original.st_uid, original.st_gid) != 0) return last_error();
    if (::fchmod(handle, original.st_mode & 0777) != 0 && errno != EPERM && errno != ENOTSUP) {
        return last_error();
    }
    return sync(handle);
}

IoErr Disk::look_up(const char* name, NameKind& kind, Links links) {
    struct stat st;
    const int found = links == Links::refuse ? ::lstat(name, &st) : ::stat(name, &st);
    if (found != 0) {
        if (errno != ENOENT) return last_error();
        kind = NameKind::none;
        return IoErr::none;
    }
    kind = S_ISDIR(st.st_mode) ? NameKind::directory
           : links == Links::follow && !S_ISREG(st.st_mode) ? NameKind::special
                                                           : NameKind::other;
    return IoErr::none;
}

IoErr Disk::rename(const char* from, const char* to) {
    return ::rename(from, to) == 0 ? IoErr::none : last_error();
}

IoErr Disk::remove(const char* name) {
    return ::unlink(name) == 0 ? IoErr::none : last_error();
}

IoErr Disk::read_at(Handle handle, std::uint64_t offset, char* buffer, std::size_t capacity,
                    std::size_t& got) {
    ssize_t n;
    do n = ::pread(handle, buffer, capacity, static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    if (n < 0) return last_error();
    got = static_cast<std::size_t>(n);
    return IoErr::none;
}

IoErr Disk::write_at(Handle handle, std::uint64_t offset, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::pwrite(handle, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return last_error();
        if (n == 0) return IoErr::short_write;
        data += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return IoErr::none;
}

IoErr Disk::truncate(Handle handle, std::uint64_t size) {
    int r;
    do r = ::ftruncate(handle, static_cast<off_t>(size));
    while (r != 0 && errno == EINTR);
    return r == 0 ? IoErr::none : last_error();
}

IoErr Disk::clone(Handle from, Handle to) {
#if defined(__linux__) && defined(FICLONE)
    // Shares the blocks on a file system that can (btrfs, XFS with reflink):
    // the copy costs next to nothing. Any refusal leaves `to` empty, and the
    // caller copies.
    if (::ioctl(to, FICLONE, from) == 0) return IoErr::none;
    return IoErr::unsupported;
#else
    (void)from;
    (void)to;
    return IoErr::unsupported;
#endif
}

IoErr Disk::sync(Handle handle) {
#ifdef F_FULLFSYNC
    // macOS: fsync stops at the drive's cache; this reaches the medium,
    // where the file system supports it.
    if (::fcntl(handle, F_FULLFSYNC) == 0) return IoErr::none;
    if (!full_sync_unsupported(errno)) return last_error();
#endif
    int r;
    do r = ::fsync(handle);
    while (r != 0 && errno == EINTR);
    return r == 0 ? IoErr::none : last_error();
}

IoErr Disk::close(Handle handle) {
    // On EINTR the descriptor is gone all the same; retrying could close
    // another one.
    if (::close(handle) != 0 && errno != EINTR) return last_error();
    return IoErr::none;
}

namespace {

IoErr directory_facts(int fd, WalkFacts& facts) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return last_error();
    facts.device = static_cast<std::uint64_t>(st.st_dev);
    facts.inode = static_cast<std::uint64_t>(st.st_ino);
    facts.owner = st.st_uid;
    return IoErr::none;
}

// The directory is opened as itself: O_NOFOLLOW refuses a link put in its
// place, O_DIRECTORY anything else, O_NOCTTY a terminal.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;

}  // namespace

IoErr Disk::open_start(Handle& dir, WalkFacts& facts) {
    const int fd = open_retrying(".", O_RDONLY | O_DIRECTORY | O_NOCTTY);
    if (fd < 0) return last_error();
    if (IoErr err = directory_facts(fd, facts); err != IoErr::none) return close_with(fd, err);
    dir = fd;
    return IoErr::none;
}

IoErr Disk::open_below(Handle parent, const char* name, Handle& dir, WalkFacts& facts) {
    int fd;
    do fd = ::openat(parent, name, kDirectoryFlags);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int err = errno;
        // A link fails as ELOOP, or as ENOTDIR on systems that test the
        // kind first; a file swapped in as ENOTDIR.
        if (err == ENOTDIR) {
            struct stat st;
            if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) return IoErr::is_link;
            return IoErr::not_regular;
        }
        return from_errno(err);
    }
    if (IoErr err = directory_facts(fd, facts); err != IoErr::none) return close_with(fd, err);
    dir = fd;
    return IoErr::none;
}

IoErr Disk::list(Handle dir, EntrySink& sink) {
    // A descriptor of its own for the listing, so that its position is not
    // the kept one's, and the kept one stays open when the listing closes.
    int fd;
    do fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return last_error();
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) return close_with(fd, last_error());
    IoErr result = IoErr::none;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(listing);
        if (e == nullptr) {
            if (errno != 0) result = last_error();
            break;
        }
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        // The kind as the listing gives it; asked of the name only where
        // the file system does not say, or for what a link points at.
        unsigned char type = e->d_type;
        struct stat st;
        if (type == DT_UNKNOWN) {
            type = ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 ? DT_REG
                   : S_ISDIR(st.st_mode)                              ? DT_DIR
                   : S_ISLNK(st.st_mode)                              ? DT_LNK
                                                                      : DT_REG;
        }
        EntryKind kind = EntryKind::other;
        if (type == DT_DIR) kind = EntryKind::directory;
        if (type == DT_LNK && ::fstatat(dir, name, &st, 0) == 0 && S_ISDIR(st.st_mode)) {
            kind = EntryKind::directory_link;
        }
        sink.entry(name, kind, IoErr::none);
    }
    ::closedir(listing);
    return result;
}

IoErr Disk::enter(Handle dir) {
    return ::fchdir(dir) == 0 ? IoErr::none : last_error();
}

IoErr Disk::close_directory(Handle dir) { return close(dir); }

std::string Disk::reason(IoErr err) const { return describe(err); }

IoErr Disk::next_data(Handle handle, std::uint64_t offset, std::uint64_t& begin, std::uint64_t& end) {
    struct stat st;
    if (::fstat(handle, &st) != 0) return last_error();
    const auto size = static_cast<std::uint64_t>(st.st_size);
    begin = end = size;
    if (offset >= size) return IoErr::none;
#if defined(SEEK_DATA) && defined(SEEK_HOLE)
    const off_t data = ::lseek(handle, static_cast<off_t>(offset), SEEK_DATA);
    if (data < 0 && errno == ENXIO) return IoErr::none;  // a hole to the end
    if (data >= 0) {
        const off_t hole = ::lseek(handle, data, SEEK_HOLE);
        if (hole >= data) {
            begin = static_cast<std::uint64_t>(data);
            end = std::min(size, static_cast<std::uint64_t>(hole));
            return IoErr::none;
        }
    }
#endif
    // The file system cannot tell: all of it is data.
    begin = offset;
    return IoErr::none;
}

IoErr Disk::make_sparse(Handle) { return IoErr::none; }

namespace {

// Links followed on one look-up before it counts as naming nothing, as
// the system's own limit.
constexpr int kLinksFollowedMax = 40;

// Whether `path` names something, each link on the way followed only when
// `user` owns it: a link planted by another user names nothing.
bool exists_through_own_links(const std::string& path, std::uint64_t user) {
    std::deque<std::string> rest;
    const auto push_front_components = [&](const std::string& p) {
        std::deque<std::string> parts;
        std::size_t at = 0;
        while (at <= p.size()) {
            const std::size_t slash = std::min(p.find('/', at), p.size());
            if (slash > at) parts.emplace_back(p, at, slash - at);
            at = slash + 1;
        }
        rest.insert(rest.begin(), parts.begin(), parts.end());
    };
    std::string here = path.empty() || path[0] != '/' ? "." : "";
    push_front_components(path);
    int links = 0;
    while (!rest.empty()) {
        const std::string part = rest.front();
        rest.pop_front();
        if (part == ".") continue;
        if (part == ".." && here.empty()) continue;  // above "/" is "/"
        const std::string next = here + "/" + part;
        struct stat st;
        if (::lstat(next.c_str(), &st) != 0) return false;
        if (!S_ISLNK(st.st_mode)) {
            here = next;
            continue;
        }
        if (st.st_uid != user || ++links > kLinksFollowedMax) return false;
        std::string target(4096, '\0');
        const ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return false;
        target.resize(static_cast<std::size_t>(n));
        if (target[0] == '/') here.clear();
        push_front_components(target);
    }
    return true;
}

}  // namespace

bool Disk::exists(const char* name, bool, const Identity& acting, bool distrust_links) {
    if (distrust_links) return exists_through_own_links(name, acting.user);
    struct stat st;
    return ::stat(name, &st) == 0;
}

}  // namespace treeshift
