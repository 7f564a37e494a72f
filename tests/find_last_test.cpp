/*
 * Runs pairs of text and pattern through find_last and compares the offset returned with the one
 * expected. An expected 0 stands both for no hit and for a hit at the first byte, so a caller
 * cannot tell the two apart.
 */
#include "common/find_last.h"

#include <gtest/gtest.h>

namespace treeshift {
namespace {

struct Case {
    const char* text;
    const char* pattern;
    std::size_t expected;
    const char* note;
};

const Case kCases[] = {
    {"a\\b\\c", "\\", 3, "the last of several"},
    {"\\abc", "\\", 0, "a hit at the first byte is no hit"},
    {"\\a\\", "\\", 2, "the first byte is skipped, later hits count"},
    {"abc", "\\", 0, "no hit: the text's start"},
    {"aaaa", "aa", 2, "overlapping hits count"},
    {"x/sw//sw/", "/sw/", 5, "the last of two"},
    {"/sw/", "/sw/", 0, "only at the first byte"},
    {"ab", "abc", 0, "pattern longer than the text"},
    {"C:\\", "\\", 2, "a drive root"},
};

TEST(FindLast, Cases) {
    for (const Case& c : kCases) {
        EXPECT_EQ(find_last(c.text, c.pattern), c.expected) << c.note;
    }
}

}  // namespace
}  // namespace treeshift
