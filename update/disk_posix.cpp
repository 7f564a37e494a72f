// The real disk on POSIX systems, on plain file descriptors. Bytes go to the
// kernel as they are: the line-end translation is this tool's own.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstdio>

#if defined(__linux__)
#include <linux/fs.h>  // FICLONE
#endif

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

IoErr Disk::open_directory(bool lock, bool& shared) {
    // An advisory lock on the directory itself: no file is made for it. The
    // descriptor stays open, and the lock held, while this object lives or
    // until the run of the next directory (-r) takes its own.
    if (directory_[0] >= 0) ::close(directory_[0]);  // only read from; its lock goes with it
    directory_[0] = -1;
    const int fd = open_retrying(".", O_RDONLY | O_DIRECTORY);
    if (fd < 0) return last_error();
    struct stat st;
    if (::fstat(fd, &st) != 0) return close_with(fd, last_error());
    // Another user may write here: the owner is someone else, everyone may
    // write, or a group may that is not the runner's own (a private group
    // of one user is not shared).
    shared = st.st_uid != ::geteuid() || (st.st_mode & S_IWOTH) ||
             ((st.st_mode & S_IWGRP) && st.st_gid != ::getegid());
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
    // O_NONBLOCK: a named pipe in the file's place must not hang the run.
    const int nofollow = links == Links::refuse ? O_NOFOLLOW : 0;
    int fd = open_retrying(name, O_RDWR | O_NONBLOCK | nofollow);
    writable = fd >= 0;
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
        fd = open_retrying(name, O_RDONLY | O_NONBLOCK | nofollow);
    }
    if (fd < 0) {
        // Opening a directory for writing gives EISDIR; a FIFO with no
        // reader gives ENXIO.
        if (errno == ENXIO) return IoErr::not_regular;
        // Refused, a link at the name gives ELOOP; followed, only a chain
        // of links that never reaches a file does.
        if (errno == ELOOP && links == Links::follow) return IoErr::link_loop;
        // With no descriptor left the open fails before the name is looked
        // at: only the name itself tells a missing file from one that is
        // there and cannot be opened.
        if (errno == EMFILE || errno == ENFILE) {
            const IoErr err = last_error();
            struct stat st;
            const int found = links == Links::refuse ? ::lstat(name, &st) : ::stat(name, &st);
            return found != 0 && errno == ENOENT ? IoErr::not_found : err;
        }
        return last_error();
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) return close_with(fd, last_error());
    if (S_ISDIR(st.st_mode)) return close_with(fd, IoErr::is_directory);
    if (!S_ISREG(st.st_mode)) return close_with(fd, IoErr::not_regular);
    // Reads of a regular file do not block; the flag is cleared all the same.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        return close_with(fd, last_error());
    }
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
    facts.links = static_cast<unsigned>(st.st_nlink);
    facts.owner = st.st_uid;
    facts.owned_by_runner = st.st_uid == ::geteuid();
    facts.device = static_cast<std::uint64_t>(st.st_dev);
    facts.inode = static_cast<std::uint64_t>(st.st_ino);
#ifdef __APPLE__
    facts.times = {nanoseconds(st.st_mtimespec), nanoseconds(st.st_atimespec), true};
#else
    facts.times = {nanoseconds(st.st_mtim), nanoseconds(st.st_atim), true};
#endif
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

IoErr Disk::create_file(const char* name, Handle like, Handle& handle) {
    struct stat original;
    if (::fstat(like, &original) != 0) return last_error();
    // O_EXCL with O_NOFOLLOW: a name someone planted, link or file, is
    // never written through.
    const int fd = open_retrying(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0) return last_error();
    // The runner may hand the copy to the file's owner (root may): it stays
    // theirs, not root's. Root's own files too: in a directory whose new
    // files take its group, the copy would go to that group. Owner first,
    // since a change of owner clears the mode's special bits anyway.
    if (::geteuid() == 0 && ::fchown(fd, original.st_uid, original.st_gid) != 0) {
        return close_with(fd, last_error());
    }
    // The original's permission bits, so that copying the backup back gives
    // the file as it was (a script stays executable); never setuid, setgid
    // or sticky. A file system that holds no such bits (FAT) refuses; the
    // copy is whole all the same.
    if (::fchmod(fd, original.st_mode & 0777) != 0 && errno != EPERM && errno != ENOTSUP) {
        return close_with(fd, last_error());
    }
    handle = fd;
    return IoErr::none;
}

IoErr Disk::look_up(const char* name, NameKind& kind) {
    struct stat st;
    if (::lstat(name, &st) != 0) {
        if (errno != ENOENT) return last_error();
        kind = NameKind::none;
        return IoErr::none;
    }
    kind = S_ISDIR(st.st_mode) ? NameKind::directory : NameKind::other;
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

IoErr directory_facts(int fd, DirectoryFacts& facts) {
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

IoErr Disk::open_start(Handle& dir, DirectoryFacts& facts) {
    const int fd = open_retrying(".", O_RDONLY | O_DIRECTORY | O_NOCTTY);
    if (fd < 0) return last_error();
    if (IoErr err = directory_facts(fd, facts); err != IoErr::none) return close_with(fd, err);
    dir = fd;
    return IoErr::none;
}

IoErr Disk::open_below(Handle parent, const char* name, Handle& dir, DirectoryFacts& facts) {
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

bool Disk::exists(const char* name, bool) {
    struct stat st;
    return ::stat(name, &st) == 0;
}

}  // namespace treeshift
