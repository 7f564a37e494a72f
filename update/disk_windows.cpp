// The real disk on Windows, on the system's own file handles. Bytes go to
// the system as they are: the line-end translation is this tool's own, so
// no C runtime text mode (and no Ctrl-Z end of file) comes in between.
#include <windows.h>

#include <cstdio>
#include <string>

#include "update/file_system.h"

namespace treeshift {

namespace {

// Kernel handles fit in 32 bits on 64-bit Windows too, which is what lets
// 32- and 64-bit processes share them; HandleToLong is the system's own way
// of saying so.
FileSystem::Handle to_handle(HANDLE h) { return static_cast<FileSystem::Handle>(HandleToLong(h)); }
HANDLE from_handle(FileSystem::Handle h) { return LongToHandle(h); }

IoErr from_error(DWORD err) {
    switch (err) {
        case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: return IoErr::not_found;
        case ERROR_ACCESS_DENIED: case ERROR_SHARING_VIOLATION: case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT: return IoErr::denied;
        case ERROR_DIRECTORY: return IoErr::is_directory;
        case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL: return IoErr::no_space;
        default: return IoErr::other;
    }
}

IoErr last_error() { return from_error(::GetLastError()); }

// Files are shared for reading and writing, as the C runtime's fopen shares
// them: a file an editor holds open is found and updated, not taken for
// missing.
constexpr DWORD kShareMode = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Whether a name is a directory: opening one fails with "access denied",
// which would tell the user the wrong thing.
bool is_directory(const char* name) {
    const DWORD attributes = ::GetFileAttributesA(name);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

IoErr Disk::open_read(const char* name, Handle& handle) {
    if (is_directory(name)) return IoErr::is_directory;
    const HANDLE h = ::CreateFileA(name, GENERIC_READ, kShareMode, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_error();
    handle = to_handle(h);
    return IoErr::none;
}

IoErr Disk::create_backup(const char* name, Handle, Handle& handle) {
    if (is_directory(name)) return IoErr::is_directory;
    // The name is replaced, not written through: deleting a link deletes
    // the link alone.
    if (::GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES && !::DeleteFileA(name)) {
        return last_error();
    }
    const HANDLE h = ::CreateFileA(name, GENERIC_WRITE, kShareMode, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_error();
    handle = to_handle(h);
    return IoErr::none;
}

IoErr Disk::open_write(const char* name, Handle source, Handle& handle) {
    if (is_directory(name)) return IoErr::is_directory;
    // Opened as it is, not emptied: it may turn out to be the file being
    // read (through a link), and must then be left alone.
    const HANDLE h = ::CreateFileA(name, GENERIC_WRITE, kShareMode, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_error();
    BY_HANDLE_FILE_INFORMATION mine, theirs;
    if (!::GetFileInformationByHandle(h, &mine) ||
        !::GetFileInformationByHandle(from_handle(source), &theirs)) {
        const IoErr err = last_error();
        ::CloseHandle(h);
        return err;
    }
    if (mine.dwVolumeSerialNumber == theirs.dwVolumeSerialNumber &&
        mine.nFileIndexHigh == theirs.nFileIndexHigh && mine.nFileIndexLow == theirs.nFileIndexLow) {
        ::CloseHandle(h);
        return IoErr::same_file;
    }
    if (!::SetEndOfFile(h)) {  // the position is 0: this empties it
        const IoErr err = last_error();
        ::CloseHandle(h);
        return err;
    }
    handle = to_handle(h);
    return IoErr::none;
}

IoErr Disk::read(Handle handle, char* buffer, std::size_t capacity, std::size_t& got) {
    const DWORD want = capacity > 0x40000000 ? 0x40000000 : static_cast<DWORD>(capacity);
    DWORD n = 0;
    if (!::ReadFile(from_handle(handle), buffer, want, &n, nullptr)) return last_error();
    got = n;
    return IoErr::none;
}

IoErr Disk::write(Handle handle, const char* data, std::size_t size) {
    while (size > 0) {
        const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD n = 0;
        if (!::WriteFile(from_handle(handle), data, want, &n, nullptr)) return last_error();
        if (n == 0) return IoErr::short_write;
        data += n;
        size -= n;
    }
    return IoErr::none;
}

IoErr Disk::flush(Handle) {
    return IoErr::none;  // WriteFile already handed everything to the system
}

IoErr Disk::sync(Handle handle) {
    return ::FlushFileBuffers(from_handle(handle)) ? IoErr::none : last_error();
}

IoErr Disk::close(Handle handle) {
    return ::CloseHandle(from_handle(handle)) ? IoErr::none : last_error();
}

bool Disk::exists(const char* name, bool utf8) {
    if (!utf8) return ::GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
    if (n <= 0) return false;
    std::wstring wide(n, L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, name, -1, wide.data(), n);
    return ::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

Disk::~Disk() {
    if (lock_[0] != -1) {
        ::ReleaseMutex(from_handle(lock_[0]));
        ::CloseHandle(from_handle(lock_[0]));
        ::CloseHandle(from_handle(lock_[1]));
    }
}

IoErr Disk::lock_directory() {
    // A directory handle takes no file lock, so the lock is a mutex named
    // after the directory's identity on its volume: every name and link of
    // one directory gives the same mutex, and no file is made for it. The
    // directory stays open, not to be deleted, while the lock lives, so its
    // identity cannot pass to another directory meanwhile. Both are
    // released with this object, or when the process ends, however it ends.
    const HANDLE dir = ::CreateFileA(".", FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir == INVALID_HANDLE_VALUE) return last_error();
    BY_HANDLE_FILE_INFORMATION id;
    if (!::GetFileInformationByHandle(dir, &id)) {
        const IoErr err = last_error();
        ::CloseHandle(dir);
        return err;
    }
    char name[64];
    std::snprintf(name, sizeof name, "Local\\treeshift-%08lx-%08lx%08lx",
                  static_cast<unsigned long>(id.dwVolumeSerialNumber),
                  static_cast<unsigned long>(id.nFileIndexHigh),
                  static_cast<unsigned long>(id.nFileIndexLow));
    const HANDLE mutex = ::CreateMutexA(nullptr, TRUE, name);
    const IoErr err = mutex == nullptr ? last_error()
                      : ::GetLastError() == ERROR_ALREADY_EXISTS ? IoErr::busy : IoErr::none;
    if (err != IoErr::none) {
        if (mutex != nullptr) ::CloseHandle(mutex);
        ::CloseHandle(dir);
        return err;
    }
    lock_[0] = to_handle(mutex);  // kept while this object lives
    lock_[1] = to_handle(dir);
    return IoErr::none;
}

}  // namespace treeshift
