#include "update/layout_rules.h"

#include <optional>

#include "common/limits.h"
#include "update/path_values.h"

namespace treeshift {

namespace {

constexpr const char* kValueTooLong = "its new value would be longer than 259 bytes";

// The value's span in the line, by the list's form; the key as the rules
// give it ("<Tag>", "KEY=", "KEY").
std::optional<ValueSpan> span_of(std::string_view line, std::string_view key, ValueForm form) {
    switch (form) {
        case ValueForm::xml_element:
            return element_value(line, key.substr(1, key.size() - 2));
        case ValueForm::shell_setting:
            return setting_value(line, key.substr(0, key.size() - 1), false);
        case ValueForm::make_setting:
            return setting_value(line, key, true);
        default:
            return std::nullopt;
    }
}

// The line with its value's bytes replaced by `value`, all else as it was.
WriteOutcome splice(std::string_view line, const ValueSpan& span, std::string_view value,
                    LineBuffer& out) {
    if (value.size() > PATH_TEXT_MAX) return WriteOutcome::kept(kValueTooLong);
    out.append(line.substr(0, span.begin));
    out.append(value);
    out.append(line.substr(span.end));
    return WriteOutcome::rewritten();
}

// A line left as it is: the same bytes, no note.
WriteOutcome same(std::string_view line, LineBuffer& out) {
    out.append(line);
    return WriteOutcome::rewritten();
}

// A setting's value moved below the new root; kept when the move does not
// take it (relative, outside the old root, moved already).
template <ValueForm kForm>
WriteOutcome move_setting(std::string_view line, std::string_view key, const LayoutPlaces& places,
                          LineBuffer& out) {
    const std::optional<ValueSpan> span = span_of(line, key, kForm);
    if (!span || places.move == nullptr) return same(line, out);
    const std::string_view value = line.substr(span->begin, span->end - span->begin);
    const std::optional<std::string> moved = places.move->moved(value, places.separator);
    if (!moved) return same(line, out);
    return splice(line, *span, *moved, out);
}

// An element's text, read and written as XML text.
WriteOutcome move_element(std::string_view line, std::string_view key, const LayoutPlaces& places,
                          LineBuffer& out, bool becomes_here) {
    const std::optional<ValueSpan> span = span_of(line, key, ValueForm::xml_element);
    if (!span || places.move == nullptr) return same(line, out);
    const std::optional<std::string> value = xml_decode(line.substr(span->begin, span->end - span->begin));
    if (!value) return same(line, out);  // a reference this tool could not write back the same
    // settings.bsp lives in the BSP's directory: where it was generated is
    // where it is now, even when that directory was renamed in the move.
    if (becomes_here) {
        if (!is_absolute_path(*value)) return same(line, out);
        return splice(line, *span, xml_encode(places.here), out);
    }
    const std::optional<std::string> moved = places.move->moved(*value, places.separator);
    if (!moved) return same(line, out);
    return splice(line, *span, xml_encode(*moved), out);
}

WriteOutcome generated_location(std::string_view line, const LayoutPlaces& places, LineBuffer& out) {
    return move_element(line, "<BspGeneratedLocation>", places, out, true);
}
WriteOutcome settings_file(std::string_view line, const LayoutPlaces& places, LineBuffer& out) {
    return move_element(line, "<BspSettingsFile>", places, out, false);
}
WriteOutcome design_file(std::string_view line, const LayoutPlaces& places, LineBuffer& out) {
    return move_element(line, "<SopcDesignFile>", places, out, false);
}

template <ValueForm kForm, const char* kKey>
WriteOutcome setting(std::string_view line, const LayoutPlaces& places, LineBuffer& out) {
    return move_setting<kForm>(line, kKey, places, out);
}

// The no-argument writers never run under --any-layout; the pass calls a
// layout rule's layout_writer.
WriteOutcome unused(std::string_view line, const ProjectDirs&, LineBuffer& out) {
    return same(line, out);
}

constexpr char kSopcDir[] = "SOPC_DIR=";
constexpr char kSopcFile[] = "SOPC_FILE=";
constexpr char kBspDir[] = "BSP_DIR=";
constexpr char kQuartusDir[] = "QUARTUS_PROJECT_DIR=";
constexpr char kBspRootDir[] = "BSP_ROOT_DIR";
constexpr char kMakeQuartusDir[] = "QUARTUS_PROJECT_DIR";

constexpr auto kShell = ValueForm::shell_setting;
constexpr auto kMake = ValueForm::make_setting;

// Each row: the key a line must hold, and how its value moves.
constexpr Rule kSettingsRules[] = {
    {{"<BspGeneratedLocation>", ""}, unused, generated_location},
    {{"<BspSettingsFile>", ""}, unused, settings_file},
    {{"<SopcDesignFile>", ""}, unused, design_file},
};
constexpr Rule kBspScriptRules[] = {
    {{kSopcDir, ""}, unused, setting<kShell, kSopcDir>},
    {{kSopcFile, ""}, unused, setting<kShell, kSopcFile>},
    {{kBspDir, ""}, unused, setting<kShell, kBspDir>},
};
constexpr Rule kAppScriptRules[] = {
    {{kBspDir, ""}, unused, setting<kShell, kBspDir>},
    {{kQuartusDir, ""}, unused, setting<kShell, kQuartusDir>},
};
constexpr Rule kMakefileRules[] = {
    {{kBspRootDir, ""}, unused, setting<kMake, kBspRootDir>},
    {{kMakeQuartusDir, ""}, unused, setting<kMake, kMakeQuartusDir>},
};

}  // namespace

RuleList layout_settings_rules() { return {kSettingsRules, ValueForm::xml_element}; }
RuleList layout_bsp_script_rules() { return {kBspScriptRules, ValueForm::shell_setting}; }
RuleList layout_app_script_rules() { return {kAppScriptRules, ValueForm::shell_setting}; }
RuleList layout_makefile_rules() { return {kMakefileRules, ValueForm::make_setting}; }

bool is_layout_form(ValueForm form) {
    return form == ValueForm::xml_element || form == ValueForm::shell_setting ||
           form == ValueForm::make_setting;
}

std::string_view layout_path_value(std::string_view line, RuleList rules, std::string_view* key) {
    for (const Rule& rule : rules) {
        const std::optional<ValueSpan> span = span_of(line, rule.required[0], rules.value_form());
        if (!span) continue;
        const std::string_view value = line.substr(span->begin, span->end - span->begin);
        if (rule.required[0] == "<BspSettingsFile>" && !is_absolute_path(value)) return {};
        if (key != nullptr) *key = rule.required[0];
        return value;
    }
    return {};
}

}  // namespace treeshift
