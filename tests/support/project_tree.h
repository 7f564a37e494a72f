// Helpers for tests that run the built binary in project trees on disk.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/text_model.h"

namespace treeshift::testing {

namespace fs = std::filesystem;

inline const std::string kBanner =
    "\r\ntreeshift v20140503\r\nCopyright (c) 2014 the treeshift authors\r\n"
    "https://treeshift.example.org/\r\n\r\n";
inline const std::string kNoSettings = "Info: could not found \"settings.bsp\"\r\n";
inline const std::string kNoBspScript = "Info: could not found \"create-this-bsp\"\r\n";
inline const std::string kNoAppScript = "Info: could not found \"create-this-app\"\r\n";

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

// A fresh temporary root for each test, removed afterwards.
class ProjectTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        root_ = fs::temp_directory_path() / ("treeshift-test-" + std::to_string(seed()));
        fs::create_directories(root_);
        root_ = fs::canonical(root_);  // the tool sees the real path
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    ProcessResult run_in(const fs::path& dir, const std::vector<std::string>& args = {}) {
        ProcessResult r = run_process(TREESHIFT_BINARY, args, dir.string());
        EXPECT_EQ(r.errors, "") << "nothing goes to standard error";
        return r;
    }

    // A project directory below root/proj/sw/ holding the given files.
    fs::path project_dir(const std::map<std::string, std::string>& files,
                         const std::string& name = "bsp") {
        const fs::path dir = root_ / "proj" / "sw" / name;
        fs::create_directories(dir);
        for (const auto& [file, data] : files) write_file(dir / file, data);
        return dir;
    }

    fs::path root_;
};

}  // namespace treeshift::testing
