// The real disk on Windows, on the system's own file handles. Bytes go to
// the system as they are: the line-end translation is this tool's own, so
// no C runtime text mode (and no Ctrl-Z end of file) comes in between.
//
// The steps' names are taken in the system's code page, by the "A" calls
// throughout, so that every call here turns a name into the same file name
// as the others do; only exists() is asked in UTF-8 as well.
#include <windows.h>
#include <winioctl.h>

#include <cstdint>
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

// ERROR_DISK_QUOTA_EXCEEDED: a user's quota is full. MinGW-w64's headers
// lack the name.
constexpr DWORD kDiskQuotaExceeded = 1295;

IoErr from_error(DWORD err) {
    switch (err) {
        case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: return IoErr::not_found;
        case ERROR_ACCESS_DENIED: case ERROR_SHARING_VIOLATION: case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT: case ERROR_PRIVILEGE_NOT_HELD: return IoErr::denied;
        case ERROR_DIRECTORY: return IoErr::is_directory;
        case ERROR_FILE_EXISTS: case ERROR_ALREADY_EXISTS: return IoErr::name_taken;
        case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL: case kDiskQuotaExceeded:
            return IoErr::no_space;
        case ERROR_FILE_TOO_LARGE: return IoErr::too_large;
        case ERROR_TOO_MANY_OPEN_FILES: return IoErr::too_many_open;
        case ERROR_FILENAME_EXCED_RANGE: return IoErr::path_too_long;
        case ERROR_NOT_SUPPORTED: case ERROR_INVALID_FUNCTION: return IoErr::unsupported;
        default: return IoErr::other;
    }
}

IoErr last_error() { return from_error(::GetLastError()); }

// Closes a handle that is given up on an error path, keeping the error that
// made it so: that one is what the caller reports.
IoErr close_with(HANDLE h, IoErr err) {
    ::CloseHandle(h);
    return err;
}

// Files are shared for reading and writing, as the C runtime's fopen shares
// them, so that a file an editor holds open is found and updated, not taken
// for missing; and for deleting, so that a file open here (the backup, read
// while the file is rebuilt) can still be renamed, as the step does.
constexpr DWORD kShareMode = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A link (symbolic link, junction) at a name is opened as itself, never
// followed; and a directory opens at all, so that the handle itself tells
// what stands at the name. Without it a directory fails as "access denied",
// which would tell the user the wrong thing, and asking the name first
// would ask a name that can change before the open.
constexpr DWORD kOpenFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT |
                             FILE_FLAG_BACKUP_SEMANTICS;

// ReadFile and WriteFile take a 32-bit count: a gibibyte at a time stays well
// inside it.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

// The byte the per-file lock takes. Windows locks are mandatory: a locked
// range refuses reads and writes through every other handle, this
// process's own included. A lock over the file's bytes would keep an
// editor or a build from reading the file while the step runs, and fail a
// second handle of this process where POSIX lets it through. So the lock
// takes one byte near 2^64, past the end of any file a volume can hold,
// which no read or write touches; two runs still exclude each other, since
// both ask for that same byte.
constexpr std::uint64_t kLockOffset = 0xFFFFFFFF00000000ull;
constexpr DWORD kLockLength = 1;

OVERLAPPED at_offset(std::uint64_t offset) {
    OVERLAPPED ov = {};
    ov.Offset = static_cast<DWORD>(offset);
    ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return ov;
}

// What an open handle is, for open_file: only a regular disk file is taken.
IoErr check_regular(HANDLE h) {
    ::SetLastError(NO_ERROR);  // FILE_TYPE_UNKNOWN is an answer or a failure
    const DWORD type = ::GetFileType(h);
    if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) return last_error();
    if (type != FILE_TYPE_DISK) return IoErr::not_regular;  // a device, a console, a pipe
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info)) return last_error();
    // Any reparse point is refused, whatever the caller allows: followed,
    // it would carry the write to a name this directory does not hold, and
    // opened as itself, what it holds need not be the file's bytes.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return IoErr::is_link;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return IoErr::is_directory;
    return IoErr::none;
}

