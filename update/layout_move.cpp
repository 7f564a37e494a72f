#include "update/layout_move.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "common/ascii.h"

namespace treeshift {

namespace {

enum class Kind { posix, drive, share };

// Windows paths take either separator and ignore case; a POSIX path takes
// "/" only, and a "\" there is a byte of a name.
bool is_separator(Kind kind, char c) { return c == '/' || (kind != Kind::posix && c == '\\'); }
bool folds_case(Kind kind) { return kind != Kind::posix; }

bool same_name(std::string_view a, std::string_view b, bool fold) {
    return fold ? ascii_equal_folded(a, b) : a == b;
}

// A share's server and share stand where a drive letter does: they are the
// first two parts, and no part of what lies below it.
std::size_t root_parts(Kind kind) { return kind == Kind::share ? 2 : 0; }

// An absolute path taken apart; the parts are views into `text`.
struct Path {
    std::string_view text;
    Kind kind = Kind::posix;
    char drive = 0;
    std::vector<std::string_view> parts;
    std::vector<std::size_t> ends;  // one past each part in `text`
    bool trailing_separator = false;

    // The components below the drive, share or "/".
    std::size_t depth() const { return parts.size() - root_parts(kind); }
};

std::optional<Path> parse(std::string_view text) {
    Path path;
    path.text = text;
    std::size_t at = 0;
    // A value is in the Windows form when it has a drive letter or a
    // backslash, or starts with two separators: "//server/share" is the
    // share a script writes with slashes, never a POSIX path.
    const bool two_separators =
        text.size() >= 2 && is_separator(Kind::share, text[0]) && is_separator(Kind::share, text[1]);
    if (two_separators) {
        path.kind = Kind::share;
    } else if (!text.empty() && text[0] == '/' && text.find('\\') == std::string_view::npos) {
        path.kind = Kind::posix;
    } else if (text.size() >= 3 && starts_with_drive(text) && is_separator(Kind::drive, text[2])) {
        path.kind = Kind::drive;
        path.drive = text[0];
        at = 2;
    } else {
        return std::nullopt;
    }
    while (at < text.size()) {
        if (is_separator(path.kind, text[at])) {
            ++at;
            continue;
        }
        const std::size_t begin = at;
        while (at < text.size() && !is_separator(path.kind, text[at])) ++at;
        path.parts.push_back(text.substr(begin, at - begin));
        path.ends.push_back(at);
    }
    path.trailing_separator = !path.parts.empty() && path.ends.back() < text.size();
    // "\\?\" and "\\.\" open the system's own name spaces, not a share.
    if (path.kind == Kind::share &&
        (path.parts.size() < 2 || path.parts[0] == "?" || path.parts[0] == ".")) {
        return std::nullopt;
    }
    return path;
}

bool has_dot_parts(const Path& path) {
    return std::any_of(path.parts.begin(), path.parts.end(),
                       [](std::string_view part) { return part == "." || part == ".."; });
}

std::string compose(Kind kind, char drive, const std::vector<std::string_view>& parts, char separator);

// The path with each "." left out and each ".." taking the component before
// it off, as the text reads, not the disk; joined with the path's own first
// separator. Nothing when a ".." would climb above the drive, share or "/".
std::optional<std::string> lexically_normal(const Path& path) {
    std::vector<std::string_view> parts;
    for (std::size_t i = 0; i < path.parts.size(); ++i) {
        const std::string_view part = path.parts[i];
        if (i < root_parts(path.kind)) {
            parts.push_back(part);
        } else if (part == "..") {
            if (parts.size() == root_parts(path.kind)) return std::nullopt;
            parts.pop_back();
        } else if (part != ".") {
            parts.push_back(part);
        }
    }
    const std::size_t first = path.text.find_first_of(path.kind == Kind::posix ? "/" : "/\\");
    const char separator = path.text[first];
    std::string text = compose(path.kind, path.drive, parts, separator);
    if (path.trailing_separator && text.back() != separator) text += separator;
    return text;
}

// Whether `path` is `root` or lies below it, compared as the root compares.
bool below(const Path& root, const Path& path) {
    const bool fold = folds_case(root.kind);
    if (path.kind != root.kind || path.parts.size() < root.parts.size()) return false;
    if (root.kind == Kind::drive && ascii_lower(path.drive) != ascii_lower(root.drive)) return false;
    for (std::size_t i = 0; i < root.parts.size(); ++i) {
        if (!same_name(root.parts[i], path.parts[i], fold)) return false;
    }
    return true;
}

// A path of `kind` from its parts, joined with `separator`; a root alone
// keeps its separator ("/", "C:\").
std::string compose(Kind kind, char drive, const std::vector<std::string_view>& parts,
                    char separator) {
    std::string out;
    if (kind == Kind::drive) {
        out += drive;
        out += ':';
    } else if (kind == Kind::share) {
        out += separator;
    }
    for (const std::string_view part : parts) {
        out += separator;
        out += part;
    }
    if (parts.empty()) out += separator;
    return out;
}

std::vector<std::string_view> head(const Path& path, std::size_t count) {
    return {path.parts.begin(), path.parts.begin() + static_cast<std::ptrdiff_t>(count)};
}

// What names_old_place looks for: the root with "/" separators, in lower
// case where names compare so.
std::string key_of(const Path& root) {
    std::string key = compose(root.kind, root.drive, root.parts, '/');
    if (folds_case(root.kind)) std::transform(key.begin(), key.end(), key.begin(), ascii_lower);
    return key;
}

// For each prefix of `key`, the length of its longest proper prefix that is
// also its suffix: where a search goes on after a mismatch.
std::vector<std::size_t> failure_table(const std::string& key) {
    std::vector<std::size_t> fail(key.size(), 0);
    std::size_t k = 0;
    for (std::size_t i = 1; i < key.size(); ++i) {
        while (k > 0 && key[i] != key[k]) k = fail[k - 1];
        if (key[i] == key[k]) ++k;
        fail[i] = k;
    }
    return fail;
}

}  // namespace

bool is_absolute_path(std::string_view value) { return parse(value).has_value(); }

LayoutMove::LayoutMove(std::string old_root, std::string new_root, std::string pair_old_place)
    : old_root_(std::move(old_root)), new_root_(std::move(new_root)), pair_old_place_(std::move(pair_old_place)) {
    const std::optional<Path> old_place = parse(old_root_);
    const std::optional<Path> new_place = parse(new_root_);
    if (!old_place || !new_place || old_place->depth() == 0) return;
    fold_ = folds_case(old_place->kind);
    old_key_ = key_of(*old_place);
    old_key_fail_ = failure_table(old_key_);
    new_inside_old_ = below(*old_place, *new_place);
    if (new_inside_old_) new_key_ = key_of(*new_place);
}

std::optional<std::string> LayoutMove::moved(std::string_view value, char separator) const {
    if (old_key_.empty()) return std::nullopt;
    const std::optional<Path> path = parse(value);
    const std::optional<Path> old_place = parse(old_root_);
    const std::optional<Path> new_place = parse(new_root_);
    if (!path) return std::nullopt;
    // Where the new root lies inside the old, a value below it was moved
    // already: a copy into a folder of its old place, or a second run.
    if (new_inside_old_ && below(*new_place, *path)) return std::nullopt;
    if (!below(*old_place, *path)) return std::nullopt;
    std::vector<std::string_view> parts = new_place->parts;
    std::size_t depth = 0;
    for (std::size_t i = old_place->parts.size(); i < path->parts.size(); ++i) {
        const std::string_view part = path->parts[i];
        if (part == "..") {
            if (depth == 0) return std::nullopt;  // it leaves the old root
            --depth;
        } else if (part != ".") {
            ++depth;
        }
        parts.push_back(part);
    }
    std::string out = compose(new_place->kind, new_place->drive, parts, separator);
    if (path->trailing_separator && out.back() != separator) out += separator;
    return out;
}

bool LayoutMove::outside_pair(std::string_view value) const {
    const std::optional<Path> pair = parse(pair_old_place_);
    const std::optional<Path> path = parse(value);
    if (!pair || !path) return false;
    const std::optional<std::string> normal = lexically_normal(*path);
    const std::optional<Path> plain = normal ? parse(*normal) : std::nullopt;
    return plain && !below(*pair, *plain);
}

namespace {

// Where a path ends in a line: a separator, a quote, a blank, "<", the
// line's end.
bool ends_path(std::string_view line, std::size_t at, bool backslash_separates) {
    if (at == line.size()) return true;
    const char c = line[at];
    return c == '/' || (backslash_separates && c == '\\') || c == '"' || c == '\'' || c == ' ' ||
           c == '\t' || c == '<' || c == '\r' || c == '\n';
}

// A byte of a line as the keys spell it.
char key_byte(char c, bool fold) {
    if (!fold) return c;
    return c == '\\' ? '/' : ascii_lower(c);
}

// Whether `key` stands at `at` in the line as a whole path or its start.
bool key_at(std::string_view line, std::size_t at, const std::string& key, bool fold) {
    if (line.size() - at < key.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (key_byte(line[at + i], fold) != key[i]) return false;
    }
    return ends_path(line, at + key.size(), fold);
}

}  // namespace

bool LayoutMove::names_old_place(std::string_view line) const {
    if (old_key_.empty()) return false;
    // One pass over the line, whatever the root repeats: the old root can
    // be long and a hostile line can be full of near matches.
    std::size_t matched = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = key_byte(line[i], fold_);
        while (matched > 0 && old_key_[matched] != c) matched = old_key_fail_[matched - 1];
        if (old_key_[matched] == c) ++matched;
        if (matched < old_key_.size()) continue;
        const std::size_t start = i + 1 - matched;
        if (ends_path(line, i + 1, fold_) &&
            !(new_inside_old_ && key_at(line, start, new_key_, fold_))) {
            return true;
        }
        matched = old_key_fail_[matched - 1];
    }
    return false;
}

