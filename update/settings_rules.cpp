// settings.bsp: the BSP's generated location and its SOPC design file, each
// an XML element on a line of its own, get the project's new place.
#include <algorithm>
#include <string>
#include <string_view>

#include "common/find_last.h"
#include "common/limits.h"
#include "update/rules.h"
#include "update/xml_text.h"

namespace treeshift {

namespace {

// The separators a new directory is written with: the directories' own,
// or "/" for a value the file writes with slashes.
enum class Separators { as_given, forward };

// The directory as XML text: the file is XML, and a folder named R&D must
// not make it unreadable. The base name is cut from the file, so it is XML
// text already and is copied as it stands.
std::string directory_text(std::string_view dir, Separators separators) {
    std::string text(dir);
    if (separators == Separators::forward) std::replace(text.begin(), text.end(), '\\', '/');
    return xml_encode(text);
}

// The element's value: from the first ">" to the first "<" after it, or to
// the line's end (its LF not counted) when there is none.
struct Element {
    std::size_t head_end;      // one past the first ">"
    std::size_t value_end;     // the closing "<", or the end of the text
    bool closed;               // a "<" follows the first ">"
};

Element find_element(std::string_view line) {
    const std::size_t gt = line.find('>');  // the opening tag guarantees one
    Element e{gt + 1, line.find('<', gt + 1), true};
    if (e.value_end == std::string_view::npos) {
        e.closed = false;
        e.value_end = line.size();
        if (e.value_end > e.head_end && line[e.value_end - 1] == '\n') --e.value_end;
    }
    return e;
}

// Values such as ".\", "." or "..\" name the BSP directory relative to
// itself; they still hold after a move, while rewriting them would point the
// BSP at its parent.
bool only_dots_and_separators(std::string_view value) {
    return !value.empty() &&
           value.find_first_not_of("./\\") == std::string_view::npos;
}

constexpr const char* kNotWhole = "the element does not stand whole on its line";
constexpr const char* kNoSeparator = "its value holds no path separator";
constexpr const char* kRelativeSelf = "its value is relative to the BSP itself";
constexpr const char* kNameTooLong = "its file name is longer than 259 bytes";

// The new line: head, directory, base name, closing text with LF; what
// stood behind the value goes. Not so in a file whose lines end in a lone
// CR, which the pass takes for one long line: behind the element's closing
// tag stand the file's next lines, and they stay, the closing tag with them.
WriteOutcome write_element(std::string_view line, std::size_t value_end, std::string_view head,
                           std::string_view dir, Separators separators, std::string_view base,
                           std::string_view closing, LineBuffer& out) {
    if (base.size() > PATH_TEXT_MAX) return WriteOutcome::kept(kNameTooLong);
    out.append(head);
    out.append(directory_text(dir, separators));
    out.append(base);
    const std::string_view tag = closing.substr(0, closing.size() - 1);  // without its LF
    const std::string_view behind = line.substr(value_end);
    if (behind.compare(0, tag.size(), tag) == 0 &&
        behind.find('\r', tag.size()) != std::string_view::npos) {
        out.append(behind);
    } else {
        out.append(closing);
    }
    return WriteOutcome::rewritten();
}

// A value with forward slashes only, as a generator on Linux writes it: the
// same rewrite, with "/" as the separator of the new directory too.
WriteOutcome rewrite_forward_slash_value(std::string_view line, const Element& e,
                                         std::string_view dir, std::string_view closing,
                                         LineBuffer& out) {
    if (!e.closed) return WriteOutcome::kept(kNotWhole);
    const std::string_view value = line.substr(e.head_end, e.value_end - e.head_end);
    const std::size_t slash = value.rfind('/');
    if (slash == std::string_view::npos) return WriteOutcome::kept(kNoSeparator);
    return write_element(line, e.value_end, line.substr(0, e.head_end), dir, Separators::forward,
                         value.substr(slash + 1), closing, out);
}

// The element rewrite: the head up to the first ">", the new directory, the
// last component of the old value, and the closing tag with LF. Whatever
// stood behind the value goes, the old line end with it.
WriteOutcome rewrite_element(std::string_view line, std::string_view dir,
                             std::string_view closing, LineBuffer& out) {
    const Element element = find_element(line);
    const std::string_view value =
        line.substr(element.head_end, element.value_end - element.head_end);
    if (only_dots_and_separators(value)) return WriteOutcome::kept(kRelativeSelf);

    const std::size_t p = find_last(line, "\\");
    if (p == 0) return rewrite_forward_slash_value(line, element, dir, closing, out);

    const std::size_t e = line.find('<', p + 1);
    if (e == std::string_view::npos || element.head_end > e) {
        return WriteOutcome::kept(kNotWhole);
    }
    return write_element(line, e, line.substr(0, element.head_end), dir, Separators::as_given,
                         line.substr(p + 1, e - (p + 1)), closing, out);
}

WriteOutcome write_generated_location(std::string_view line, const ProjectDirs& dirs,
                                      LineBuffer& out) {
    return rewrite_element(line, dirs.parent_dir, "</BspGeneratedLocation>\n", out);
}

WriteOutcome write_design_file(std::string_view line, const ProjectDirs& dirs,
                               LineBuffer& out) {
    return rewrite_element(line, dirs.hw_dir, "</SopcDesignFile>\n", out);
}

constexpr Rule kSettingsRules[] = {
    {{"<BspGeneratedLocation>", ""}, write_generated_location},
    {{"<SopcDesignFile>", ""}, write_design_file},
};

}  // namespace

RuleList settings_rules() { return {kSettingsRules, ValueForm::xml_text}; }

}  // namespace treeshift
