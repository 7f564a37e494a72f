// Helpers for tests that run the built binary in project trees on disk.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/disk_files.h"
#include "support/expected_output.h"
#include "support/process.h"
#include "support/text_model.h"

namespace treeshift::testing {

// What the built tool leaves of a file it copies as its backup, or of a
// line it does not change: Windows text mode, or the bytes as they are.
inline std::string native_copy(std::string_view raw) {
    return kWindowsBuild ? as_written(raw) : std::string(raw);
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
        remove_tree(root_);
    }

    ProcessResult run_in(const fs::path& dir, const std::vector<std::string>& args = {}) {
        ProcessResult r = run_process(TREESHIFT_BINARY, args, dir);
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