namespace {

// The roots from a pair of places: the value's first `old_parts` parts and
// the current directory's first `new_parts`, less the components both end
// in, the old root keeping one below its drive, share or "/". The old root
// keeps the value's spelling; the new one is in the system's form.
// Components compare without case only where both places ignore it: what
// is taken off here is spelled as the value spells it once moved, and
// "PROJ" names nothing on a POSIX disk that holds "proj".
LayoutMove roots_of(const Path& value, std::size_t old_parts, const Path& here,
                    std::size_t new_parts, char native_separator) {
    const std::size_t tail = value.parts.size() - old_parts;
    const bool fold = folds_case(value.kind) && folds_case(here.kind);
    while (old_parts > root_parts(value.kind) + 1 && new_parts > root_parts(here.kind) &&
           same_name(value.parts[old_parts - 1], here.parts[new_parts - 1], fold)) {
        --old_parts;
        --new_parts;
    }
    const std::size_t pair_parts = value.parts.size() - tail;
    return LayoutMove(std::string(value.text.substr(0, value.ends[old_parts - 1])),
                      compose(here.kind, here.drive, head(here, new_parts), native_separator),
                      std::string(value.text.substr(0, value.ends[pair_parts - 1])));
}

}  // namespace

namespace {

// Whether two places are one: the same kind, drive and components, these
// compared without case only where both places ignore it.
bool same_place(const Path& a, std::size_t a_parts, const Path& b, std::size_t b_parts) {
    if (a.kind != b.kind || a_parts != b_parts) return false;
    const bool fold = folds_case(a.kind) && folds_case(b.kind);
    if (a.kind == Kind::drive && ascii_lower(a.drive) != ascii_lower(b.drive)) return false;
    for (std::size_t i = 0; i < a_parts; ++i) {
        if (!same_name(a.parts[i], b.parts[i], fold)) return false;
    }
    return true;
}

// Whether a component names a file a one-component tail may be: a design
// or project file, its suffix in any case.
bool names_design_file(std::string_view name) {
    for (const std::string_view suffix : {".sopcinfo", ".qpf", ".qsys", ".bsp"}) {
        if (name.size() > suffix.size() && same_name(name.substr(name.size() - suffix.size()), suffix, true)) {
            return true;
        }
    }
    return false;
}

// Whether `value` may already point at a place here: it shares a component
// below the drive, share or "/" with the current directory, and names
// something. Such a value takes its own budget of tries, so that a file
// rebuilt already does not crowd out the values that still need moving.
bool may_point_here(const Path& value, const Path& here, char native_separator,
                    const std::function<bool(const std::string&)>& exists) {
    const std::size_t root = root_parts(here.kind);
    if (here.parts.size() <= root || value.parts.size() <= root || !same_place(value, root + 1, here, root + 1)) {
        return false;
    }
    return exists(compose(value.kind, value.drive, value.parts, native_separator));
}

}  // namespace

