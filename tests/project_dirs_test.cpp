#include "run/project_dirs.h"

#include <gtest/gtest.h>

#include <string>
#include "support/directory_query.h"

namespace treeshift {
namespace {

constexpr DirectoryError kTooSmall = DirectoryError::buffer_too_small;
constexpr DirectoryError kWrong = DirectoryError::wrong_structure;
constexpr DirectoryError kNone = DirectoryError::none;

struct Case {
    std::string cwd;
    const char* parent;  // expected on success
    const char* hw;
    DirectoryError error;  // expected on failure
    const char* note;
};

// A Windows-form directory of exactly `length` bytes below proj\sw\.
std::string dir_of_length(std::size_t length) {
    std::string dir = "C:\\proj\\sw\\";
    // The prefix takes 11 bytes, so a length of 259 adds 248 letters. A length below 11 would wrap
    // the unsigned subtraction.
    dir += std::string(length - dir.size(), 'a');
    return dir;
}

TEST(DeriveProjectDirs, Cases) {
    const std::string d259 = dir_of_length(259);
    const Case cases[] = {
        {"C:\\work\\proj\\sw\\app", "C:\\work\\proj\\sw\\", "C:\\work\\proj\\hw\\", kNone, "an application directory"},
        {"C:\\work\\proj\\sw", nullptr, nullptr, kWrong, "the sw directory itself"},
        {"C:\\work\\proj\\sw\\app\\obj", "C:\\work\\proj\\sw\\app\\", "C:\\work\\proj\\hw\\", kNone, "a deeper directory"},
        {"C:\\sw\\proj\\sw\\app", "C:\\sw\\proj\\sw\\", "C:\\hw\\", kNone, "the first \\sw\\ wins"},
        {"C:\\work\\proj\\SW\\app", nullptr, nullptr, kWrong, "case-sensitive"},
        {"C:\\", nullptr, nullptr, kWrong, "the drive root keeps C:\\ and fails"},
        {"\\home\\me\\proj\\sw\\app", "\\home\\me\\proj\\sw\\", "\\home\\me\\proj\\hw\\", kNone, "a POSIX directory in Windows form"},
        {"\\sw\\app", "\\sw\\", "\\hw\\", kNone, "\\sw\\ at the very start"},
        {"\\", nullptr, nullptr, kWrong, "the POSIX root"},
        {"app", nullptr, nullptr, kWrong, "no backslash: cut to the first byte"},
        {d259, "C:\\proj\\sw\\", "C:\\proj\\hw\\", kNone, "259 bytes fit"},
        {dir_of_length(260), nullptr, nullptr, kTooSmall, "260 bytes do not"},
        {dir_of_length(4000), nullptr, nullptr, kTooSmall, "far too long"},
    };
    for (const Case& c : cases) {
        const DerivedDirs d = derive_project_dirs(query_for(c.cwd));
        if (c.error != kNone) {
            // The failure rows hold null for both directories, so only the error may be compared
            // here.
            EXPECT_EQ(d.error, c.error) << c.note;
        } else {
            ASSERT_TRUE(d.ok()) << c.note << ": " << static_cast<int>(d.error);
            EXPECT_EQ(d.dirs.parent_dir, c.parent) << c.note;
            EXPECT_EQ(d.dirs.hw_dir, c.hw) << c.note;
        }
    }
}

// The query's answer `result`, with nothing else known of the directory.
CurrentDirectory answered(unsigned result) {
    CurrentDirectory cwd;
    cwd.result = result;
    return cwd;
}

// 0 is a query that failed; 261 is the size a 260-byte directory needs with its terminator.
TEST(DeriveProjectDirs, FailedOrOversizedQuery) {
    EXPECT_EQ(derive_project_dirs(answered(0)).error, kTooSmall);
    EXPECT_EQ(derive_project_dirs(answered(261)).error, kTooSmall);
    // A reported length that leaves no room for the terminator.
    CurrentDirectory full = answered(260);
    // copy adds no terminator: the text fills the buffer to its last byte, and reading it as a C
    // string would run past the end.
    dir_of_length(260).copy(full.ansi, PATH_LIMIT);
    EXPECT_EQ(derive_project_dirs(full).error, kTooSmall);
}

// The closing separator of each directory is turned as well, not dropped.
TEST(UseForwardSlashes, TurnsEveryBackslash) {
    DerivedDirs d = derive_project_dirs(query_for("C:\\work\\proj\\sw\\app"));
    ASSERT_TRUE(d.ok());
    use_forward_slashes(d.dirs);
    EXPECT_EQ(d.dirs.parent_dir, "C:/work/proj/sw/");
    EXPECT_EQ(d.dirs.hw_dir, "C:/work/proj/hw/");
}

}  // namespace
}  // namespace treeshift
