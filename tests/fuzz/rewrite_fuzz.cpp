// libFuzzer target for the rewrite pass: random bytes and random directory
// strings through each rule list.
//
// Input: [list][prefix length][prefix bytes][file bytes]. The list byte
// picks settings_rules, bsp_script_rules, app_script_rules, makefile_rules
// or an empty list; the prefix becomes the start of both directories. The
// first four also pick the lists of --any-layout, with a move from the prefix.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/project_dirs.h"
#include "support/directory_query.h"
#include "support/string_io.h"
#include "support/text_model.h"
#include "update/layout_rules.h"
#include "update/line_pass.h"
#include "update/rules.h"
#include "update/text_io.h"

namespace {

using namespace treeshift;
using namespace treeshift::testing;

void require(bool ok) {
    if (!ok) std::abort();
}

std::string rewrite(std::string_view input, RuleList rules, const ProjectDirs& dirs,
                    std::size_t chunk, LineEnds line_ends = LineEnds::crlf,
                    const LayoutPlaces* layout = nullptr) {
    StringSource source(input, chunk);
    StringSink sink;
    NoteList notes;
    const DirectoryRules fixed(rules, dirs);
    const LayoutRules moved(rules, layout);
    const LineRules& mode = layout != nullptr ? static_cast<const LineRules&>(moved) : fixed;
    const CopyStatus status = rewrite_lines(source, sink, mode, line_ends, notes);
    require(status.read == IoErr::none && status.write == IoErr::none);
    return sink.data;
}

// The directory prefix, in characters a path may hold, an "=" excepted: no
// directory can then hold a rule's key.
std::string prefix_from(std::string_view bytes) {
    static const char kAlphabet[] = "abcXYZ019 ._-&<>\\/:;'\"";
    std::string prefix;
    for (unsigned char c : bytes) prefix += kAlphabet[c % (sizeof kAlphabet - 1)];
    return prefix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const unsigned list = data[0] % 5;
    const std::size_t prefix_size = std::min<std::size_t>(data[1], size - 2) % 200;
    const std::string prefix = prefix_from({reinterpret_cast<const char*>(data) + 2, prefix_size});
    const std::string_view input(reinterpret_cast<const char*>(data) + 2 + prefix_size,
                                 size - 2 - prefix_size);
    const std::size_t chunk = 1 + data[1] % 7 * 97;

    const DerivedDirs derived = derive_project_dirs(query_for("C:\\" + prefix + "\\sw\\dir"));
    if (!derived.ok()) return 0;  // a prefix too long, or one with "\sw\" already
    ProjectDirs dirs = derived.dirs;
    const RuleList lists[] = {settings_rules(), bsp_script_rules(), app_script_rules(),
                              makefile_rules(), RuleList()};
    if (list != 0) use_forward_slashes(dirs);
    const RuleList rules = lists[list];

    // Pieces: at most LINE_TEXT_MAX bytes each, and together exactly the
    // input as text-mode reading gives it: no byte dropped but a CR before
    // an LF.
    const std::string text = model_read(input);
    {
        StringSource source(input, chunk);
        TextReader reader(source);
        std::string joined;
        std::string_view piece;
        while (reader.next_piece(piece)) {
            require(!piece.empty() && piece.size() <= LINE_TEXT_MAX);
            require(piece.size() == LINE_TEXT_MAX || piece.back() == '\n' ||
                    joined.size() + piece.size() == text.size());
            joined += piece;
        }
        require(joined == text);
    }

    const std::string output = rewrite(input, rules, dirs, chunk);
    if (rules.size() == 0) require(output == model_write(text));
    // Line ends as they were: what no rule claims comes out byte for byte,
    // and every rewritten line keeps the end its original had, so the two
    // forms differ only in those ends.
    const std::string kept_ends = rewrite(input, rules, dirs, chunk, LineEnds::as_read);
    if (rules.size() == 0) require(kept_ends == input);
    require(model_write(model_read(kept_ends)) == output);

    // Lines all shorter than a piece: a second rewrite changes nothing more.
    // Two kinds of line may change again, and rightly:
    // - a settings line whose first element is the design file's and a
    //   later one the generated location's. The run with no argument
    //   rewrites an element line as it always has: the first rule in the
    //   table claims a line that holds its key anywhere, and writes the head
    //   up to the line's first ">" (here the design file's) and its own
    //   closing tag, a line that the design file's rule then claims. The
    //   generator writes one element per line, and the whole-run tests pin
    //   that rewrite byte for byte, so the mode keeps it.
    // - a script whose new directory holds a quote: the quotes of a value
    //   written back in them no longer match. The run tells the user of
    //   such a place before any file (unsafe_place_message), since the
    //   generated scripts cannot take it either.
    bool stable = list == 0 || prefix.find_first_of("\"'") == std::string::npos;
    for (std::size_t start = 0; start < text.size() && stable;) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string_view line(text.data() + start, end - start);
        if (line.size() >= LINE_TEXT_MAX) stable = false;
        const std::size_t location = line.find("<BspGeneratedLocation>");
        if (list == 0 && location != std::string_view::npos &&
            line.find("<SopcDesignFile>") != std::string_view::npos &&
            line.find('>') != location + 21) {
            stable = false;
        }
        start = end;
    }
    if (stable) require(rewrite(output, rules, dirs, chunk) == output);

    // --any-layout's lists, with a move from the prefix: only values change,
    // inside their lines, so the file keeps its lines and their ends.
    const RuleList layout_lists[] = {layout_settings_rules(), layout_bsp_script_rules(),
                                     layout_app_script_rules(), layout_makefile_rules()};
    if (list < 4) {
        const LayoutMove move("/" + prefix + "/old", "/new/" + prefix);
        const LayoutPlaces places{&move, "/here/" + prefix, list == 0 ? '\\' : '/'};
        const std::string moved = rewrite(input, layout_lists[list], dirs, chunk, LineEnds::as_read, &places);
        const auto count = [](std::string_view t, char c) { return std::count(t.begin(), t.end(), c); };
        require(count(moved, '\n') == count(input, '\n'));
        require(count(moved, '\r') == count(input, '\r'));
    }
    return 0;
}
