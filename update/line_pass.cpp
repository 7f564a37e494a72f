#include "update/line_pass.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "update/xml_text.h"

namespace treeshift {

namespace {

// A required text made ready for searching: the search runs memchr for the
// text's least common byte and compares only where it stands. Most lines
// hold none of the texts; a plain search would stop at every "<" of an XML
// line, this one seldom stops at all.
class Needle {
public:
    explicit Needle(std::string_view text) : text_(text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (commonness(text[i]) <= commonness(text[rare_])) rare_ = i;
        }
    }

    std::size_t size() const { return text_.size(); }

    // Where it first stands in `text`; text.size() when nowhere.
    std::size_t find_in(std::string_view text) const {
        const std::size_t n = text_.size();
        if (text.size() < n) return text.size();
        const char* from = text.data() + rare_;
        const char* const end = text.data() + text.size() - (n - 1 - rare_);
        while (from < end) {
            const auto* hit = static_cast<const char*>(std::memchr(from, text_[rare_], end - from));
            if (hit == nullptr) break;
            if (std::memcmp(hit - rare_, text_.data(), n) == 0) return hit - rare_ - text.data();
            from = hit + 1;
        }
        return text.size();
    }

private:
    // How often a byte turns up in the project files, roughly: lower case,
    // digits, blanks and XML punctuation everywhere; capitals, "_" and "="
    // in keys and names.
    static int commonness(char c) {
        if ((c >= 'a' && c <= 'z') || std::strchr(" \t<>/\\\".:-", c) != nullptr) return 3;
        if (c >= '0' && c <= '9') return 2;
        return 1;
    }

    std::string_view text_;
    std::size_t rare_ = 0;  // the position of its least common byte
};

// A needle searched for in the rest of a block at once, not piece by piece:
// the first place it stands at or after a piece's start holds for every
// later piece before that place. A block holds a rule's texts seldom, so a
// pass costs one search of each block. The texts hold no CR and no LF, so
// the block's bytes before their reading in text mode serve as well.
class Lookahead {
public:
    explicit Lookahead(std::string_view text) : needle_(text) {}

    // Whether the needle stands whole in `piece`; `rest` and `block` as the
    // reader gives them.
    bool occurs_in(std::string_view piece, std::string_view rest, std::size_t block) {
        if (rest.empty()) return needle_.find_in(piece) < piece.size();
        if (block != block_ || next_ < piece.data()) {
            block_ = block;
            next_ = rest.data() + needle_.find_in(rest);
        }
        return next_ + needle_.size() <= piece.data() + piece.size();
    }

    // Where it stands next in `ahead`, the block's bytes not read yet, or
    // the end of `ahead`.
    const char* next_in(std::string_view ahead, std::size_t block) {
        if (block != block_ || next_ < ahead.data()) {
            block_ = block;
            next_ = ahead.data() + needle_.find_in(ahead);
        }
        return next_;
    }

private:
    Needle needle_;
    const char* next_ = nullptr;  // where it stands next, or the block's end
    std::size_t block_ = 0;
};

// A rule list made ready for searching, once per pass: a rule claims a
// piece that holds every one of its required texts, the first such rule wins.
class Matcher {
public:
    explicit Matcher(RuleList rules) {
        for (const Rule& rule : rules) {
            Entry& entry = entries_.emplace_back(Entry{&rule, {}});
            for (std::string_view text : rule.required) {
                if (!text.empty()) entry.needles.emplace_back(text);
            }
        }
    }

    // The first rule whose texts the piece holds; `key_seen` tells whether
    // it holds any rule's first text, its key.
    const Rule* first_claiming(std::string_view piece, std::string_view rest,
                               std::size_t block, bool& key_seen) {
        key_seen = false;
        for (Entry& entry : entries_) {
            bool all = true;
            for (std::size_t i = 0; i < entry.needles.size(); ++i) {
                if (!entry.needles[i].occurs_in(piece, rest, block)) {
                    all = false;
                    break;
                }
                if (i == 0) key_seen = true;
            }
            if (all) return entry.rule;
        }
        return nullptr;
    }

    // The first place in `ahead` where any rule's text stands, or its end.
    const char* next_text_in(std::string_view ahead, std::size_t block) {
        const char* first = ahead.data() + ahead.size();
        for (Entry& entry : entries_) {
            for (Lookahead& needle : entry.needles) first = std::min(first, needle.next_in(ahead, block));
        }
        return first;
    }

private:
    struct Entry {
        const Rule* rule;
        std::vector<Lookahead> needles;
    };
    std::vector<Entry> entries_;
};

// The rebuilt file's lines as the pass writes them: their numbers, and the
// path each holds behind a key. Lines are counted as an editor counts
// them: an LF, a CR LF and a lone CR each end one.
class WrittenLines {
public:
    WrittenLines(const LineRules& rules, NoteSink& notes, bool every_line)
        : rules_(rules), notes_(notes), every_line_(every_line) {}

    // The number of the line the next byte goes to.
    std::size_t number() const { return number_ + (pending_cr_ ? 1 : 0); }

