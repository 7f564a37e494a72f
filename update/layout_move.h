// The move of a project of any layout, found from the files themselves: a
// pair of roots, and what each path value becomes. Pure: the disk is asked
// only through the callback given to find_move.
//
// Paths come in three kinds, told apart by how they begin:
//   "/x"                       POSIX: "/" separates, names compare as bytes;
//                              no "\" anywhere (that is the Windows form);
//   "C:/x", "C:\x"             a drive: "/" and "\" separate, names compare
//                              without regard to ASCII case;
//   "\\server\share\x"         a share: as a drive, the server and share
//   "//server/share/x"         standing where the drive letter does; either
//                              separator, also the two at its start.
// A component is what lies between separators (a run of them counts as
// one). Anything else ("x", "C:x", "\\?\...", "\\.\...") is relative here.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace treeshift {

// How many path values find_move tries, the first ones in file order: the
// four files hold about a dozen, more come only from a file that repeats
// its settings, and each costs a disk look-up per component and ancestor.
inline constexpr std::size_t PAIR_VALUES_MAX = 32;

// How many components a value may have to be tried: the generators' paths
// run about a dozen deep, and each one more is a look-up at every ancestor.
inline constexpr std::size_t PAIR_DEPTH_MAX = 32;

// Whether a value is an absolute path of one of the three kinds.
bool is_absolute_path(std::string_view value);

// The values find_move can use, gathered as the files are read. Of each
// file's distinct absolute values only the first are kept: as many that
// may give a pair as the search can try (PAIR_VALUES_MAX of its own and as
// many that may point here already), and PAIR_VALUES_MAX others, which can
// still show that a file lies below an old place. A file of millions of
// values then costs no more memory than a few, and one file's values leave
// room for the next's.
class PairValues {
public:
    // The values added from here on are another file's.
    void next_file();
    void add(std::string value);
    std::size_t size() const { return values_.size(); }
    const std::vector<std::string>& values() const { return values_; }

private:
    std::vector<std::string> values_;
    std::size_t file_from_ = 0;
    std::size_t candidates_ = 0, others_ = 0;  // of this file's
};

// A pair of roots: the project's old place and where it is now. Both are
// absolute, the old one at least one component below its drive, share or
// "/"; otherwise the move moves and names nothing (an old root of "/" alone
// would take every path on the disk with it).
class LayoutMove {
public:
    // `pair_old_place`: the value that formed the pair, less its tail (or
    // the generated location that did); empty when there was none.
    LayoutMove(std::string old_root, std::string new_root, std::string pair_old_place = {});

    // As given: the old root as the files spell it, the new one in the
    // system's form.
    const std::string& old_root() const { return old_root_; }
    const std::string& new_root() const { return new_root_; }
    const std::string& pair_old_place() const { return pair_old_place_; }

    // The value moved: the new root followed by the rest of the value's
    // components, all of them joined with `separator` (the new root's own
    // too); a trailing separator is kept. Nothing when the value is
    // relative, outside the old root, climbs out of it ("..") or is already
    // moved: below the new root where that lies inside the old root (a copy
    // into a folder of its old place). Where the old root lies inside the
    // new one (a project moved up out of a folder), a value below it is
    // below both and is moved.
    std::optional<std::string> moved(std::string_view value, char separator) const;

    // Whether `line` still holds the old root as a path: its components,
    // one separator between them, followed by a separator, a quote, a
    // blank, "<" or the line's end (LF, CR or the end of the text), compared
    // as moved compares them. A path there that is already moved (see
    // moved) does not count. Linear in the line's length.
    bool names_old_place(std::string_view line) const;

    // Whether `value` lies outside the pair's old place (compared as moved
    // compares, "." and ".." taken as the text reads): a value below the
    // old root but there may point at what was not moved.
    bool outside_pair(std::string_view value) const;

private:
    std::string old_root_;
    std::string new_root_;
    std::string pair_old_place_;
    // The roots as names_old_place looks for them: "/" for each separator,
    // in lower case unless POSIX; empty when the move moves nothing. With
    // the old one's failure table, the line is searched in one pass.
    std::string old_key_;
    std::string new_key_;  // only where the new root lies inside the old
    std::vector<std::size_t> old_key_fail_;
    bool fold_ = false;            // the old root is a drive's or a share's
    bool new_inside_old_ = false;  // the new root is the old one or below it
};

// The move, found from where the files' path values point and what exists
// here. `values`: the path values of the four files in file order
// (settings.bsp's as decoded XML text); relative ones are passed over.
// `generated_location`: the old BspGeneratedLocation, empty when there is
// none. `current_dir`: the current directory in the system's form ("/" on
// POSIX, "\" on Windows, as `native_separator` says). `exists`: whether a
// path in that form names a file or directory.
//
// At each ancestor of the current directory, nearest first, itself
// included, each value's longest tail of two or more components that
// exists below the ancestor is looked for; the first ancestor with one
// gives the pair (the longest tail there, the first value on a tie): the
// value without its tail, and the ancestor. Nearest first, so a copy whose
// original still stands does not match the original through a far
// ancestor. A value whose old place would be the ancestor itself names the
// place it already names and forms no pair: the search goes on, and a
// value that may point here this way does not count toward
// PAIR_VALUES_MAX (it has a budget of its own, of the same size).
//
// Failing a pair, the generated location and the current directory are
// the pair; where the generated location names the current directory
// already, `earlier_generated_location` (settings.bsp's backup's, empty
// when there is none to trust) is taken instead, when it names another
// place and the move it gives would move one of `values` from index
// `other_files_from` on (the other files' values). Failing that too, where
// some value names its place here already, the move from here to here,
// which moves nothing.
//
// From the pair, the components both end in are taken off, leaving the old
// root one component beyond its drive, share or "/"; they compare without
// case where both places are Windows paths. A value through "." or ".." is
// looked for in its lexical form ("." left out, ".." taking the component
// before it off); values deeper than PAIR_DEPTH_MAX are not tried.
//
// Where no ancestor gives a tail of two components, a second pass takes a
// tail of one that names a regular file ending in ".sopcinfo", ".qpf",
// ".qsys" or ".bsp", nearest ancestor first; only then the fallback.
// Nothing when there is no pair.
std::optional<LayoutMove> find_move(const std::vector<std::string>& values,
                                    std::string_view generated_location,
                                    std::string_view current_dir, char native_separator,
                                    const std::function<bool(const std::string&)>& exists,
                                    std::string_view earlier_generated_location = {},
                                    std::size_t other_files_from = 0);

}  // namespace treeshift