namespace {

// Whether find_move would try the value at all: absolute, not too deep,
// and with at least three components as the text reads.
bool pair_candidate(const Path& path) {
    if (path.parts.size() > PAIR_DEPTH_MAX + root_parts(path.kind)) return false;
    if (!has_dot_parts(path)) return path.depth() >= 3;
    const std::optional<std::string> normal = lexically_normal(path);
    if (!normal) return false;
    const std::optional<Path> plain = parse(*normal);
    return plain && plain->depth() >= 3;
}

}  // namespace

void PairValues::next_file() {
    file_from_ = values_.size();
    candidates_ = others_ = 0;
}

void PairValues::add(std::string value) {
    // The search tries PAIR_VALUES_MAX values and as many again that may
    // point here already.
    constexpr std::size_t kCandidatesMax = 2 * PAIR_VALUES_MAX;
    // Once this file has given all it may, the rest of its values are not
    // even parsed: a file may hold millions.
    if (candidates_ == kCandidatesMax && others_ == PAIR_VALUES_MAX) return;
    const std::optional<Path> path = parse(value);
    if (!path) return;  // relative: the search passes it by
    const bool candidate = pair_candidate(*path);
    if (candidate ? candidates_ == kCandidatesMax : others_ == PAIR_VALUES_MAX) return;
    if (std::find(values_.begin() + static_cast<std::ptrdiff_t>(file_from_), values_.end(), value) != values_.end()) {
        return;
    }
    ++(candidate ? candidates_ : others_);
    values_.push_back(std::move(value));
}

