// What counts as UTF-8, and what the POSIX disk makes of a failed full sync.
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#if !TREESHIFT_TEST_WINDOWS
#include "update/disk_posix.h"
#endif

namespace treeshift {
namespace {

TEST(Utf8, WellFormedOnly) {
    const struct {
        const char* text;
        bool utf8;
        const char* note;
    } cases[] = {
        {"/home/me/proj", true, "ASCII"},
        {"/home/j\xC3\xBCrgen", true, "two bytes"},
        {"/\xE6\x97\xA5\xE6\x9C\xAC", true, "three bytes"},
        {"/\xF0\x9F\x98\x80", true, "four bytes"},
        {"/home/j\xFCrgen", false, "Latin-1"},
        {"/\xC3", false, "cut short at the end"},
        {"/\xC3/x", false, "no continuation byte"},
        {"/\x80", false, "a stray continuation byte"},
        {"/\xC0\xAF", false, "overlong \"/\""},
        {"/\xE0\x80\xAF", false, "overlong, three bytes"},
        {"/\xED\xA0\x80", false, "a surrogate"},
        {"/\xF4\x90\x80\x80", false, "past U+10FFFF"},
        {"/\xF5\x80\x80\x80", false, "no such lead byte"},
    };
    for (const auto& c : cases) EXPECT_EQ(is_utf8(c.text), c.utf8) << c.note;
}

#if !TREESHIFT_TEST_WINDOWS
// A file system that cannot sync to the medium gets the plain sync; any
// other failure of the full sync is a failed sync.
TEST(FullSync, FallsBackOnlyWhereUnsupported) {
    for (const int err : {ENOTSUP, EINVAL, ENOTTY}) EXPECT_TRUE(full_sync_unsupported(err)) << err;
    for (const int err : {EIO, ENOSPC, EBADF, EINTR}) EXPECT_FALSE(full_sync_unsupported(err)) << err;
}
#endif

}  // namespace
}  // namespace treeshift

namespace treeshift {
namespace {

// What a message may show of a file's text: every byte as it is, but the
// controls, which become \xHH; on a terminal of 8-bit controls also those.
TEST(Utf8, ControlsShownEscaped) {
    const struct {
        std::string text;
        bool c1;
        std::string shown;
        const char* note;
    } cases[] = {
        {"C:\\old\\hw\\ \tx", true, "C:\\old\\hw\\ \tx", "a backslash and a tab stay"},
        {"a\x1b]0;t\x07" "b", true, "a\\x1B]0;t\\x07b", "an escape sequence"},
        {"a\rb\nc\x7f", false, "a\\x0Db\\x0Ac\\x7F", "CR, LF and DEL on any terminal"},
        {std::string("a\0b", 3), false, "a\\x00b", "a NUL"},
        {"caf\xc3\xa9 \xe6\x97\xa5", true, "caf\xc3\xa9 \xe6\x97\xa5", "UTF-8 text stays"},
        {"\xc2\x9b" "1A", true, "\\xC2\\x9B1A", "U+009B in UTF-8, a CSI"},
        {"\x9b" "1A", true, "\\x9B1A", "a lone 8-bit CSI"},
        {"\x9b\xe9", false, "\x9b\xe9", "code page bytes, shown as characters there"},
        {"\xe9t\xe9", true, "\xe9t\xe9", "Latin-1 bytes above 0x9F stay"},
    };
    for (const auto& c : cases) EXPECT_EQ(without_controls(c.text, c.c1), c.shown) << c.note;
}

}  // namespace
}  // namespace treeshift
