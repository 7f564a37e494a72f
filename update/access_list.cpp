#include "update/access_list.h"

#include <algorithm>

namespace treeshift {

namespace {

constexpr std::uint32_t kAclVersion = 2;
constexpr std::size_t kAclHeader = 4;
constexpr std::size_t kAclEntry = 8;
constexpr unsigned kRead = 4;
constexpr unsigned kWrite = 2;

std::uint32_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint32_t v = 0;
    for (std::size_t i = width; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// The mask's bits, or all where the list has no mask (then it has no named
// entries either).
unsigned mask_of(const std::vector<AccessEntry>& entries) {
    for (const AccessEntry& e : entries) {
        if (e.tag == AccessEntry::Tag::mask) return e.perms;
    }
    return 7;
}

}  // namespace

std::optional<std::vector<AccessEntry>> parse_posix_acl(std::string_view value) {
    if (value.size() < kAclHeader || (value.size() - kAclHeader) % kAclEntry != 0) return std::nullopt;
    if (little_endian(value, 0, 4) != kAclVersion) return std::nullopt;
    std::vector<AccessEntry> entries;
    for (std::size_t at = kAclHeader; at < value.size(); at += kAclEntry) {
        AccessEntry e;
        switch (little_endian(value, at, 2)) {
            case 0x01: e.tag = AccessEntry::Tag::owner; break;
            case 0x02: e.tag = AccessEntry::Tag::user; break;
            case 0x04: e.tag = AccessEntry::Tag::owning_group; break;
            case 0x08: e.tag = AccessEntry::Tag::group; break;
            case 0x10: e.tag = AccessEntry::Tag::mask; break;
            case 0x20: e.tag = AccessEntry::Tag::other; break;
            default: return std::nullopt;
        }
        e.perms = little_endian(value, at + 2, 2) & 7;
        e.id = little_endian(value, at + 4, 4);
        entries.push_back(e);
    }
    return entries;
}

bool acl_lets_others_write(const std::vector<AccessEntry>& entries, std::uint64_t acting_user) {
    const unsigned mask = mask_of(entries);
    for (const AccessEntry& e : entries) {
        if (!(e.perms & mask & kWrite)) continue;
        if (e.tag == AccessEntry::Tag::group) return true;
        if (e.tag == AccessEntry::Tag::user && e.id != acting_user) return true;
    }
    return false;
}

std::vector<NamedReader> acl_readers(const std::vector<AccessEntry>& entries) {
    const unsigned mask = mask_of(entries);
    std::vector<NamedReader> readers;
    for (const AccessEntry& e : entries) {
        if (!(e.perms & mask & kRead)) continue;
        if (e.tag == AccessEntry::Tag::user) readers.push_back({NamedReader::Kind::user, e.id});
        if (e.tag == AccessEntry::Tag::group) readers.push_back({NamedReader::Kind::group, e.id});
    }
    return readers;
}

bool group_is_private(std::uint64_t group, const Identity& acting, const GroupMembers& members) {
    if (group != acting.group || !members.known) return false;
    return std::all_of(members.users.begin(), members.users.end(),
                       [&](std::uint64_t user) { return user == acting.user; });
}

bool readable_by_all_who_read(const FileFacts& other, const FileFacts& file) {
    const bool other_reads_all = other.mode & 0004;
    if (file.mode & 0004 && !other_reads_all) return false;
    // The owner is the same: the owner's read bit must carry over.
    if (file.mode & 0400 && !(other.mode & 0400)) return false;
    const auto reads_as_group = [&](std::uint64_t group) {
        if (other_reads_all) return true;
        if (other.group == group && (other.mode & 0040)) return true;
        return std::find(other.named_readers.begin(), other.named_readers.end(),
                         NamedReader{NamedReader::Kind::group, group}) != other.named_readers.end();
    };
    if (file.mode & 0040 && !reads_as_group(file.group)) return false;
    for (const NamedReader& reader : file.named_readers) {
        if (reader.kind == NamedReader::Kind::group) {
            if (!reads_as_group(reader.id)) return false;
            continue;
        }
        if (other_reads_all) continue;
        if (reader.id == other.owner && (other.mode & 0400)) continue;
        if (std::find(other.named_readers.begin(), other.named_readers.end(), reader) == other.named_readers.end()) {
            return false;
        }
    }
    return true;
}

}  // namespace treeshift
