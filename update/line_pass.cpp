#include "update/line_pass.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace treeshift {

namespace {

// A required text made ready for searching (Horspool): most lines hold none
// of the texts, and this tells so in a few steps of the text's length each,
// where a plain search stops at every "<" of an XML line.
class Needle {
public:
    explicit Needle(std::string_view text) : text_(text) {
        std::fill(std::begin(skip_), std::end(skip_), text.size());
        for (std::size_t i = 0; i + 1 < text.size(); ++i) {
            skip_[static_cast<unsigned char>(text[i])] = text.size() - 1 - i;
        }
    }

    bool occurs_in(std::string_view line) const {
        const std::size_t n = text_.size();
        const char last = text_[n - 1];
        for (std::size_t i = 0; i + n <= line.size();) {
            const char c = line[i + n - 1];
            if (c == last && std::memcmp(line.data() + i, text_.data(), n - 1) == 0) return true;
            i += skip_[static_cast<unsigned char>(c)];
        }
        return false;
    }

private:
    std::string_view text_;
    std::size_t skip_[256];
};

// A rule list made ready for searching, once per pass: a rule claims a
// piece that holds every one of its required texts, the first such rule wins.
class Matcher {
public:
    explicit Matcher(RuleList rules) {
        for (const Rule& rule : rules) {
            Entry entry{&rule, {}};
            for (std::string_view text : rule.required) {
                if (!text.empty()) entry.needles.emplace_back(text);
            }
            entries_.push_back(std::move(entry));
        }
    }

    const Rule* first_claiming(std::string_view line) const {
        for (const Entry& entry : entries_) {
            const bool all = std::all_of(entry.needles.begin(), entry.needles.end(),
                                         [&](const Needle& n) { return n.occurs_in(line); });
            if (all) return entry.rule;
        }
        return nullptr;
    }

private:
    struct Entry {
        const Rule* rule;
        std::vector<Needle> needles;
    };
    std::vector<Entry> entries_;
};

}  // namespace

CopyStatus rewrite_lines(ByteSource& in, ByteSink& out, RuleList rules,
                         const ProjectDirs& dirs, NoteSink& notes) {
    const Matcher matcher(rules);
    TextReader reader(in);
    TextWriter writer(out);
    std::size_t line_number = 0;
    std::string_view piece;
    while (writer.error() == IoErr::none && reader.next_piece(piece)) {
        ++line_number;
        const Rule* rule = matcher.first_claiming(piece);
        if (rule == nullptr) {
            writer.put_piece(piece);
            continue;
        }
        LineBuffer replacement;
        const char* kept_because = rule->writer(piece, dirs, replacement).kept_because;
        if (kept_because == nullptr && replacement.overflowed()) {
            kept_because = "the new line would be longer than 1023 bytes";
        }
        if (kept_because != nullptr) {
            notes.kept_line(line_number, kept_because);
            writer.put_piece(piece);
        } else {
            writer.put(replacement.view());
        }
    }
    CopyStatus status;
    status.read = reader.error();
    status.write = writer.flush();
    return status;
}

}  // namespace treeshift
