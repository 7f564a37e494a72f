// Files and directories on the real disk, for tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace treeshift::testing {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const fs::path& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

// Every entry of a directory: a regular file with its bytes, a directory,
// a link or anything else as "<dir>", "<link>" or "<other>".
inline std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink()) files[name] = "<link>";
        else if (entry.is_directory()) files[name] = "<dir>";
        else if (!entry.is_regular_file()) files[name] = "<other>";
        else files[name] = read_file(entry.path());
    }
    return files;
}

// Removes a tree as far as it can, and always ends: the standard library's
// remove_all has been seen to spin for ever under Wine on a directory it
// cannot remove (one held open, or one of a long path).
inline void remove_tree(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(path, ec))) {
        std::vector<fs::path> entries;
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
            entries.push_back(it->path());
        }
        for (const fs::path& entry : entries) remove_tree(entry);
    }
    fs::remove(path, ec);
}

inline std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The directory as the tool sees it: "\" separators.
inline std::string windows_form(const fs::path& path) {
    return replace_all(path.string(), "/", "\\");
}

// `base` extended with directories of "d"s (200 bytes at most each) until
// its Windows form is exactly `length` bytes; base must be at least two
// bytes shorter.
inline fs::path path_of_length(const fs::path& base, std::size_t length) {
    fs::path dir = base;
    while (windows_form(dir).size() + 1 < length) {
        const std::size_t left = length - windows_form(dir).size() - 1;
        dir /= std::string(left > 201 ? 200 : left, 'd');
    }
    return dir;
}

}  // namespace treeshift::testing
