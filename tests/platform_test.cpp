// The current-directory query of the platform layer, on the real current
// directory: Windows form, and the 260-byte buffer's limit.
#include "run/platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "common/limits.h"
#include "support/disk_files.h"

namespace treeshift {
namespace {

namespace fs = std::filesystem;
using testing::path_of_length;
using testing::remove_tree;
using testing::windows_form;

class CurrentDirectoryQuery : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        std::random_device seed;
        root_ = fs::canonical(fs::temp_directory_path()) / ("treeshift-cwd-" + std::to_string(seed()));
        fs::create_directories(root_);
    }
    void TearDown() override {
        fs::current_path(previous_);
        remove_tree(root_);
    }

    fs::path previous_;
    fs::path root_;
};

TEST_F(CurrentDirectoryQuery, AnsweredLikeTheWindowsQuery) {
    for (const std::size_t length : {std::size_t{40}, std::size_t{259}, std::size_t{260}, std::size_t{300}}) {
        const fs::path dir = path_of_length(root_, std::max(length, windows_form(root_).size() + 2));
        fs::create_directories(dir);
        const std::string expected = windows_form(dir);
        std::error_code entered;
        fs::current_path(dir, entered);
        if (entered) GTEST_SKIP() << "this system cannot enter a directory of " << length << " bytes";
        treeshift::CurrentDirectory cwd;
        query_current_directory(cwd);
        const unsigned result = cwd.result;
        if (expected.size() < PATH_LIMIT) {
            EXPECT_EQ(result, expected.size());
            EXPECT_EQ(std::string(cwd.ansi), expected);
        } else {
            // The size it would need; a failure (0) says the same to the
            // tool, and is what Wine answers.
            EXPECT_TRUE(result == expected.size() + 1 || result == 0) << result;
        }
    }
}

// The window stays open for a key only when the run is alone in its console.
TEST(KeepWindowOpen, OnlyWhenTheRunIsAloneInItsConsole) {
    EXPECT_FALSE(window_closes_with_run(0)) << "no console: output to a pipe or a file";
    EXPECT_TRUE(window_closes_with_run(1)) << "started from Explorer";
    EXPECT_FALSE(window_closes_with_run(2)) << "started from a console window's shell";
    EXPECT_FALSE(window_closes_with_run(5)) << "a pipeline in a console window";
}

}  // namespace
}  // namespace treeshift
