// The real disk on POSIX systems, on plain file descriptors. Bytes go to the
// kernel as they are: the line-end translation is this tool's own.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "update/file_system.h"

namespace treeshift {

namespace {

IoErr from_errno(int err) {
    switch (err) {
        case ENOENT: case ENOTDIR: return IoErr::not_found;
        case EACCES: case EPERM: case EROFS: return IoErr::denied;
        case EISDIR: return IoErr::is_directory;
        case ENOSPC: case EDQUOT: return IoErr::no_space;
        case EFBIG: return IoErr::too_large;
        default: return IoErr::other;
    }
}

IoErr last_error() { return from_errno(errno); }

}  // namespace

// A handle is the file descriptor itself.

IoErr Disk::open_read(const char* name, Handle& handle) {
    // O_NONBLOCK: a named pipe in the file's place must not hang the run.
    int fd;
    do fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return last_error();
    // A directory opens for reading here but not on Windows: refuse it, so
    // that it counts as no file on every platform; likewise a device or a
    // pipe, which is no project file and may never end.
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const IoErr err = last_error();
        ::close(fd);
        return err;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return S_ISDIR(st.st_mode) ? IoErr::is_directory : IoErr::other;
    }
    // Reads of a regular file do not block; the flag is cleared all the same.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    handle = fd;
    return IoErr::none;
}

IoErr Disk::create_backup(const char* name, Handle source, Handle& handle) {
    struct stat original;
    if (::fstat(source, &original) != 0) return last_error();
    // The name is replaced, not written through: a link planted there must
    // not carry the copy onto another file, nor a pipe hang the run.
    struct stat old;
    if (::lstat(name, &old) == 0) {
        if (S_ISDIR(old.st_mode)) return IoErr::is_directory;
        if (::unlink(name) != 0) return last_error();
    } else if (errno != ENOENT) {
        return last_error();
    }
    int fd;
    do fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return last_error();
    // The original's bits, unmasked, so that copying the backup back gives
    // the file as it was (a script stays executable). A file system that
    // holds no such bits (FAT) refuses; the copy is whole all the same.
    if (::fchmod(fd, original.st_mode & 07777) != 0 && errno != EPERM && errno != ENOTSUP) {
        const IoErr err = last_error();
        ::close(fd);
        return err;
    }
    handle = fd;
    return IoErr::none;
}

IoErr Disk::open_write(const char* name, Handle source, Handle& handle) {
    // Opened without O_TRUNC: the file may turn out to be the one being read
    // (through a link), and must then be left as it is.
    int fd;
    do fd = ::open(name, O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return last_error();
    struct stat mine, theirs;
    if (::fstat(fd, &mine) != 0 || ::fstat(source, &theirs) != 0) {
        const IoErr err = last_error();
        ::close(fd);
        return err;
    }
    if (mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino) {
        ::close(fd);
        return IoErr::same_file;
    }
    // The file was a regular file when it was read; anything else in its
    // place now is no project file.
    if (!S_ISREG(mine.st_mode)) {
        ::close(fd);
        return S_ISDIR(mine.st_mode) ? IoErr::is_directory : IoErr::other;
    }
    if (::ftruncate(fd, 0) != 0) {
        const IoErr err = last_error();
        ::close(fd);
        return err;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    handle = fd;
    return IoErr::none;
}

IoErr Disk::read(Handle handle, char* buffer, std::size_t capacity, std::size_t& got) {
    ssize_t n;
    do n = ::read(handle, buffer, capacity);
    while (n < 0 && errno == EINTR);
    if (n < 0) return last_error();
    got = static_cast<std::size_t>(n);
    return IoErr::none;
}

IoErr Disk::write(Handle handle, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(handle, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return last_error();
        if (n == 0) return IoErr::short_write;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return IoErr::none;
}

IoErr Disk::flush(Handle) {
    return IoErr::none;  // write() already handed everything to the kernel
}

IoErr Disk::sync(Handle handle) {
#ifdef F_FULLFSYNC
    // macOS: fsync stops at the drive's cache; this reaches the medium,
    // where the file system supports it.
    if (::fcntl(handle, F_FULLFSYNC) == 0) return IoErr::none;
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

bool Disk::exists(const char* name, bool) {
    struct stat st;
    return ::stat(name, &st) == 0;
}

Disk::~Disk() {
    if (lock_[0] >= 0) ::close(lock_[0]);  // the lock goes with its descriptor
}

IoErr Disk::lock_directory() {
    // An advisory lock on the directory itself: no file is made for it. The
    // descriptor stays open, and the lock held, while this object lives.
    int fd;
    do fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return last_error();
    int r;
    do r = ::flock(fd, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    if (r == 0) {
        lock_[0] = fd;
        return IoErr::none;
    }
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return IoErr::busy;
    if (err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS) return IoErr::no_locks;
    return from_errno(err);
}

}  // namespace treeshift