// The attributes at a name, the name itself looked at: a link's own, not
// those of what it points at.
bool attributes_of(const char* name, DWORD& attributes) {
    attributes = ::GetFileAttributesA(name);
    return attributes != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

Disk::~Disk() {
    // Nothing to report to from here; the process's end would free both.
    if (directory_[0] != -1) {
        ::ReleaseMutex(from_handle(directory_[0]));
        ::CloseHandle(from_handle(directory_[0]));
        ::CloseHandle(from_handle(directory_[1]));
    }
}

Identity Disk::runner() {
    // Who may do what is an access list on Windows, which the steps do not
    // read: owners are not checked.
    Identity me;
    me.checked = false;
    return me;
}

IoErr Disk::act_for_directory(Identity&, DirectoryFacts& directory) {
    // Who else may write to a directory is an access list on Windows, which
    // the steps do not read: every directory is taken as the runner's own.
    directory.shared = false;
    return IoErr::none;
}

IoErr Disk::open_directory(bool lock) {
    // The directory of the run before (-r) is given up first.
    if (directory_[0] != -1) {
        ::ReleaseMutex(from_handle(directory_[0]));
        ::CloseHandle(from_handle(directory_[0]));
        ::CloseHandle(from_handle(directory_[1]));
        directory_[0] = directory_[1] = -1;
    }
    // Without the lock nothing need be held: the directory takes no sync
    // here, and the current directory of a process cannot be removed.
    if (!lock) return IoErr::none;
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
    if (!::GetFileInformationByHandle(dir, &id)) return close_with(dir, last_error());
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
        return close_with(dir, err);
    }
    directory_[0] = to_handle(mutex);  // kept while this object lives
    directory_[1] = to_handle(dir);
    return IoErr::none;
}

IoErr Disk::sync_directory() {
    // A directory handle refuses FlushFileBuffers. Each rename is made
    // durable by its own write-through instead; a creation or a removal
    // that a power loss undoes leaves what the next run puts right.
    return IoErr::none;
}

IoErr Disk::open_file(const char* name, Links, Handle& handle, bool& writable) {
    // `Links` asks nothing here: a reparse point is refused whatever it says
    // (check_regular).
    writable = true;
    HANDLE h = ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, kShareMode, nullptr, OPEN_EXISTING,
                             kOpenFlags, nullptr);
    // Refused for writing (a read-only file, one another program holds open
    // against writers): a read-only open tells whether it can be read.
    if (h == INVALID_HANDLE_VALUE &&
        (::GetLastError() == ERROR_ACCESS_DENIED || ::GetLastError() == ERROR_SHARING_VIOLATION)) {
        writable = false;
        h = ::CreateFileA(name, GENERIC_READ, kShareMode, nullptr, OPEN_EXISTING, kOpenFlags, nullptr);
    }
    if (h == INVALID_HANDLE_VALUE) return last_error();
    const IoErr err = check_regular(h);
    if (err != IoErr::none) return close_with(h, err);
    handle = to_handle(h);
    return IoErr::none;
}

IoErr Disk::facts(Handle handle, FileFacts& facts) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(from_handle(handle), &info)) return last_error();
    facts.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    facts.links = info.nNumberOfLinks;
    // A sparse file's holes take no storage; what the others take is not
    // asked, since only the holes count.
    facts.allocated = facts.size;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_SPARSE_FILE) {
        FILE_STANDARD_INFO standard;
        if (::GetFileInformationByHandleEx(from_handle(handle), FileStandardInfo, &standard, sizeof standard)) {
            facts.allocated = static_cast<std::uint64_t>(standard.AllocationSize.QuadPart);
        }
    }
    // Owners are access-list matters on Windows, which the steps do not
    // check: every file counts as the runner's.
    facts.owner = 0;
    facts.device = info.dwVolumeSerialNumber;
    facts.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    const auto units = [](const FILETIME& t) {
        return static_cast<std::int64_t>((std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime);
    };
    facts.times = {units(info.ftLastWriteTime), units(info.ftLastAccessTime), true};
    return IoErr::none;
}

IoErr Disk::set_times(Handle handle, const FileTimes& times) {
    const auto filetime = [](std::int64_t units) {
        const auto bits = static_cast<std::uint64_t>(units);
        return FILETIME{static_cast<DWORD>(bits & 0xffffffffu), static_cast<DWORD>(bits >> 32)};
    };
    // On the handle, after its last write: a later write would stamp it anew.
    const FILETIME accessed = filetime(times.accessed), modified = filetime(times.modified);
    return ::SetFileTime(from_handle(handle), nullptr, &accessed, &modified) ? IoErr::none : last_error();
}

