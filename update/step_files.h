// What the steps share: opening a step's file and a leftover as the
// directory allows, the checks a leftover must pass to become its file,
// and a rule list in its own mode. Only the steps' own sources include it.
#pragma once

#include <string>

#include "update/file_steps.h"

namespace treeshift {

// A rule list in its own mode: --any-layout's lists move their values with
// `layout` (none: every line kept), the fixed layout's write the
// directories.
class ModeRules {
public:
    ModeRules(RuleList rules, const ProjectDirs& dirs, const ProjectDirs* utf8_dirs,
              const LayoutPlaces* layout)
        : fixed_(rules, dirs, utf8_dirs), moved_(rules, layout), moves_(is_layout_form(rules.value_form())) {}
    explicit ModeRules(const StepRequest& request)
        : ModeRules(request.rules, *request.dirs, request.utf8_dirs, request.layout) {}

    const LineRules& get() const {
        if (moves_) return moved_;
        return fixed_;
    }

private:
    DirectoryRules fixed_;
    LayoutRules moved_;
    bool moves_;
};

// No directories: for a pass that writes no path of them.
extern const ProjectDirs kNoDirs;

// Whether opening the step's file takes its lock: only a run that
// writes does.
enum class Lock { take, leave };

// Opens the step's file as the directory allows: no link followed where
// others can write, and then one name only.
struct Opened {
    IoErr error = IoErr::none;
    StepResult::Outcome refusal = StepResult::Outcome::refused;  // when error is set
    FileSystem::Handle handle = -1;
    bool writable = false;
    FileFacts facts;
    std::string first;  // taken_before: the name another directory took it by
};

Opened open_step_file(FileSystem& fs, const char* name, bool shared, Lock lock,
                      FileClaims* claims = nullptr);

// The step's result for a file it could not open.
StepResult refusal(const Opened& o, const std::string& file);

// Opens a leftover .new or a backup, and tells why it may not become the
// file, the checks in their order. An error of the disk, not of the
// leftover, is `error`.
struct Leftover {
    IoErr error = IoErr::none;
    LeftoverFault fault = LeftoverFault::none;
    FileSystem::Handle handle = -1;  // open when both are none
    FileFacts facts;
    bool missing = false;  // nothing stands at the name
};

Leftover open_leftover(FileSystem& fs, const std::string& name);

// The checks on an open leftover that need the file's facts; `file` is
// null when there is no file.
LeftoverFault may_become_file(const FileFacts& leftover, const FileFacts* file, const Identity& acting,
                              bool shared);

// Whether a file has holes: less storage than its size needs, by more
// than a block. Its rebuild would write every hole.
bool is_sparse(const FileFacts& facts);

}  // namespace treeshift
