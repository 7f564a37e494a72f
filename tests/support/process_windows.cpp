#include <windows.h>

#include "support/process.h"

namespace treeshift::testing {

namespace {

// One argument as the C runtime of the child will split it back out.
std::string quote(const std::string& arg) {
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') backslashes = 2 * backslashes + 1;
        out.append(backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, '\\');
    return out + "\"";
}

std::string drain(HANDLE h) {
    std::string data;
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) data.append(buffer, n);
    ::CloseHandle(h);
    return data;
}

}  // namespace

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::filesystem::path& directory) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_read, out_write, err_read, err_write;
    if (!::CreatePipe(&out_read, &out_write, &inherit, 0) ||
        !::CreatePipe(&err_read, &err_write, &inherit, 0)) {
        return {};
    }
    ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    HANDLE null = ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, 0, nullptr);

    std::string command = quote(program);
    for (const std::string& a : args) command += " " + quote(a);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null;
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    PROCESS_INFORMATION process{};
    // The child inherits this process's current directory: handing the
    // directory to CreateProcessA instead fails under Wine for long ones.
    // In UTF-16, so that any directory can be entered.
    wchar_t previous[MAX_PATH * 4];
    const DWORD kept = ::GetCurrentDirectoryW(MAX_PATH * 4, previous);
    const BOOL entered = ::SetCurrentDirectoryW(directory.wstring().c_str());
    const BOOL started = entered && ::CreateProcessA(program.c_str(), command.data(), nullptr,
                                                     nullptr, TRUE, 0, nullptr, nullptr,
                                                     &startup, &process);
    if (kept > 0 && kept < MAX_PATH * 4) ::SetCurrentDirectoryW(previous);
    ::CloseHandle(out_write);
    ::CloseHandle(err_write);
    ::CloseHandle(null);
    ProcessResult result;
    if (!started) {
        ::CloseHandle(out_read);
        ::CloseHandle(err_read);
        return result;
    }
    // The tool's output is small: reading one pipe to its end, then the
    // other, cannot fill either.
    result.output = drain(out_read);
    result.errors = drain(err_read);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    result.status = static_cast<int>(code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return result;
}

bool can_start_processes_in_long_directories() { return false; }

}  // namespace treeshift::testing