    // `text` goes out next: a piece, or part of a replacement, with an LF
    // at most as its last byte. `may_hold_key` is false only for text that
    // holds no key for certain.
    void add(std::string_view text, bool may_hold_key) {
        if (pending_cr_) {
            // A CR last in the text before ends its line, unless the LF
            // of a CR LF cut between two pieces follows.
            pending_cr_ = false;
            if (text.empty() || text.front() != '\n') finish();
        }
        const bool ends = !text.empty() && text.back() == '\n';
        if (!in_long_line_ && ends && std::memchr(text.data(), '\r', text.size()) == nullptr) {
            // A whole line: by far the most common
            if (may_hold_key) check(text);
            if (every_line_) notes_.line_written(number_, text);
            ++number_;
            return;
        }
        // A line of several parts, or a piece of several lines.
        while (!text.empty()) {
            const std::size_t stop = text.find_first_of("\r\n");
            const std::size_t size = stop == std::string_view::npos ? text.size() : stop + 1;
            long_line_.append(text.substr(0, std::min(size, CHECKED_LINE_MAX - std::min(CHECKED_LINE_MAX, long_line_.size()))));
            in_long_line_ = true;
            const bool cr = stop != std::string_view::npos && text[stop] == '\r';
            text.remove_prefix(size);
            if (stop == std::string_view::npos) return;
            if (cr && text.empty()) {
                pending_cr_ = true;
                return;
            }
            finish();
        }
    }

    // A replacement: any number of LFs (a directory may hold one).
    void add_text(std::string_view text) {
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t lf = text.find('\n', at);
            const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
            add(text.substr(at, end - at), true);
            at = end;
        }
    }

    // `lines` whole lines, none of which holds a key.
    void skip(std::size_t lines) { number_ += lines; }

    bool at_line_start() const { return !in_long_line_ && !pending_cr_; }

    // The end of a line of several parts, or of the file.
    void finish() {
        pending_cr_ = false;
        if (!in_long_line_) return;
        check(long_line_);
        if (every_line_) notes_.line_written(number_, long_line_);
        long_line_.clear();
        in_long_line_ = false;
        ++number_;
    }

private:
    void check(std::string_view line) {
        if (rules_.list().value_form() == ValueForm::none) return;
        std::string_view key;
        const std::string_view value = rules_.path_value(line, &key);
        if (!value.empty()) notes_.path_in_line(number_, key, value);
    }

    const LineRules& rules_;
    NoteSink& notes_;
    bool every_line_;
    std::size_t number_ = 1;
    std::string long_line_;
    bool in_long_line_ = false;
    bool pending_cr_ = false;  // the last text ended in a CR
};

// The editor's lines of `text`, each with its end: an LF, or a CR.
std::vector<std::string_view> editor_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t stop = text.find_first_of("\r\n");
        const std::size_t size = stop == std::string_view::npos ? text.size() : stop + 1;
        lines.push_back(text.substr(0, size));
        text.remove_prefix(size);
    }
    return lines;
}

// Tells `notes` each line of the replacement that differs from the piece it
// stands for, numbered from `first`, the piece's first line.
void tell_changes(NoteSink& notes, std::size_t first, std::string_view piece, std::string_view replacement) {
    if (replacement == piece) return;
    if (std::memchr(piece.data(), '\r', piece.size()) == nullptr &&
        std::memchr(replacement.data(), '\r', replacement.size()) == nullptr) {
        notes.line_changed(first, replacement);
        return;
    }
    const std::vector<std::string_view> old_lines = editor_lines(piece), new_lines = editor_lines(replacement);
    for (std::size_t i = 0; i < new_lines.size(); ++i) {
        if (old_lines.size() != new_lines.size() || old_lines[i] != new_lines[i]) {
            notes.line_changed(first + i, new_lines[i]);
        }
    }
}

// The lines a piece holds before `at`, the lines its CRs end.
std::size_t lines_before(std::string_view piece, std::size_t at) {
    return static_cast<std::size_t>(std::count(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(at), '\r'));
}

// Whether a piece holds a lone CR with more of the line behind it: a script
// writer would write its own line in place of all of it.
bool holds_lone_cr_before_more(std::string_view piece) {
    for (std::size_t cr = piece.find('\r'); cr != std::string_view::npos; cr = piece.find('\r', cr + 1)) {
        if (cr + 1 < piece.size() && piece[cr + 1] != '\n') return true;
    }
    return false;
}

// The LFs in `text`. Counted in runs of at most 255 rounds into byte-wide
// sums, which the compiler turns into wide compares: most of a large file
// passes through here, and a plain count widens every byte to 64 bits.
std::size_t count_lfs(std::string_view text) {
    constexpr std::size_t kLanes = 16;
    constexpr std::size_t kRun = 255 * kLanes;  // a byte-wide sum holds 255
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t left = text.size(), total = 0;
    while (left >= kLanes) {
        const std::size_t run = std::min(left, kRun) / kLanes * kLanes;
        unsigned char sums[kLanes] = {};
        for (std::size_t i = 0; i < run; i += kLanes) {
            for (std::size_t lane = 0; lane < kLanes; ++lane) sums[lane] += p[i + lane] == '\n';
        }
        for (const unsigned char sum : sums) total += sum;
        p += run;
        left -= run;
    }
    for (; left > 0; --left) total += *p++ == '\n';
    return total;
}