IoErr Disk::lock_file(Handle handle) {
    OVERLAPPED ov = at_offset(kLockOffset);
    if (::LockFileEx(from_handle(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                     kLockLength, 0, &ov)) {
        return IoErr::none;  // released when the handle is closed
    }
    switch (const DWORD err = ::GetLastError()) {
        case ERROR_LOCK_VIOLATION: return IoErr::busy;
        case ERROR_NOT_SUPPORTED: case ERROR_INVALID_FUNCTION: return IoErr::no_locks;
        default: return from_error(err);
    }
}

IoErr Disk::create_file(const char* name, Handle, const Identity&, Handle& handle) {
    // CREATE_NEW fails on any name that exists, a link included, so nothing
    // is written through a name planted here. The new file takes the access
    // list the directory passes on, as every file made there does; the
    // read-only attribute is not copied, since a read-only file cannot be
    // renamed over, and a file to be rebuilt is a writable one anyway.
    const HANDLE h = ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, kShareMode, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_error();
    handle = to_handle(h);
    return IoErr::none;
}

IoErr Disk::hand_over(Handle, Handle, const Identity&) { return IoErr::none; }

IoErr Disk::look_up(const char* name, NameKind& kind, Links) {
    // A directory link (a junction, a directory symlink) counts as a
    // directory: on Windows it is a directory entry of its own, which no
    // rename can replace and only RemoveDirectory removes.
    DWORD attributes;
    if (!attributes_of(name, attributes)) {
        const IoErr err = last_error();
        if (err != IoErr::not_found) return err;
        kind = NameKind::none;
        return IoErr::none;
    }
    kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? NameKind::directory : NameKind::other;
    return IoErr::none;
}

IoErr Disk::rename(const char* from, const char* to) {
    // A file link at `to` is an entry like any other, replaced as itself.
    // Write through: this returns only once the rename is on the disk,
    // since no directory sync follows here.
    if (::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return IoErr::none;
    const DWORD err = ::GetLastError();
    DWORD attributes;
    // A directory at `to` is refused as "access denied"; say what it is.
    if (err == ERROR_ACCESS_DENIED && attributes_of(to, attributes) &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return IoErr::is_directory;
    }
    return from_error(err);
}

IoErr Disk::remove(const char* name) {
    if (::DeleteFileA(name)) return IoErr::none;
    const DWORD err = ::GetLastError();
    DWORD attributes;
    if (err != ERROR_ACCESS_DENIED || !attributes_of(name, attributes) ||
        !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return from_error(err);
    }
    // A directory link is removed as a directory, which takes the link
    // alone and leaves what it points at; a real directory stays.
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return IoErr::is_directory;
    return ::RemoveDirectoryA(name) ? IoErr::none : last_error();
}

IoErr Disk::read_at(Handle handle, std::uint64_t offset, char* buffer, std::size_t capacity,
                    std::size_t& got) {
    // On a synchronous handle the offset in the OVERLAPPED is where the read
    // starts, and the call still waits for it.
    OVERLAPPED ov = at_offset(offset);
    const DWORD want = static_cast<DWORD>(capacity > kMaxTransfer ? kMaxTransfer : capacity);
    DWORD n = 0;
    if (!::ReadFile(from_handle(handle), buffer, want, &n, &ov)) {
        if (::GetLastError() != ERROR_HANDLE_EOF) return last_error();
        n = 0;  // at or past the end: an answer, not a failure
    }
    got = n;
    return IoErr::none;
}

IoErr Disk::write_at(Handle handle, std::uint64_t offset, const char* data, std::size_t size) {
    while (size > 0) {
        OVERLAPPED ov = at_offset(offset);
        const DWORD want = static_cast<DWORD>(size > kMaxTransfer ? kMaxTransfer : size);
        DWORD n = 0;
        if (!::WriteFile(from_handle(handle), data, want, &n, &ov)) return last_error();
        if (n == 0) return IoErr::short_write;
        data += n;
        size -= n;
        offset += n;
    }
    return IoErr::none;
}

IoErr Disk::truncate(Handle handle, std::uint64_t size) {
    // The file position moves, which nothing else here uses: every read and
    // write names its own offset.
    if (size > static_cast<std::uint64_t>(INT64_MAX)) return IoErr::too_large;
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    const HANDLE h = from_handle(handle);
    if (!::SetFilePointerEx(h, end, nullptr, FILE_BEGIN) || !::SetEndOfFile(h)) return last_error();
    return IoErr::none;
}

IoErr Disk::clone(Handle, Handle) {
    // No block sharing is asked of NTFS here: the caller copies the bytes.
    return IoErr::unsupported;
}

IoErr Disk::sync(Handle handle) {
    return ::FlushFileBuffers(from_handle(handle)) ? IoErr::none : last_error();
}

IoErr Disk::close(Handle handle) {
    return ::CloseHandle(from_handle(handle)) ? IoErr::none : last_error();
}

IoErr Disk::next_data(Handle handle, std::uint64_t offset, std::uint64_t& begin, std::uint64_t& end) {
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(from_handle(handle), &size)) return last_error();
    const auto total = static_cast<std::uint64_t>(size.QuadPart);
    begin = end = total;
    if (offset >= total) return IoErr::none;
    begin = offset;
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(from_handle(handle), &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_SPARSE_FILE)) {
        return IoErr::none;  // all of it is data
    }
    // The first allocated range at or after `offset`; none: a hole to the end.
    FILE_ALLOCATED_RANGE_BUFFER query;
    query.FileOffset.QuadPart = static_cast<LONGLONG>(offset);
    query.Length.QuadPart = static_cast<LONGLONG>(total - offset);
    FILE_ALLOCATED_RANGE_BUFFER range;
    DWORD got = 0;
    if (!::DeviceIoControl(from_handle(handle), FSCTL_QUERY_ALLOCATED_RANGES, &query, sizeof query, &range,
                           sizeof range, &got, nullptr) &&
        ::GetLastError() != ERROR_MORE_DATA) {
        return IoErr::none;  // the file system cannot tell: all data
    }
    if (got < sizeof range) {
        begin = total;
        return IoErr::none;
    }
    const auto first = static_cast<std::uint64_t>(range.FileOffset.QuadPart);
    begin = first > offset ? first : offset;
    const std::uint64_t stop = first + static_cast<std::uint64_t>(range.Length.QuadPart);
    end = stop < total ? stop : total;
    return IoErr::none;
}

