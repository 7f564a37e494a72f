// The four files of a directory, in the order every mode takes them, and
// what a run in one directory gives each file's step.
#pragma once

#include <cstddef>
#include <string>

#include "update/file_steps.h"

namespace treeshift {

enum class StepId { settings, bsp_script, app_script, makefile };

struct FileStep {
    StepId id;
    const char* file;
    RuleList (*rules)();         // the project laid out as hw/ beside sw/
    RuleList (*layout_rules)();  // --any-layout
};

// The four files in the order of a run: a BSP's before an application's,
// whose Makefile comes last.
inline constexpr FileStep kSteps[] = {
    {StepId::settings, "settings.bsp", settings_rules, layout_settings_rules},
    {StepId::bsp_script, "create-this-bsp", bsp_script_rules, layout_bsp_script_rules},
    {StepId::app_script, "create-this-app", app_script_rules, layout_app_script_rules},
    {StepId::makefile, "Makefile", makefile_rules, layout_makefile_rules},
};
inline constexpr std::size_t kStepCount = std::size(kSteps);

inline constexpr std::size_t index_of(StepId id) { return static_cast<std::size_t>(id); }
inline const FileStep& step_of(StepId id) { return kSteps[index_of(id)]; }

// When a mode takes the Makefile. A directory may hold a Makefile that is
// no application's (a BSP's own, a project's top), so the other files say
// whether it is one.
enum class MakefileRule {
    after_app_script,              // only where a create-this-app was there
    after_app_script_or_own_keys,  // or where it sets one of an application's keys
    always,                        // it holds only what a run of ours wrote
};

enum class Mode { fixed_layout, any_layout, undo, leftovers };

struct ModeSteps {
    Mode mode;
    MakefileRule makefile;
};

inline constexpr ModeSteps kModeSteps[] = {
    {Mode::fixed_layout, MakefileRule::after_app_script},
    {Mode::any_layout, MakefileRule::after_app_script_or_own_keys},
    {Mode::undo, MakefileRule::always},
    {Mode::leftovers, MakefileRule::always},
};

// Whether `mode` takes the Makefile, given whether a create-this-app was
// there and whether the Makefile sets one of an application's keys.
bool takes_makefile(Mode mode, bool app_script_there, bool sets_own_keys);

// Calls `take(step)` for each file step in the run's order, the Makefile
// only where `mode` takes it; `take` returns whether its file was there.
// `makefile_sets_own_keys`: the Makefile sets one of an application's
// keys, for a mode that asks.
template <typename Take>
void for_each_step(Mode mode, bool makefile_sets_own_keys, Take take) {
    bool app_script_there = false;
    for (const FileStep& step : kSteps) {
        if (step.id == StepId::makefile && !takes_makefile(mode, app_script_there, makefile_sets_own_keys)) continue;
        const bool there = take(step);
        if (step.id == StepId::app_script) app_script_there = there;
    }
}

// The same for a mode whose Makefile rule asks nothing of its keys.
template <typename Take>
void for_each_step(Mode mode, Take take) {
    for_each_step(mode, false, take);
}

// What the run learnt of one file's step so far.
struct StepState {
    bool blocked = false;   // its leftover could not be taken: it is not stepped on
    bool leftover = false;  // a dry run found the .new a run would put back first
    bool undone = false;    // put back from its .new already
};

// Whether a path names something, looked up as the acting user; root
// where others can write follows no link of theirs.
bool path_exists(FileSystem& fs, const StepContext& context, const std::string& path, bool utf8);

// The step's request as a run makes it; with `layout`, under --any-layout.
StepRequest request_for(const FileStep& step, const StepContext& context, const StepState& state,
                        const ProjectDirs& dirs, const ProjectDirs* utf8_dirs,
                        const LayoutPlaces* layout);

}  // namespace treeshift
