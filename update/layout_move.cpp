#include "update/layout_move.h"

#include <algorithm>
#include <utility>

namespace treeshift {

namespace {

enum class Kind { posix, drive, share };

// Windows paths take either separator and ignore case; a POSIX path takes
// "/" only, and a "\" there is a byte of a name.
bool is_separator(Kind kind, char c) { return c == '/' || (kind != Kind::posix && c == '\\'); }
bool folds_case(Kind kind) { return kind != Kind::posix; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b, bool fold) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && (!fold || lower(a[i]) != lower(b[i]))) return false;
    }
    return true;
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
    const auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!text.empty() && text[0] == '/') {
        path.kind = Kind::posix;
    } else if (text.size() >= 3 && is_letter(text[0]) && text[1] == ':' &&
               is_separator(Kind::drive, text[2])) {
        path.kind = Kind::drive;
        path.drive = text[0];
        at = 2;
    } else if (text.size() >= 2 && text[0] == '\\' && is_separator(Kind::share, text[1])) {
        path.kind = Kind::share;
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

// A value that steps through "." or ".." says little about where its tail
// lies, and its old place would end in one; it is not used for the pair.
bool has_dot_parts(const Path& path) {
    return std::any_of(path.parts.begin(), path.parts.end(),
                       [](std::string_view part) { return part == "." || part == ".."; });
}

// Whether `path` is `root` or lies below it, compared as the root compares.
bool below(const Path& root, const Path& path) {
    const bool fold = folds_case(root.kind);
    if (path.kind != root.kind || path.parts.size() < root.parts.size()) return false;
    if (root.kind == Kind::drive && lower(path.drive) != lower(root.drive)) return false;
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
    if (folds_case(root.kind)) std::transform(key.begin(), key.end(), key.begin(), lower);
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

LayoutMove::LayoutMove(std::string old_root, std::string new_root)
    : old_root_(std::move(old_root)), new_root_(std::move(new_root)) {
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
    return c == '\\' ? '/' : lower(c);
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
    const bool fold = folds_case(value.kind) && folds_case(here.kind);
    while (old_parts > root_parts(value.kind) + 1 && new_parts > root_parts(here.kind) &&
           same_name(value.parts[old_parts - 1], here.parts[new_parts - 1], fold)) {
        --old_parts;
        --new_parts;
    }
    return LayoutMove(std::string(value.text.substr(0, value.ends[old_parts - 1])),
                      compose(here.kind, here.drive, head(here, new_parts), native_separator));
}

}  // namespace

namespace {

// Whether a value is worth a look for a pair: absolute, with a tail of two
// components and one component before it.
std::optional<Path> pair_candidate(std::string_view value) {
    std::optional<Path> path = parse(value);
    if (!path || path->depth() < 3 || path->depth() > PAIR_DEPTH_MAX || has_dot_parts(*path)) {
        return std::nullopt;
    }
    return path;
}

}  // namespace

void PairValues::add(std::string value) {
    if (full() || !pair_candidate(value)) return;
    if (std::find(values_.begin(), values_.end(), value) != values_.end()) return;
    values_.push_back(std::move(value));
}

std::optional<LayoutMove> find_move(const std::vector<std::string>& values,
                                    std::string_view generated_location,
                                    std::string_view current_dir, char native_separator,
                                    const std::function<bool(const std::string&)>& exists) {
    const std::optional<Path> here = parse(current_dir);
    if (!here || (here->kind == Kind::posix) != (native_separator == '/')) return std::nullopt;

    // The values worth a look: absolute, with a tail of two components and
    // one component before it, each distinct value once.
    std::vector<Path> tried;
    for (const std::string& value : values) {
        if (tried.size() == PAIR_VALUES_MAX) break;
        std::optional<Path> path = pair_candidate(value);
        if (!path) continue;
        const bool seen = std::any_of(tried.begin(), tried.end(),
                                      [&](const Path& p) { return p.text == value; });
        if (!seen) tried.push_back(std::move(*path));
    }

    for (std::size_t ancestor = here->parts.size() + 1; ancestor-- > root_parts(here->kind);) {
        const std::vector<std::string_view> base = head(*here, ancestor);
        const Path* best = nullptr;
        std::size_t best_tail = 1;
        for (const Path& value : tried) {
            // Longest first; a tail no longer than the best so far cannot
            // win, as a tie goes to the earlier value.
            for (std::size_t tail = value.depth() - 1; tail > best_tail; --tail) {
                std::vector<std::string_view> parts = base;
                parts.insert(parts.end(), value.parts.end() - static_cast<std::ptrdiff_t>(tail),
                             value.parts.end());
                if (exists(compose(here->kind, here->drive, parts, native_separator))) {
                    best = &value;
                    best_tail = tail;
                    break;
                }
            }
        }
        if (best != nullptr) {
            return roots_of(*best, best->parts.size() - best_tail, *here, ancestor,
                            native_separator);
        }
    }

    const std::optional<Path> generated = parse(generated_location);
    if (!generated || generated->depth() == 0 || has_dot_parts(*generated)) return std::nullopt;
    return roots_of(*generated, generated->parts.size(), *here, here->parts.size(),
                    native_separator);
}

}  // namespace treeshift
