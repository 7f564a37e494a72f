#include "update/layout_rules.h"

#include <optional>

#include "common/limits.h"
#include "update/path_values.h"
#include "update/xml_text.h"

namespace treeshift {

namespace {

// The value's span in the line, by the list's form; the key as the rules
// give it ("<Tag>", "KEY=", "KEY").
std::optional<ValueSpan> span_of(std::string_view line, std::string_view key, ValueForm form) {
    switch (form) {
        case ValueForm::xml_element:
            return element_value(line, key.substr(1, key.size() - 2));
        case ValueForm::shell_setting:
            return setting_value(line, key.substr(0, key.size() - 1), SettingSyntax::script);
        case ValueForm::make_setting:
            return setting_value(line, key, SettingSyntax::make);
        default:
            return std::nullopt;
    }
}

// The key that starts the line, and its value's span. The key, not the
// rule that claimed the line: a rule claims a line that holds its key
// anywhere, and a comment behind another key's value may name it ("... #
// beside BSP_ROOT_DIR"), so the first rule to claim a line is not always
// the one whose value the line holds.
struct KeyedValue {
    std::string_view key;
    ValueSpan span;
};

std::optional<KeyedValue> value_in(std::string_view line, RuleList rules) {
    for (const Rule& rule : rules) {
        if (const std::optional<ValueSpan> span = span_of(line, rule.required[0], rules.value_form())) {
            return KeyedValue{rule.required[0], *span};
        }
    }
    return std::nullopt;
}

// The line with its value's bytes replaced by `value`, all else as it was.
WriteOutcome splice(std::string_view line, const ValueSpan& span, std::string_view value,
                    LineBuffer& out) {
    if (value.size() > PATH_TEXT_MAX) return WriteOutcome::kept(kNewValueTooLong);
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

// The value's new form; nothing when the move does not take it (relative,
// outside the old root, moved already), or when it did not move: it lies
// outside the pair's old place, it names something, and its new form
// names nothing. It points at what stayed where it was (another project
// beside the one that was copied).
std::optional<std::string> moved_form(std::string_view value, const LayoutPlaces& places) {
    std::optional<std::string> moved = places.move->moved(value, places.separator);
    if (moved && places.exists != nullptr && places.move->outside_pair(value) &&
        (*places.exists)(std::string(value)) && !(*places.exists)(*moved)) {
        return std::nullopt;
    }
    return moved;
}

// A value moved below the new root; the line kept when the move does not
// take it. Element text is read and written as XML text.
WriteOutcome move_value(std::string_view line, const KeyedValue& value, ValueForm form,
                        const LayoutPlaces& places, LineBuffer& out) {
    const std::string_view raw = line.substr(value.span.begin, value.span.end - value.span.begin);
    if (form != ValueForm::xml_element) {
        const std::optional<std::string> moved = moved_form(raw, places);
        return moved ? splice(line, value.span, *moved, out) : same(line, out);
    }
    const std::optional<std::string> text = xml_decode(raw);
    if (!text) return same(line, out);  // a reference this tool could not write back the same
    // settings.bsp lives in the BSP's directory: where it was generated is
    // where it is now, even when that directory was renamed in the move.
    if (value.key == "<BspGeneratedLocation>") {
        if (!is_absolute_path(*text)) return same(line, out);
        return splice(line, value.span, xml_encode(places.here), out);
    }
    const std::optional<std::string> moved = moved_form(*text, places);
    return moved ? splice(line, value.span, xml_encode(*moved), out) : same(line, out);
}

// The new line for any claimed line of `rules`: the value of whichever
// key starts it, moved.
WriteOutcome move_path_value(std::string_view line, RuleList rules, const LayoutPlaces& places,
                             LineBuffer& out) {
    const std::optional<KeyedValue> value = value_in(line, rules);
    if (!value || places.move == nullptr) return same(line, out);
    return move_value(line, *value, rules.value_form(), places, out);
}

constexpr char kSopcDir[] = "SOPC_DIR=";
constexpr char kSopcFile[] = "SOPC_FILE=";
constexpr char kBspDir[] = "BSP_DIR=";
constexpr char kQuartusDir[] = "QUARTUS_PROJECT_DIR=";
constexpr char kBspRootDir[] = "BSP_ROOT_DIR";
constexpr char kMakeQuartusDir[] = "QUARTUS_PROJECT_DIR";

// Each row: a key a line must hold to be claimed. Every row is written
// alike (move_path_value), so the rows have no writer of their own.
constexpr Rule kSettingsRules[] = {
    {{"<BspGeneratedLocation>", ""}},
    {{"<BspSettingsFile>", ""}},
    {{"<SopcDesignFile>", ""}},
};
constexpr Rule kBspScriptRules[] = {
    {{kSopcDir, ""}},
    {{kSopcFile, ""}},
    {{kBspDir, ""}},
};
constexpr Rule kAppScriptRules[] = {
    {{kBspDir, ""}},
    {{kQuartusDir, ""}},
};
constexpr Rule kMakefileRules[] = {
    {{kBspRootDir, ""}},
    {{kMakeQuartusDir, ""}},
};

}  // namespace

const char* const kNewValueTooLong = "its new value would be longer than 259 bytes";

RuleList layout_settings_rules() { return {kSettingsRules, ValueForm::xml_element}; }
RuleList layout_bsp_script_rules() { return {kBspScriptRules, ValueForm::shell_setting}; }
RuleList layout_app_script_rules() { return {kAppScriptRules, ValueForm::shell_setting}; }
RuleList layout_makefile_rules() { return {kMakefileRules, ValueForm::make_setting}; }

bool is_layout_form(ValueForm form) {
    return form == ValueForm::xml_element || form == ValueForm::shell_setting ||
           form == ValueForm::make_setting;
}

const Rule* LayoutRules::claimant(std::string_view line) const {
    const RuleList rules = rules_;
    for (const Rule& rule : rules) {
        const std::string_view key = rule.required[0];
        bool claims = false;
        switch (rules.value_form()) {
            case ValueForm::xml_element:
                claims = span_of(line, key, ValueForm::xml_element).has_value();
                break;
            case ValueForm::shell_setting:
                claims = sets_key(line, key.substr(0, key.size() - 1), SettingSyntax::script);
                break;
            case ValueForm::make_setting:
                claims = sets_key(line, key, SettingSyntax::make);
                break;
            default:
                break;
        }
        if (claims) return &rule;
    }
    return nullptr;
}

bool sets_a_makefile_key(std::string_view line) {
    return sets_key(line, kBspRootDir, SettingSyntax::make) ||
           sets_key(line, kMakeQuartusDir, SettingSyntax::make);
}

WriteOutcome LayoutRules::write(const Rule&, std::string_view line, TextForm form, LineBuffer& out) const {
    if (places_ == nullptr) return same(line, out);
    const LayoutPlaces& places = form == TextForm::utf8 && places_->utf8 != nullptr ? *places_->utf8 : *places_;
    return move_path_value(line, rules_, places, out);
}

std::string_view LayoutRules::path_value(std::string_view line, std::string_view* key) const {
    const std::optional<KeyedValue> found = value_in(line, rules_);
    if (!found) return {};
    const std::string_view value = line.substr(found->span.begin, found->span.end - found->span.begin);
    if (found->key == "<BspSettingsFile>" && !is_absolute_path(value)) return {};
    if (key != nullptr) *key = found->key;
    return value;
}

}  // namespace treeshift
