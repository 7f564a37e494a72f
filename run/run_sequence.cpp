#include "run/run_sequence.h"

#include <string_view>

#include "run/messages.h"
#include "run/platform.h"
#include "update/file_steps.h"
#include "update/rules.h"

namespace treeshift {

namespace {

struct FileStep {
    const char* file;
    const char* backup;
    const char* found_message;
    const char* not_found_message;
    RuleList (*rules)();
};

constexpr FileStep kSettingsStep = {
    "settings.bsp", "settings.bsp.bakup", "Update settings.bsp\r\n",
    "Info: could not found \"settings.bsp\"\r\n", settings_rules};
constexpr FileStep kBspScriptStep = {
    "create-this-bsp", "create-this-bsp.bakup", "Update create-this-bsp\r\n",
    "Info: could not found \"create-this-bsp\"\r\n", bsp_script_rules};
constexpr FileStep kAppScriptStep = {
    "create-this-app", "create-this-app.bakup", "Update create-this-app\r\n",
    "Info: could not found \"create-this-app\"\r\n", app_script_rules};
constexpr FileStep kMakefileStep = {
    "Makefile", "Makefile.bakup", "Update application Makefile\r\n",
    "Info: could not found \"Makefile\"\r\n", makefile_rules};

class Run {
public:
    Run(FileSystem& fs, Console& out, LineEnds line_ends)
        : fs_(fs), out_(out), line_ends_(line_ends) {}

    void print(std::string_view text) {
        if (!out_.write(text)) failed_ = true;
    }

    // Backup, message, rebuild. Returns whether the file was there (opened
    // for reading); a failure is printed and remembered.
    bool file_step(const FileStep& step, const ProjectDirs& dirs);

    bool failed() const { return failed_; }

private:
    class Notes final : public NoteSink {
    public:
        Notes(Run& run, const char* file) : run_(run), file_(file) {}
        void kept_line(std::size_t line, const char* why) override {
            run_.print(kept_line_message(file_, line, why));
        }

    private:
        Run& run_;
        const char* file_;
    };

    FileSystem& fs_;
    Console& out_;
    LineEnds line_ends_;
    bool failed_ = false;
};

bool Run::file_step(const FileStep& step, const ProjectDirs& dirs) {
    // The backup's first move, opening the file for reading, is the test
    // that the file is there: nothing is touched before it succeeds.
    StepResult result = make_backup(fs_, step.file, step.backup, line_ends_);
    if (result.outcome == StepResult::Outcome::missing) {
        print(step.not_found_message);
        return false;
    }
    if (result.outcome == StepResult::Outcome::done) {
        print(step.found_message);
        Notes notes(*this, step.file);
        // From emptying the file until it is rebuilt or put back, an
        // interrupt waits: no run ends with a half-written file.
        InterruptsWait wait;
        result = rewrite_from_backup(fs_, step.backup, step.file, step.rules(), dirs,
                                     line_ends_, notes);
    }
    if (result.outcome != StepResult::Outcome::done) {
        print(file_error_message(result, step.file, step.backup));
        failed_ = true;
    }
    return true;
}

}  // namespace

int run(FileSystem& fs, Console& out, const DirectoryQuery& cwd, const Conventions& conventions) {
    Run run(fs, out, conventions.line_ends);
    for (const char* line : kBanner) run.print(line);

    DerivedDirs derived = derive_project_dirs(cwd);
    if (!derived.ok) {
        run.print(derived.error);
        return kExitNoProject;
    }
    ProjectDirs& dirs = derived.dirs;

    // One run per directory: a second one would empty the backups the
    // first is rebuilding its files from.
    const IoErr locked = fs.lock_directory();
    if (locked != IoErr::none && locked != IoErr::no_locks) {
        run.print(lock_error_message(locked));
        return kExitFileError;
    }

    // On Windows settings.bsp gets backslash directories, as its values
    // have; elsewhere "/" is the only separator that names anything.
    if (conventions.forward_slash_settings) use_forward_slashes(dirs);
    run.file_step(kSettingsStep, dirs);
    use_forward_slashes(dirs);
    run.file_step(kBspScriptStep, dirs);
    if (run.file_step(kAppScriptStep, dirs)) {
        // A Makefile that is not there is reported, never rebuilt from a
        // backup left by an earlier run.
        run.file_step(kMakefileStep, dirs);
    }
    return run.failed() ? kExitFileError : kExitDone;
}

}  // namespace treeshift