namespace {

// The search of find_move, in the order its contract lists it: the values
// worth a look, a pair by a tail of two or more components, then by a
// design file, then the fallbacks.
class MoveSearch {
public:
    MoveSearch(const Path& here, char separator, const std::function<bool(const std::string&)>& exists)
        : here_(here), separator_(separator), exists_(exists) {}

    // A value through "." or ".." is looked for as the text reads: its
    // lexical form, kept here while the views into it are used.
    std::optional<Path> plain(std::string_view text) {
        std::optional<Path> path = parse(text);
        if (!path || !has_dot_parts(*path)) return path;
        std::optional<std::string> normal = lexically_normal(*path);
        if (!normal) return std::nullopt;
        normal_forms_.push_back(std::move(*normal));
        return parse(normal_forms_.back());
    }

    // The values worth a look: absolute, with a tail of two components and
    // one component before it, each distinct value once.
    void choose(const std::vector<std::string>& values) {
        std::size_t counted = 0, maybe_here = 0;
        for (const std::string& value : values) {
            if (counted == PAIR_VALUES_MAX) break;
            std::optional<Path> path = parse(value);
            if (!path || path->parts.size() > PAIR_DEPTH_MAX + root_parts(path->kind)) continue;
            path = plain(value);
            if (!path || path->depth() < 3) continue;
            const bool seen = std::any_of(tried_.begin(), tried_.end(),
                                          [&](const Path& p) { return p.text == path->text; });
            if (seen) continue;
            if (may_point_here(*path, here_, separator_, exists_)) {
                if (maybe_here == PAIR_VALUES_MAX) continue;
                ++maybe_here;
            } else {
                ++counted;
            }
            tried_.push_back(std::move(*path));
        }
        // The values that name their place here already: they are moved,
        // and a farther ancestor would only find the original of a copy
        // through them.
        here_already_.assign(tried_.size(), false);
    }

    // At each ancestor, nearest first, the longest tail of two or more
    // components of a value that exists below it.
    std::optional<LayoutMove> by_tails() {
        for (std::size_t ancestor = here_.parts.size() + 1; ancestor-- > root_parts(here_.kind);) {
            const std::vector<std::string_view> base = head(here_, ancestor);
            const Path* best = nullptr;
            std::size_t best_tail = 1;
            for (std::size_t v = 0; v < tried_.size(); ++v) {
                const Path& value = tried_[v];
                if (here_already_[v]) continue;
                // Longest first; a tail no longer than the best so far
                // cannot win, as a tie goes to the earlier value.
                for (std::size_t tail = value.depth() - 1; tail > best_tail; --tail) {
                    std::vector<std::string_view> parts = base;
                    parts.insert(parts.end(), value.parts.end() - static_cast<std::ptrdiff_t>(tail),
                                 value.parts.end());
                    if (!exists_(compose(here_.kind, here_.drive, parts, separator_))) continue;
                    // Its old place would be this very directory: the value
                    // names the place it already names, and forms no pair.
                    if (same_place(value, value.parts.size() - tail, here_, ancestor)) {
                        here_already_[v] = points_here_ = true;
                        break;
                    }
                    best = &value;
                    best_tail = tail;
                    break;
                }
            }
            if (best != nullptr) {
                return roots_of(*best, best->parts.size() - best_tail, here_, ancestor, separator_);
            }
        }
        return std::nullopt;
    }