IoErr Disk::make_sparse(Handle handle) {
    DWORD got = 0;
    if (::DeviceIoControl(from_handle(handle), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &got, nullptr)) {
        return IoErr::none;
    }
    // A file system without sparse files: the holes are written out, as
    // any copy would write them.
    const IoErr err = last_error();
    return err == IoErr::unsupported ? IoErr::none : err;
}

bool Disk::exists(const char* name, bool utf8, const Identity&, bool) {
    if (!utf8) return ::GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
    if (n <= 0) return false;
    std::wstring wide(n, L'\0');
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide.data(), n) != n) {
        return false;
    }
    return ::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

// The walk's directories are named in UTF-16, the system's own form, and
// turned into the code page only where a run writes them.
std::wstring widen(const std::string& ansi) {
    const int n = ::MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    std::wstring wide(n > 0 ? n : 0, L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(), n);
    return wide;
}

// `wide` in the code page; `unmappable` where a character has no byte
// there (a look-alike would name another directory).
std::string narrow(const wchar_t* wide, bool& unmappable) {
    BOOL used_default = FALSE;
    const int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, nullptr, 0, nullptr, &used_default);
    std::string text(n > 0 ? n : 0, '\0');
    if (n > 0) ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, text.data(), n, nullptr, &used_default);
    if (!text.empty()) text.pop_back();  // the terminator
    unmappable = n <= 0 || used_default;
    return text;
}

// Held while the walk is in a directory: not for deleting, so that it
// cannot be renamed or removed, and its name swapped, meanwhile.
HANDLE open_walk_directory(const std::wstring& path) {
    return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

IoErr identity(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) {
    return ::GetFileInformationByHandle(h, &info) ? IoErr::none : last_error();
}

bool same_directory(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

// The walk takes the paths of the system's plain calls, without "\\?\".
constexpr std::size_t kPathLimit = MAX_PATH;

}  // namespace

// The walk's failures keep the system's code, for the system's own words.
IoErr Disk::walk_failure() {
    walk_error_ = ::GetLastError();
    return from_error(walk_error_);
}

std::string Disk::reason(IoErr err) const {
    // The tool's own words for what it refuses itself, and where the
    // system gave no code.
    if (err == IoErr::path_too_long || err == IoErr::unmappable_name || err == IoErr::replaced ||
        err == IoErr::is_link || err == IoErr::not_regular || walk_error_ == 0) {
        return describe(err);
    }
    char text[512];
    DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                               static_cast<DWORD>(walk_error_), 0, text, sizeof text, nullptr);
    // Its line end and full stop go: the reason stands inside a message.
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.' || text[n - 1] == ' ')) --n;
    return n > 0 ? std::string(text, n) : std::string(describe(err));
}

