#include "update/line_pass.h"

namespace treeshift {

CopyStatus rewrite_lines(ByteSource& in, ByteSink& out, RuleList rules,
                         const ProjectDirs& dirs, NoteSink& notes) {
    TextReader reader(in);
    TextWriter writer(out);
    std::size_t line_number = 0;
    std::string_view piece;
    while (writer.error() == IoErr::none && reader.next_piece(piece)) {
        ++line_number;
        const Rule* rule = rules.first_claiming(piece);
        if (rule == nullptr) {
            writer.put(piece);
            continue;
        }
        LineBuffer replacement;
        const char* kept_because = rule->writer(piece, dirs, replacement).kept_because;
        if (kept_because == nullptr && replacement.overflowed()) {
            kept_because = "the new line would be longer than 1023 bytes";
        }
        if (kept_because != nullptr) {
            notes.kept_line(line_number, kept_because);
            writer.put(piece);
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
