// The rules of --any-layout: the same lines of the same four files, each
// path value's new form found from the move (update/layout_move.h) rather
// than from the directories of a fixed layout. Only the value's bytes
// change: the key, the quotes, the blanks, a comment and the line's end
// stay as they are.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "update/layout_move.h"
#include "update/rules.h"

namespace treeshift {

// What the layout writers splice in, for one file.
struct LayoutPlaces {
    const LayoutMove* move = nullptr;  // none: every line is kept as it is
    // The current directory, in the file's form: an absolute generated
    // location becomes it.
    std::string here;
    char separator = '/';  // what the file's new paths are joined with
    // The same places in UTF-8, for an XML file that is UTF-8 where the
    // system's code page is another (Windows); none where these serve.
    const LayoutPlaces* utf8 = nullptr;
    // Whether a path, as the file spells it, names something; none: no
    // value is looked up, and every value below the old root moves.
    const std::function<bool(const std::string&)>* exists = nullptr;
};

// Why a value was kept when its new form would pass PATH_TEXT_MAX.
extern const char* const kNewValueTooLong;

// The rule list of each file under --any-layout.
RuleList layout_settings_rules();    // settings.bsp
RuleList layout_bsp_script_rules();  // create-this-bsp
RuleList layout_app_script_rules();  // create-this-app
RuleList layout_makefile_rules();    // the application Makefile

// Whether a makefile line sets BSP_ROOT_DIR or QUARTUS_PROJECT_DIR, as the
// makefile's rules find a key: an application's Makefile does, a BSP's own
// generated one does not.
bool sets_a_makefile_key(std::string_view line);

// Whether a value form is one of --any-layout's lists'.
bool is_layout_form(ValueForm form);

// The rules of --any-layout: each claimed line's value moved with
// `places`. Without places, the lines are cut and kept as the fixed
// layout's pass cuts them, each line the same: a scan that only listens
// to the notes.
class LayoutRules : public LineRules {
public:
    LayoutRules(RuleList rules, const LayoutPlaces* places) : rules_(rules), places_(places) {}

    RuleList list() const override { return rules_; }
    LineCut cut() const override { return places_ != nullptr ? LineCut::editor_lines : LineCut::pieces; }
    // The rule whose key starts the line as a setting (blanks before it
    // allowed, so never a comment line), or, in settings.bsp, whose
    // element stands whole on it. None when no key does.
    const Rule* claimant(std::string_view line) const override;
    // The value's bytes as the line holds them. A relative
    // BspSettingsFile gives nothing: it is relative to where the generator
    // ran, not to here.
    std::string_view path_value(std::string_view line, std::string_view* key) const override;
    WriteOutcome write(const Rule& rule, std::string_view line, TextForm form, LineBuffer& out) const override;

private:
    RuleList rules_;
    const LayoutPlaces* places_;
};

}  // namespace treeshift
