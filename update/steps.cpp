#include "update/steps.h"

namespace treeshift {

bool takes_makefile(Mode mode, bool app_script_there, bool sets_own_keys) {
    for (const ModeSteps& row : kModeSteps) {
        if (row.mode != mode) continue;
        switch (row.makefile) {
            case MakefileRule::after_app_script:
                return app_script_there;
            case MakefileRule::after_app_script_or_own_keys:
                return app_script_there || sets_own_keys;
            case MakefileRule::always:
                return true;
        }
    }
    return true;
}

bool path_exists(FileSystem& fs, const StepContext& context, const std::string& path, bool utf8) {
    return fs.exists(path.c_str(), utf8, context.acting, context.shared && context.acting.root());
}

StepRequest request_for(const FileStep& step, const StepContext& context, const StepState& state,
                        const ProjectDirs& dirs, const ProjectDirs* utf8_dirs,
                        const LayoutPlaces* layout) {
    StepRequest request;
    request.file = step.file;
    request.rules = layout != nullptr ? step.layout_rules() : step.rules();
    request.dirs = &dirs;
    request.utf8_dirs = utf8_dirs;
    request.layout = layout;
    request.context = context;
    request.read_from_leftover = state.leftover;
    // --any-layout touches only what it changes.
    if (layout != nullptr) request.no_change = NoChange::leave_alone;
    return request;
}

}  // namespace treeshift
