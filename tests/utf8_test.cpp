// What counts as UTF-8, and what the POSIX disk makes of a failed full sync.
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <cerrno>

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
