// Rules and rule lists: which lines of a file are rebuilt, and how.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/limits.h"
#include "common/project_dirs.h"

namespace treeshift {

// A new line, built within LINE_LIMIT. Text that would not fit is not
// stored; the buffer only remembers that it overflowed.
class LineBuffer {
public:
    void append(std::string_view text);
    bool overflowed() const { return overflowed_; }
    std::string_view view() const { return {data_, size_}; }

private:
    char data_[LINE_LIMIT];
    std::size_t size_ = 0;
    bool overflowed_ = false;
};

// What a writer did with a line it was given: either the new line stands in
// its LineBuffer, or the line is to be kept as it is, for the reason given
// (the tool tells the user, naming the line).
struct WriteOutcome {
    const char* kept_because = nullptr;

    static WriteOutcome rewritten() { return {}; }
    static WriteOutcome kept(const char* why) { return {why}; }
};

using Writer = WriteOutcome (*)(std::string_view line, const ProjectDirs& dirs,
                                LineBuffer& out);

// A rule claims a line that contains every one of its required texts (the
// second may be empty). Where each row writes its own lines, `writer`
// builds the replacement from the directories: the whole line, its line
// end included; a list whose rule object writes every row alike leaves it
// empty.
struct Rule {
    std::string_view required[2];
    Writer writer = nullptr;
};

// How the path behind a rule's key stands in a line: the key's first
// required text.
enum class ValueForm {
    none,        // no paths to look at
    xml_text,    // an element's text: up to the next "<", XML-escaped
    assignment,  // a shell or make setting: to the line's end, maybe quoted
    // Where the key starts the line, and the value is exactly the path's
    // bytes (update/path_values.h):
    xml_element,    // "<Tag>text</Tag>", whole on its line
    shell_setting,  // KEY=value
    make_setting,   // KEY = value, KEY := value
};

// Whether the values are XML text: settings.bsp's, in either mode.
inline bool is_xml_form(ValueForm form) {
    return form == ValueForm::xml_text || form == ValueForm::xml_element;
}

// An ordered, constant table of rules; the first rule that claims a line
// writes it. An empty list is valid. Each rule's first required text is
// also a key whose value, in the rebuilt file, should name a real path.
class RuleList {
public:
    constexpr RuleList() = default;
    template <std::size_t N>
    constexpr RuleList(const Rule (&rules)[N], ValueForm form)
        : rules_(rules), size_(N), form_(form) {}

    const Rule* begin() const { return rules_; }
    const Rule* end() const { return rules_ + size_; }
    std::size_t size() const { return size_; }
    ValueForm value_form() const { return form_; }

private:
    const Rule* rules_ = nullptr;
    std::size_t size_ = 0;
    ValueForm form_ = ValueForm::none;
};

// The path a line holds behind the first of the list's keys it contains,
// as the line spells it, up to the line's end (a lone CR ends it too, as
// it does for an editor): nothing when it holds no key, or when the value
// is empty or made by the shell or make ("$", "`"). `key`, when given, is
// set to the key it stands behind. For the forms xml_text (the element's
// text up to the next "<") and assignment (read as
// ValueReading::to_line_end reads it, update/path_values.h).
std::string_view path_value(std::string_view line, RuleList rules, std::string_view* key = nullptr);

// The first rule whose required texts all stand anywhere in the line,
// comment lines included, as the line pass tries them; or none.
const Rule* claiming_rule(std::string_view line, RuleList rules);

// Which places a writer is to put into a line: the system's own form, or
// UTF-8 for an XML file that says it is UTF-8 (update/xml_text.h).
enum class TextForm { system, utf8 };

// How the line pass cuts a file for its rules.
enum class LineCut {
    // In pieces as text mode reads them: a lone CR stays inside its
    // piece, and lines no rule's text stands in go out in bulk.
    pieces,
    // In the lines an editor shows, a lone CR ending one, each one told
    // to the notes (NoteSink::line_written).
    editor_lines,
};

// The rules of one file in one run's mode, as the line pass and --undo
// use them: the keys, the test that claims a line, a line's path value,
// and the writer of a claimed line.
class LineRules {
public:
    virtual ~LineRules() = default;
    virtual RuleList list() const = 0;
    virtual LineCut cut() const = 0;
    // The rule that claims the line by this mode's own test, or none.
    virtual const Rule* claimant(std::string_view line) const = 0;
    // The path the line holds behind one of the keys, as path_value.
    virtual std::string_view path_value(std::string_view line, std::string_view* key) const = 0;
    // The new line for one the pass found `rule`'s texts in.
    virtual WriteOutcome write(const Rule& rule, std::string_view line, TextForm form,
                               LineBuffer& out) const = 0;
};

// The rules of the fixed layout: each row's writer, with `dirs`, or with
// `utf8_dirs` (when given) in a UTF-8 XML file.
class DirectoryRules : public LineRules {
public:
    DirectoryRules(RuleList rules, const ProjectDirs& dirs, const ProjectDirs* utf8_dirs = nullptr)
        : rules_(rules), dirs_(dirs), utf8_dirs_(utf8_dirs) {}

    RuleList list() const override { return rules_; }
    LineCut cut() const override { return LineCut::pieces; }
    const Rule* claimant(std::string_view line) const override { return claiming_rule(line, rules_); }
    std::string_view path_value(std::string_view line, std::string_view* key) const override {
        return treeshift::path_value(line, rules_, key);
    }
    WriteOutcome write(const Rule& rule, std::string_view line, TextForm form, LineBuffer& out) const override;

private:
    RuleList rules_;
    const ProjectDirs& dirs_;
    const ProjectDirs* utf8_dirs_;
};

// A path value as the system reads it: XML text decoded as far as it can
// be (xml_decode_what_can_be), and with `slash_only` (POSIX) every "\" as
// "/".
std::string path_to_check(std::string_view value, ValueForm form, bool slash_only);

// The rule list of each file the tool updates.
RuleList settings_rules();    // settings.bsp, with backslash directories
RuleList bsp_script_rules();  // create-this-bsp, with forward-slash directories
RuleList app_script_rules();  // create-this-app, with forward-slash directories
RuleList makefile_rules();    // the application Makefile, likewise

}  // namespace treeshift
