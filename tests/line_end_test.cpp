// A line's end as an editor counts it: LF, CR LF, lone CR.
#include "common/line_end.h"

#include <gtest/gtest.h>

#include <string>

namespace treeshift {
namespace {

TEST(LineEnd, WithoutItsEnd) {
    const struct {
        const char* line;
        const char* text;
    } cases[] = {
        {"a b\n", "a b"}, {"a b\r\n", "a b"}, {"a b\r", "a b"}, {"a b", "a b"}, {"", ""},
        {"\n", ""}, {"\r\n", ""}, {"\r", ""},
        {"D:\\a\nb\\x\n", "D:\\a\nb\\x"},  // an LF inside a directory's name stays
        {"a\r\r", "a\r"},                  // one end only
        {"a\n\n", "a\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(std::string(without_line_end(c.line)), c.text) << c.line;
}

TEST(LineEnd, NextLineEnd) {
    EXPECT_EQ(next_line_end("ab\ncd\n"), 2u);
    EXPECT_EQ(next_line_end("ab\r\ncd"), 2u);
    EXPECT_EQ(next_line_end("ab\rcd\n"), 2u);
    EXPECT_EQ(next_line_end("ab\rcd\n", 3), 5u);
    EXPECT_EQ(next_line_end("abc"), 3u);
    EXPECT_EQ(next_line_end("abc", 3), 3u);
    EXPECT_EQ(next_line_end("abc", 7), 3u);
}

}  // namespace
}  // namespace treeshift
