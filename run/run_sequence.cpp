#include "run/run_sequence.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "run/messages.h"
#include "run/platform.h"
#include "update/file_steps.h"
#include "update/rules.h"

namespace treeshift {

namespace {

// What the generated scripts, which use the directories unquoted, cannot
// take in them. hw_dir is a part of parent_dir and "hw", so parent_dir
// tells for both.
constexpr const char* kCharactersScriptsCannotTake = " \t\"'$`;&|()<>*?[]";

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
    Run(FileSystem& fs, Console& out, const Conventions& conventions)
        : fs_(fs), out_(out), conventions_(conventions) {}

    void print(std::string_view text) {
        if (!out_.write(text)) failed_ = true;
    }

    // Backup, message, rebuild. Returns whether the file was there (opened
    // for reading); a failure is printed and remembered.
    bool file_step(const FileStep& step, const ProjectDirs& dirs,
                   const ProjectDirs* utf8_dirs = nullptr);

    bool failed() const { return failed_; }

private:
    // Prints the kept-line notes as they come; keeps the lines whose path
    // names nothing, to be told once the file is rebuilt.
    class Notes final : public NoteSink {
    public:
        Notes(Run& run, const char* file, ValueForm form) : run_(run), file_(file), form_(form) {}
        void kept_line(std::size_t line, const char* why) override {
            run_.print(kept_line_message(file_, line, why));
        }
        void path_in_line(std::size_t line, std::string_view value) override {
            const std::string path =
                path_to_check(value, form_, run_.conventions_.slash_only_paths);
            if (!run_.fs_.exists(path.c_str(), utf8_)) {
                missing_.push_back(missing_path_message(file_, line, value));
            }
        }
        void text_in_utf8() override { utf8_ = true; }
        void print_missing_paths() {
            for (const std::string& message : missing_) run_.print(message);
        }

    private:
        Run& run_;
        const char* file_;
        ValueForm form_;
        bool utf8_ = false;
        std::vector<std::string> missing_;
    };

    FileSystem& fs_;
    Console& out_;
    const Conventions& conventions_;
    bool failed_ = false;
};

bool Run::file_step(const FileStep& step, const ProjectDirs& dirs, const ProjectDirs* utf8_dirs) {
    // The backup's first move, opening the file for reading, is the test
    // that the file is there: nothing is touched before it succeeds.
    StepResult result = make_backup(fs_, step.file, step.backup, conventions_.line_ends);
    if (result.outcome == StepResult::Outcome::missing) {
        print(step.not_found_message);
        return false;
    }
    const auto failed = [&] {
        if (result.outcome == StepResult::Outcome::done) return false;
        print(file_error_message(result, step.file, step.backup));
        failed_ = true;
        return true;
    };
    if (failed()) return true;
    print(step.found_message);
    const RuleList rules = step.rules();
    Notes notes(*this, step.file, rules.value_form());
    {
        // From emptying the file until it is rebuilt or put back, an
        // interrupt waits: no run ends with a half-written file.
        InterruptsWait wait;
        result = rewrite_from_backup(fs_, step.backup, step.file, rules, dirs,
                                     conventions_.line_ends, notes, utf8_dirs);
    }
    if (failed()) return true;
    // What the rebuilt file points at is told only once it stands whole.
    notes.print_missing_paths();
    return true;
}

}  // namespace

int run(FileSystem& fs, Console& out, const DirectoryQuery& cwd, const Conventions& conventions) {
    Run run(fs, out, conventions);
    for (const char* line : kBanner) run.print(line);

    DerivedDirs derived = derive_project_dirs(cwd);
    if (!derived.ok) {
        run.print(derived.error);
        return kExitNoProject;
    }
    ProjectDirs& dirs = derived.dirs;
    // A blank or a shell's special character in the new place breaks the
    // generated scripts: the user is told once, and the run goes on.
    if (dirs.parent_dir.find_first_of(kCharactersScriptsCannotTake) != std::string::npos) {
        std::string place = dirs.parent_dir;
        if (conventions.slash_only_paths) std::replace(place.begin(), place.end(), '\\', '/');
        run.print(unsafe_place_message(place));
    }

    // One run per directory: a second one would empty the backups the
    // first is rebuilding its files from.
    const IoErr locked = fs.lock_directory();
    if (locked != IoErr::none && locked != IoErr::no_locks) {
        run.print(lock_error_message(locked));
        return kExitFileError;
    }

    // On Windows settings.bsp gets backslash directories, as its values
    // have; elsewhere "/" is the only separator that names anything.
    if (conventions.slash_only_paths) use_forward_slashes(dirs);
    // settings.bsp is XML: one in UTF-8 gets the directories in UTF-8.
    run.file_step(kSettingsStep, dirs, derived.has_utf8 ? &derived.utf8_dirs : nullptr);
    use_forward_slashes(dirs);
    run.file_step(kBspScriptStep, dirs);
    if (run.file_step(kAppScriptStep, dirs)) {
        // A Makefile that is not there is reported, never rebuilt from a
        // backup left by an earlier run.
        run.file_step(kMakefileStep, dirs);
    }
    return run.failed() ? kExitFileError : kExitDone;
}

bool asks_for_help(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h" || arg == "--version" || arg == "/?") return true;
    }
    return false;
}

int print_help(Console& out) {
    bool written = true;
    for (const char* line : kBanner) written = out.write(line) && written;
    written = out.write(kUsage) && written;
    return written ? kExitDone : kExitFileError;
}

}  // namespace treeshift