// The lines `text`, whole lines as the file holds them, ends in: its LFs,
// and its lone CRs, which a file with CR LF ends alone pays a second look
// for.
std::size_t count_line_ends(std::string_view text) {
    std::size_t ends = count_lfs(text);
    if (std::memchr(text.data(), '\r', text.size()) == nullptr) return ends;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) ends += text[i] == '\r' && text[i + 1] != '\n';
    return ends;
}

}  // namespace

const char* const kNewLineTooLong = "the new line would be longer than 1023 bytes";
const char* const kLoneCrKept =
    "it holds a lone CR, and its rewrite would drop what follows it; \"treeshift --any-layout\" reads such lines";

NoteSink& null_notes() {
    static class : public NoteSink {
        void kept_line(std::size_t, const char*) override {}
        void path_in_line(std::size_t, std::string_view, std::string_view) override {}
    } none;
    return none;
}

// Below this many bytes ahead, lines go piece by piece: a bulk step would
// cost more than it saves.
constexpr std::size_t kBulkMin = 256;

CopyStatus rewrite_lines(ByteSource& in, ByteSink& out, const LineRules& rules, LineEnds line_ends,
                         NoteSink& notes) {
    const bool always_crlf = line_ends == LineEnds::crlf;
    const RuleList list = rules.list();
    const bool editor_cut = rules.cut() == LineCut::editor_lines;
    TextForm form = TextForm::system;
    Matcher matcher(list);
    TextReader reader(in);
    TextWriter writer(out);
    WrittenLines lines(rules, notes, editor_cut);
    std::string_view piece;
    bool first_piece = true;
    // One piece, or one line of a piece, through the rules.
    const auto one_line = [&](std::string_view line, std::string_view rest, bool crlf) {
        bool key_seen = false;
        const Rule* rule = matcher.first_claiming(line, rest, reader.block(), key_seen);
        if (rule == nullptr) {
            lines.add(line, key_seen);
            writer.put_piece(line, crlf);
            return;
        }
        LineBuffer replacement;
        const char* kept_because = nullptr;
        std::size_t kept_at = lines.number();
        if (!editor_cut && list.value_form() == ValueForm::assignment && holds_lone_cr_before_more(line)) {
            // The writers take the line to its end: all behind the CR
            // would go. It is kept whole; the note names the key's line.
            kept_because = kLoneCrKept;
            kept_at += lines_before(line, line.find(rule->required[0]));
        } else {
            kept_because = rules.write(*rule, line, form, replacement).kept_because;
            if (kept_because == nullptr && replacement.overflowed()) kept_because = kNewLineTooLong;
        }
        if (kept_because != nullptr) {
            notes.kept_line(kept_at, kept_because);
            lines.add(line, true);
            writer.put_piece(line, crlf);
        } else {
            tell_changes(notes, lines.number(), line, replacement.view());
            lines.add_text(replacement.view());
            writer.put(replacement.view(), crlf);
        }
    };
    for (;;) {
        // Whole lines before the next place any rule's text stands go out at
        // once: no rule can claim them, and they hold no key. Cut as an
        // editor cuts them, each line is told to the notes.
        if (!first_piece && lines.at_line_start() && !editor_cut) {
            const std::string_view ahead = reader.raw_ahead();
            if (ahead.size() >= kBulkMin) {
                const std::string_view span =
                    reader.take_lines_before(matcher.next_text_in(ahead, reader.block()));
                lines.skip(count_line_ends(span));
                writer.put_file_lines(span, always_crlf);
            }
        }
        if (writer.error() != IoErr::none || !reader.next_piece(piece)) break;
        // A piece ends as it ended in the file; so does its replacement,
        // whose LF is a plain one where the piece had no line end.
        const bool crlf = always_crlf || reader.ended_in_crlf();
        if (first_piece && is_xml_form(list.value_form()) && xml_declares_utf8(piece)) {
            form = TextForm::utf8;
            notes.text_in_utf8();
        }
        first_piece = false;
        // Cut as an editor cuts them, each line an editor shows is one of its own:
        // a lone CR ends it, and the pieces a CR ends go through the rules
        // one at a time, each keeping its end.
        if (editor_cut && std::memchr(piece.data(), '\r', piece.size()) != nullptr) {
            for (std::string_view line : editor_lines(piece)) {
                const bool last = line.data() + line.size() == piece.data() + piece.size();
                one_line(line, {}, last && crlf);
            }
            continue;
        }
        one_line(piece, reader.rest_of_block(), crlf);
    }
    lines.finish();
    CopyStatus status;
    status.read = reader.error();
    status.write = writer.flush();
    return status;
}

}  // namespace treeshift
