// create-this-bsp, create-this-app and the application Makefile: settings of
// the form name=value (name := value) that hold the project's paths. Every
// writer replaces the whole line, so the new line starts with the key.
#include <algorithm>
#include <string_view>

#include "common/ascii.h"
#include "common/find_last.h"
#include "common/limits.h"
#include "update/path_values.h"
#include "update/rules.h"

namespace treeshift {

namespace {

constexpr const char* kNoSlash = "its value holds no \"/\"";
constexpr const char* kNoSw = "its value holds no \"/sw/\"";
constexpr const char* kNoSwRelative = "its value holds no \"/sw/\" (a relative value needs no repair)";

// Whether a setting's value is a relative path: it starts with neither a
// separator nor a drive letter and colon (blanks and an opening quote aside).
bool relative_value(std::string_view line, std::string_view key) {
    std::string_view value = line.substr(line.find(key) + key.size());
    value.remove_prefix(std::min(value.find_first_not_of(" \t\"'"), value.size()));
    if (value.empty()) return true;
    return value[0] != '/' && value[0] != '\\' && !starts_with_drive(value);
}
constexpr const char* kTailTooLong = "its value's last part is longer than 259 bytes";

// The value behind the key (the first one in the line), read to the
// line's end. A shell takes a quote it finds unclosed as the start of a
// string that runs on, so a quoted value gets its new value in the same
// quotes.
SettingValue value_after(std::string_view line, std::string_view key) {
    return *value_behind(line, line.find(key) + key.size(), ValueReading::to_line_end);
}

// key, directory, LF: the old value and all behind it go. `found` is the
// key as the rule finds it, `key` as it is written.
WriteOutcome key_dir_lf(std::string_view line, std::string_view found, std::string_view key,
                        std::string_view dir, LineBuffer& out) {
    const std::string_view quote = value_after(line, found).quote;
    out.append(key);
    out.append(quote);
    out.append(dir);
    out.append(quote);
    out.append("\n");
    return WriteOutcome::rewritten();
}

// key, directory, and what followed the last `pattern` of the old line, its
// line end included, so the line ends as it ended before. A quoted value's
// tail is cut from inside its quotes; the quotes go around the new value,
// and what stood behind the closing one follows it as it did.
WriteOutcome key_dir_tail(std::string_view line, std::string_view pattern,
                          std::string_view key, std::string_view dir, const char* no_pattern,
                          LineBuffer& out) {
    const SettingValue value = value_after(line, key);
    const bool quoted = value.quoted();
    const std::size_t value_end = quoted ? value.span.end : line.size();
    const std::size_t p = find_last(line.substr(0, value_end), pattern);
    if (p == 0 || (quoted && p < value.span.begin)) return WriteOutcome::kept(no_pattern);
    const std::size_t tail_start = p + pattern.size();
    const std::string_view tail = line.substr(tail_start, value_end - tail_start);
    if (tail.size() > PATH_TEXT_MAX) return WriteOutcome::kept(kTailTooLong);
    out.append(key);
    out.append(value.quote);
    out.append(dir);
    out.append(tail);
    if (quoted) out.append(line.substr(value_end));
    return WriteOutcome::rewritten();
}

WriteOutcome write_sopc_dir(std::string_view line, const ProjectDirs& dirs, LineBuffer& out) {
    return key_dir_lf(line, "SOPC_DIR=", "SOPC_DIR=", dirs.hw_dir, out);
}

WriteOutcome write_sopc_file(std::string_view line, const ProjectDirs& dirs, LineBuffer& out) {
    return key_dir_tail(line, "/", "SOPC_FILE=", dirs.hw_dir, kNoSlash, out);
}

WriteOutcome write_bsp_dir(std::string_view line, const ProjectDirs& dirs, LineBuffer& out) {
    const char* why = relative_value(line, "BSP_DIR=") ? kNoSwRelative : kNoSw;
    return key_dir_tail(line, "/sw/", "BSP_DIR=", dirs.parent_dir, why, out);
}

WriteOutcome write_quartus_dir(std::string_view line, const ProjectDirs& dirs, LineBuffer& out) {
    return key_dir_lf(line, "QUARTUS_PROJECT_DIR=", "QUARTUS_PROJECT_DIR=", dirs.hw_dir, out);
}

// Found without a blank behind ":=", written with one.
WriteOutcome write_make_quartus_dir(std::string_view line, const ProjectDirs& dirs,
                                    LineBuffer& out) {
    return key_dir_lf(line, "QUARTUS_PROJECT_DIR :=", "QUARTUS_PROJECT_DIR := ", dirs.hw_dir, out);
}

constexpr Rule kBspScriptRules[] = {
    {{"SOPC_DIR=", ""}, write_sopc_dir},
    {{"SOPC_FILE=", ""}, write_sopc_file},
};

constexpr Rule kAppScriptRules[] = {
    {{"BSP_DIR=", ""}, write_bsp_dir},
    {{"QUARTUS_PROJECT_DIR=", "/hw/"}, write_quartus_dir},
};

constexpr Rule kMakefileRules[] = {
    {{"QUARTUS_PROJECT_DIR :=", "/hw/"}, write_make_quartus_dir},
};

}  // namespace

RuleList bsp_script_rules() { return {kBspScriptRules, ValueForm::assignment}; }
RuleList app_script_rules() { return {kAppScriptRules, ValueForm::assignment}; }
RuleList makefile_rules() { return {kMakefileRules, ValueForm::assignment}; }

}  // namespace treeshift