    // No tail of two: one of one component will do, when it names a design
    // or project file (a regular file: with a separator after it, it names
    // nothing), nearest ancestor first. Top folder and BSP folder both
    // renamed leave only the design at the project's root in common.
    std::optional<LayoutMove> by_design_file() {
        for (std::size_t ancestor = here_.parts.size() + 1; ancestor-- > root_parts(here_.kind);) {
            for (std::size_t v = 0; v < tried_.size(); ++v) {
                const Path& value = tried_[v];
                if (here_already_[v] || !names_design_file(value.parts.back())) continue;
                std::vector<std::string_view> parts = head(here_, ancestor);
                parts.push_back(value.parts.back());
                const std::string there = compose(here_.kind, here_.drive, parts, separator_);
                if (!exists_(there) || exists_(there + separator_)) continue;
                if (same_place(value, value.parts.size() - 1, here_, ancestor)) {
                    here_already_[v] = points_here_ = true;
                    continue;
                }
                return roots_of(value, value.parts.size() - 1, here_, ancestor, separator_);
            }
        }
        return std::nullopt;
    }

    // Failing a pair: from where the BSP was generated (or, where that is
    // here already, where settings.bsp's backup says it was), else here to
    // here where some value names its place here.
    std::optional<LayoutMove> fallback(const std::vector<std::string>& values, std::string_view generated_location,
                                       std::string_view current_dir, std::string_view earlier_generated_location,
                                       std::size_t other_files_from) {
        const auto from_generated = [&](const Path& generated) {
            return roots_of(generated, generated.parts.size(), here_, here_.parts.size(), separator_);
        };
        const auto usable = [](const std::optional<Path>& path) { return path && path->depth() > 0; };
        const std::optional<Path> generated = plain(generated_location);
        const bool generated_here =
            usable(generated) && same_place(*generated, generated->parts.size(), here_, here_.parts.size());
        // settings.bsp rebuilt already, by a run that did not get to the
        // other files: where its backup says it was generated still gives
        // the move, when that would move a value of the other files.
        const std::optional<Path> earlier = plain(earlier_generated_location);
        if (generated_here && usable(earlier) &&
            !same_place(*earlier, earlier->parts.size(), here_, here_.parts.size())) {
            const LayoutMove move = from_generated(*earlier);
            for (std::size_t i = other_files_from; i < values.size(); ++i) {
                if (move.moved(values[i], '/')) return move;
            }
        }
        if (usable(generated)) return from_generated(*generated);
        // Every value that names a place names it here: the move from here
        // to here, which changes nothing that already points here.
        if (points_here_) {
            return LayoutMove(std::string(current_dir), compose(here_.kind, here_.drive, here_.parts, separator_));
        }
        return std::nullopt;
    }

private:
    const Path& here_;
    char separator_;
    const std::function<bool(const std::string&)>& exists_;
    std::deque<std::string> normal_forms_;  // the texts the lexical forms' views point into
    std::vector<Path> tried_;
    std::vector<bool> here_already_;
    bool points_here_ = false;
};

}  // namespace

std::optional<LayoutMove> find_move(const std::vector<std::string>& values,
                                    std::string_view generated_location,
                                    std::string_view current_dir, char native_separator,
                                    const std::function<bool(const std::string&)>& exists,
                                    std::string_view earlier_generated_location,
                                    std::size_t other_files_from) {
    const std::optional<Path> here = parse(current_dir);
    if (!here || (here->kind == Kind::posix) != (native_separator == '/')) return std::nullopt;
    MoveSearch search(*here, native_separator, exists);
    search.choose(values);
    if (std::optional<LayoutMove> move = search.by_tails()) return move;
    if (std::optional<LayoutMove> move = search.by_design_file()) return move;
    return search.fallback(values, generated_location, current_dir, earlier_generated_location, other_files_from);
}

}  // namespace treeshift
