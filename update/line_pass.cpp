#include "update/line_pass.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace treeshift {

namespace {

// A rule list made ready for searching: a Horspool searcher for each
// required text, built once per pass. Most lines hold none of the texts,
// and the searcher tells so in a few steps where a plain search stops at
// every "<" of an XML line.
class Matcher {
public:
    explicit Matcher(RuleList rules) {
        for (const Rule& rule : rules) {
            Entry entry{&rule, {}, 0};
            for (std::string_view text : rule.required) {
                if (text.empty()) continue;
                entry.searchers.emplace_back(text.begin(), text.end());
                entry.shortest = entry.shortest == 0 ? text.size() : std::min(entry.shortest, text.size());
            }
            entries_.push_back(std::move(entry));
        }
    }

    const Rule* first_claiming(std::string_view line) const {
        for (const Entry& entry : entries_) {
            if (line.size() < entry.shortest) continue;  // cannot hold its texts
            const bool all = std::all_of(entry.searchers.begin(), entry.searchers.end(),
                                         [&](const Searcher& searcher) {
                                             return std::search(line.begin(), line.end(), searcher) != line.end();
                                         });
            if (all) return entry.rule;
        }
        return nullptr;
    }

private:
    using Searcher = std::boyer_moore_horspool_searcher<std::string_view::const_iterator>;
    struct Entry {
        const Rule* rule;
        std::vector<Searcher> searchers;
        std::size_t shortest;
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
