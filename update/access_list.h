// Who else may write to a directory, or read a file, beyond its owner and
// mode bits: the POSIX access list as Linux stores it, and a group's
// members. Pure functions of what the disk read, so that every platform
// can test them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "update/file_system.h"

namespace treeshift {

// One entry of a POSIX access list.
struct AccessEntry {
    enum class Tag { owner, user, owning_group, group, mask, other } tag = Tag::other;
    std::uint64_t id = 0;  // for user and group entries
    unsigned perms = 0;    // read 4, write 2, execute 1
};

// The entries of a "system.posix_acl_access" value (version 2, little-
// endian: a 4-byte header, then 8 bytes per entry); none when it is not one.
std::optional<std::vector<AccessEntry>> parse_posix_acl(std::string_view value);

// Whether a named user entry for another user than `acting_user`, or a
// named group entry, grants write after the list's mask.
bool acl_lets_others_write(const std::vector<AccessEntry>& entries, std::uint64_t acting_user);

// The named users and groups the list lets read, after its mask.
std::vector<NamedReader> acl_readers(const std::vector<AccessEntry>& entries);

// A group's members as far as the user database tells them.
struct GroupMembers {
    bool known = false;                 // every member could be named
    std::vector<std::uint64_t> users;   // listed members and users whose primary group it is
};

// Whether group write on a directory of group `group` lets no one but
// `acting` write: the group is the acting user's own and has no other
// member. A group whose members cannot be fully known is not private.
bool group_is_private(std::uint64_t group, const Identity& acting, const GroupMembers& members);

// Whether everyone who may read a file of `file` facts, by its mode bits,
// its group and its named readers, may read one of `other` facts too.
// `other` is known to have the file's owner.
bool readable_by_all_who_read(const FileFacts& other, const FileFacts& file);

}  // namespace treeshift