namespace {

// Which directory it is, on which volume; owners are not compared here.
WalkFacts walk_facts_of(const BY_HANDLE_FILE_INFORMATION& info) {
    WalkFacts facts;
    facts.device = info.dwVolumeSerialNumber;
    facts.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return facts;
}

}  // namespace

IoErr Disk::open_start(Handle& dir, WalkFacts& facts) {
    walk_error_ = 0;  // a failure below sets it anew
    std::wstring path(kPathLimit, L'\0');
    DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data());
    if (n >= path.size()) {
        path.resize(n);
        n = ::GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data());
    }
    if (n == 0 || n >= path.size()) return walk_failure();
    path.resize(n);
    const HANDLE h = open_walk_directory(path);
    if (h == INVALID_HANDLE_VALUE) return walk_failure();
    BY_HANDLE_FILE_INFORMATION info;
    if (IoErr err = identity(h, info); err != IoErr::none) return close_with(h, err);
    facts = walk_facts_of(info);
    dir = to_handle(h);
    paths_[dir] = path;
    return IoErr::none;
}

IoErr Disk::open_below(Handle parent, const char* name, Handle& dir, WalkFacts& facts) {
    walk_error_ = 0;  // a failure below sets it anew
    std::wstring path = paths_.at(parent);
    if (path.empty() || path.back() != L'\\') path += L'\\';
    path += widen(name);
    if (path.size() >= kPathLimit) return IoErr::path_too_long;
    const HANDLE h = open_walk_directory(path);
    if (h == INVALID_HANDLE_VALUE) return walk_failure();
    BY_HANDLE_FILE_INFORMATION info;
    if (IoErr err = identity(h, info); err != IoErr::none) return close_with(h, err);
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return close_with(h, IoErr::not_regular);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // Links and junctions name another place; other reparse points
        // (a cloud-synced folder) are the directory itself.
        FILE_ATTRIBUTE_TAG_INFO tag;
        if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) {
            return close_with(h, walk_failure());
        }
        if (IsReparseTagNameSurrogate(tag.ReparseTag)) return close_with(h, IoErr::is_link);
    }
    facts = walk_facts_of(info);
    dir = to_handle(h);
    paths_[dir] = path;
    return IoErr::none;
}

IoErr Disk::list(Handle dir, EntrySink& sink) {
    walk_error_ = 0;  // a failure below sets it anew
    std::wstring pattern = paths_.at(dir);
    if (pattern.empty() || pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW data;
    const HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                           nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) return walk_failure();
    IoErr result = IoErr::none;
    do {
        const wchar_t* name = data.cFileName;
        if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) continue;
        EntryKind kind = EntryKind::other;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // dwReserved0 holds the reparse tag of a reparse point.
            const bool surrogate = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                                   IsReparseTagNameSurrogate(data.dwReserved0);
            kind = surrogate ? EntryKind::directory_link : EntryKind::directory;
        }
        bool unmappable = false;
        const std::string ansi = narrow(name, unmappable);
        // Sorted by UTF-16 code unit, the order of the system's own names:
        // each unit as two bytes, high first, orders so bytewise.
        std::string order;
        for (const wchar_t* c = name; *c != L'\0'; ++c) {
            order += static_cast<char>((*c >> 8) & 0xFF);
            order += static_cast<char>(*c & 0xFF);
        }
        sink.entry(ansi.c_str(), kind, unmappable && kind == EntryKind::directory ? IoErr::unmappable_name : IoErr::none,
                   order);
    } while (::FindNextFileW(find, &data));
    if (::GetLastError() != ERROR_NO_MORE_FILES) result = walk_failure();
    ::FindClose(find);
    return result;
}

IoErr Disk::enter(Handle dir) {
    walk_error_ = 0;  // a failure below sets it anew
    // Entered by its name, which the files get; then checked to be the
    // directory the walk holds, not one put at its name meanwhile.
    if (!::SetCurrentDirectoryW(paths_.at(dir).c_str())) return walk_failure();
    const HANDLE here = ::CreateFileW(L".", FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (here == INVALID_HANDLE_VALUE) return walk_failure();
    BY_HANDLE_FILE_INFORMATION a, b;
    IoErr err = identity(here, a);
    if (err == IoErr::none) err = identity(from_handle(dir), b);
    ::CloseHandle(here);
    if (err != IoErr::none) return err;
    return same_directory(a, b) ? IoErr::none : IoErr::replaced;
}

IoErr Disk::close_directory(Handle dir) {
    paths_.erase(dir);
    return close(dir);
}

}  // namespace treeshift
