// Who else may write to a directory, or read a file: the access list as
// the system stores it, a group's members, and a leftover's readers.
#include "update/access_list.h"

#include <gtest/gtest.h>

#include <string>

namespace treeshift {
namespace {

// Checks the access-list questions on values made in the test itself. entry() encodes one entry
// and acl() sets a header and the base entries around the named ones; parse_posix_acl() turns that
// string back into entries, which the write and read questions then take. The private-group and
// leftover tests need no encoding and pass plain structs. Each test walks a table whose note tells
// which row failed.
constexpr std::uint32_t kNoId = 0xFFFFFFFF;

// Eight bytes, low byte first whatever the host's order: tag, permissions, then id, so 4242
// (0x1092) is stored as 92 10 00 00. An entry that names no one keeps kNoId.
std::string entry(std::uint16_t tag, std::uint16_t perms, std::uint32_t id = kNoId) {
    std::string e(8, '\0');
    for (int i = 0; i < 2; ++i) e[i] = static_cast<char>(tag >> (8 * i));
    for (int i = 0; i < 2; ++i) e[2 + i] = static_cast<char>(perms >> (8 * i));
    for (int i = 0; i < 4; ++i) e[4 + i] = static_cast<char>(id >> (8 * i));
    return e;
}

// An access list with its three base entries, `named` and a mask.
std::string acl(const std::string& named, unsigned mask) {
    // The length 4 is needed, as the literal holds zero bytes and would otherwise end after its
    // first. Group and others get 5, without write, so in the table below only `named` and the
    // mask decide.
    return std::string("\x02\0\0\0", 4) + entry(0x01, 7) + named + entry(0x04, 5) + entry(0x10, mask) +
           entry(0x20, 5);
}

TEST(AccessList, WhoElseMayWrite) {
    const std::uint64_t me = 1000;
    const struct {
        std::string value;
        bool others_write;
        const char* note;
    } cases[] = {
        {acl(entry(0x02, 7, 4242), 7), true, "another user may write"},
        {acl(entry(0x02, 7, 4242), 5), false, "the mask takes the write away"},
        {acl(entry(0x02, 7, 1000), 7), false, "the acting user itself"},
        {acl(entry(0x08, 6, 50), 7), true, "a named group"},
        {acl(entry(0x02, 5, 4242), 7), false, "another user may only read"},
    };
    for (const auto& c : cases) {
        const auto entries = parse_posix_acl(c.value);
        // Stops the test before `*entries` is read from a failed parse.
        ASSERT_TRUE(entries) << c.note;
        EXPECT_EQ(acl_lets_others_write(*entries, me), c.others_write) << c.note;
    }
    EXPECT_FALSE(parse_posix_acl(std::string("\x01\0\0\0", 4))) << "another version";
    // 13 bytes are the header (4), one entry (8) and one byte of the next, so the cut falls inside
    // an entry.
    EXPECT_FALSE(parse_posix_acl(acl("", 7).substr(0, 13))) << "cut short";
    const auto readers = parse_posix_acl(acl(entry(0x02, 4, 4242) + entry(0x08, 4, 50), 7));
    ASSERT_TRUE(readers);
    EXPECT_EQ(acl_readers(*readers), (std::vector<NamedReader>{{NamedReader::Kind::user, 4242},
                                                               {NamedReader::Kind::group, 50}}));
}

TEST(AccessList, PrivateGroupHasNoOtherMember) {
    const Identity me{true, 1000, 1000, {}};
    const struct {
        std::uint64_t group;
        // An empty list counts only when the flag is true: `{true, {}}` is private, `{false, {}}`
        // is not.
        GroupMembers members;
        bool is_private;
        const char* note;
    } cases[] = {
        {1000, {true, {1000}}, true, "the user's own group, alone in it"},
        {1000, {true, {}}, true, "no member listed, primary of none other"},
        {1000, {true, {1000, 4242}}, false, "another member"},
        {1000, {false, {}}, false, "members that cannot be known"},
        {50, {true, {1000}}, false, "not the user's primary group"},
    };
    for (const auto& c : cases) EXPECT_EQ(group_is_private(c.group, me, c.members), c.is_private) << c.note;
}

TEST(AccessList, LeftoverReadableByAllWhoReadTheFile) {
    const auto facts = [](unsigned mode, std::uint64_t group, std::vector<NamedReader> named = {}) {
        FileFacts f;
        f.owner = 1000;
        f.group = group;
        f.mode = mode;
        f.named_readers = std::move(named);
        return f;
    };
    const NamedReader user{NamedReader::Kind::user, 4242};
    const struct {
        FileFacts leftover, file;
        bool ok;
        const char* note;
    } cases[] = {
        {facts(0644, 10), facts(0644, 10), true, "the same mode"},
        {facts(0600, 10), facts(0644, 10), false, "private where the file is not"},
        {facts(0640, 10), facts(0604, 10), false, "others read the file, not the leftover"},
        {facts(0640, 11), facts(0640, 10), false, "another group reads the leftover"},
        {facts(0604, 11), facts(0640, 10), true, "everyone reads the leftover"},
        {facts(0600, 10), facts(0600, 10, {user}), false, "a named reader of the file"},
        {facts(0600, 10, {user}), facts(0600, 10, {user}), true, "the same named reader"},
        {facts(0644, 10), facts(0600, 10), true, "less private than the file: its readers lose nothing"},
    };
    // The order of arguments matters: 0644 for a 0600 file passes, the reverse fails.
    for (const auto& c : cases) EXPECT_EQ(readable_by_all_who_read(c.leftover, c.file), c.ok) << c.note;
}

}  // namespace
}  // namespace treeshift
