#include "run/run_sequence.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/messages.h"
#include "run/platform.h"
#include "update/file_steps.h"
#include "update/layout_move.h"
#include "update/layout_rules.h"
#include "update/path_values.h"
#include "update/rules.h"

namespace treeshift {

namespace {

// What the generated scripts, which use the directories unquoted, cannot
// take in them. hw_dir is a part of parent_dir and "hw", so parent_dir
// tells for both.
constexpr const char* kCharactersScriptsCannotTake = " \t\"'$`;&|()<>*?[]";

// Notes of one kind printed for one file before the rest are only counted:
// a file of a million lines that name nothing must not flood the console.
constexpr std::size_t kNotesPerKind = 50;

struct FileStep {
    const char* file;
    const char* found_message;
    const char* not_found_message;
    RuleList (*rules)();         // the project laid out as hw/ beside sw/
    RuleList (*layout_rules)();  // --any-layout
};

constexpr FileStep kSettingsStep = {"settings.bsp", "Update settings.bsp\r\n",
                                    "Info: could not found \"settings.bsp\"\r\n", settings_rules,
                                    layout_settings_rules};
constexpr FileStep kBspScriptStep = {"create-this-bsp", "Update create-this-bsp\r\n",
                                     "Info: could not found \"create-this-bsp\"\r\n", bsp_script_rules,
                                     layout_bsp_script_rules};
constexpr FileStep kAppScriptStep = {"create-this-app", "Update create-this-app\r\n",
                                     "Info: could not found \"create-this-app\"\r\n", app_script_rules,
                                     layout_app_script_rules};
constexpr FileStep kMakefileStep = {"Makefile", "Update application Makefile\r\n",
                                    "Info: could not found \"Makefile\"\r\n", makefile_rules,
                                    layout_makefile_rules};

// The four files in the order of a run.
constexpr const FileStep* kSteps[] = {&kSettingsStep, &kBspScriptStep, &kAppScriptStep,
                                      &kMakefileStep};

std::string_view without_end(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// The start of `path` that holds as many "\" as `like` does, ending as
// `like` ends: `like` in another encoding of the same directories.
std::string same_depth(std::string_view path, std::string_view like) {
    const auto wanted = std::count(like.begin(), like.end(), '\\');
    const bool trailing = !like.empty() && like.back() == '\\';
    std::ptrdiff_t seen = 0;
    std::size_t at = 0;
    for (; at < path.size(); ++at) {
        if (path[at] != '\\') continue;
        if (++seen > wanted) break;
        if (seen == wanted && trailing) {
            ++at;
            break;
        }
    }
    return std::string(path.substr(0, at));
}

// Lines of one kind, the first kNotesPerKind kept and the rest counted.
class BoundedNotes {
public:
    void add(std::string line) {
        if (lines_.size() < kNotesPerKind) {
            lines_.push_back(std::move(line));
        } else {
            ++more_;
        }
    }
    bool empty() const { return lines_.empty(); }
    void clear() {
        lines_.clear();
        more_ = 0;
    }
    template <typename Print>
    void print(const char* file, Print print) const {
        for (const std::string& line : lines_) print(line);
        if (more_ > 0) print(more_notes_message(file, more_));
    }

private:
    std::vector<std::string> lines_;
    std::size_t more_ = 0;
};

class Run {
public:
    Run(FileSystem& fs, Console& out, const Conventions& conventions, const RunOptions& options)
        : fs_(fs), out_(out), conventions_(conventions), options_(options) {}

    void print(std::string_view text) {
        if (!out_.write(text)) failed_ = true;
    }
    void fail() { failed_ = true; }
    bool failed() const { return failed_; }

    // What the directory is: others may write to it; its name is no UTF-8;
    // who the run acts as there, from here to its end.
    void set_directory(bool shared, bool name_not_utf8, const Identity& acting) {
        shared_ = shared;
        name_not_utf8_ = name_not_utf8;
        acting_ = acting;
    }

    // Puts back what interrupted runs left, for each of the four files;
    // one whose leftover could not be taken is not stepped on.
    void recover() {
        for (std::size_t i = 0; i < std::size(kSteps); ++i) {
            const Recovery r = recover_leftovers(fs_, kSteps[i]->file, shared_, acting_, options_.dry_run);
            print(recovery_message(r, kSteps[i]->file, options_.undo));
            if (r.outcome == Recovery::Outcome::not_plain || r.outcome == Recovery::Outcome::failed ||
                r.outcome == Recovery::Outcome::file_refused) {
                blocked_[i] = true;
                fail();
            }
            leftover_[i] = r.outcome == Recovery::Outcome::would_restore;
            // The leftover was the last run's: putting it back is that
            // file's undo, and a dry run has said that a run would.
            undone_[i] = r.outcome == Recovery::Outcome::restored || leftover_[i];
        }
    }

    // The step of one file: backup, message, rebuild, notes. Returns
    // whether the file was there. With `layout`, under --any-layout.
    bool file_step(const FileStep& step, const ProjectDirs& dirs,
                   const ProjectDirs* utf8_dirs = nullptr, const LayoutPlaces* layout = nullptr);

    // --any-layout after the leftovers: the move, then each file.
    // `here_utf8`: the current directory in UTF-8 where that differs from
    // the code page's form (Windows), else empty.
    int any_layout(const std::string& here, const std::string& here_utf8, char separator);
    // --undo after the leftovers.
    int undo();

    // Whether some path a rebuilt file holds names nothing.
    bool paths_missing() const { return paths_missing_; }

private:
    // Keeps the notes of a file step, to be printed once the file stands
    // whole; a rebuild that starts over forgets those of the pass before.
    class Notes final : public NoteSink, public StepEvents {
    public:
        Notes(Run& run, const FileStep& step, ValueForm form)
            : run_(run), step_(step), form_(form) {}
        void kept_line(std::size_t line, const char* why) override {
            kept_.add(kept_line_message(step_.file, line, why));
        }
        void path_in_line(std::size_t line, std::string_view, std::string_view value) override {
            const std::string path =
                path_to_check(value, form_, run_.conventions_.slash_only_paths);
            if (!run_.exists(path, utf8_)) {
                missing_.add(missing_path_message(step_.file, line, value));
            }
        }
        void line_changed(std::size_t line, std::string_view text) override {
            changed_.add(would_become_message(step_.file, line, without_end(text)));
        }
        void line_written(std::size_t line, std::string_view text) override {
            if (run_.move_ != nullptr && run_.move_->names_old_place(text)) {
                old_place_.add(old_place_message(step_.file, line, without_end(text)));
            }
        }
        void text_in_utf8() override { utf8_ = true; }
        void reset() override {
            kept_.clear();
            missing_.clear();
            changed_.clear();
            old_place_.clear();
        }
        void backed_up() override { run_.print(step_.found_message); }
        void rebuild_begins() override { wait_ = std::make_unique<InterruptsWait>(); }
        void rebuild_ends() override { wait_.reset(); }

        void print(bool changed_lines) {
            const auto out = [this](const std::string& line) { run_.print(line); };
            if (changed_lines) changed_.print(step_.file, out);
            kept_.print(step_.file, out);
            missing_.print(step_.file, out);
            old_place_.print(step_.file, out);
            if (!missing_.empty()) run_.paths_missing_ = true;
        }

    private:
        Run& run_;
        const FileStep& step_;
        ValueForm form_;
        bool utf8_ = false;
        BoundedNotes kept_, missing_, changed_, old_place_;
        // While the file is rebuilt in place, or put back after a failed
        // rebuild, an interrupt waits: no run ends with a half-written file.
        std::unique_ptr<InterruptsWait> wait_;
    };

    // Whether a path names something, looked up as the acting user; root
    // where others can write follows no link of theirs.
    bool exists(const std::string& path, bool utf8) {
        return fs_.exists(path.c_str(), utf8, acting_, shared_ && acting_.root());
    }

    std::size_t index_of(const FileStep& step) const {
        return std::find(std::begin(kSteps), std::end(kSteps), &step) - std::begin(kSteps);
    }

    // The step's request as this run makes it; with `layout`, under
    // --any-layout.
    StepRequest request_for(const FileStep& step, const ProjectDirs& dirs,
                            const ProjectDirs* utf8_dirs, const LayoutPlaces* layout) const {
        StepRequest request;
        request.file = step.file;
        request.rules = layout != nullptr ? step.layout_rules() : step.rules();
        request.dirs = &dirs;
        request.utf8_dirs = utf8_dirs;
        request.layout = layout;
        request.line_ends = conventions_.line_ends;
        request.shared_directory = shared_;
        request.acting = &acting_;
        // Only settings.bsp, which is XML, may be UTF-8.
        request.name_not_utf8 = &step == &kSettingsStep && name_not_utf8_;
        request.dry_run = options_.dry_run;
        request.read_from_leftover = leftover_[index_of(step)];
        return request;
    }

    FileSystem& fs_;
    Console& out_;
    const Conventions& conventions_;
    const RunOptions& options_;
    bool failed_ = false;
    bool paths_missing_ = false;
    bool blocked_[std::size(kSteps)] = {};
    bool leftover_[std::size(kSteps)] = {};
    bool undone_[std::size(kSteps)] = {};
    const LayoutMove* move_ = nullptr;  // --any-layout, once found
    bool shared_ = false;
    bool name_not_utf8_ = false;
    Identity acting_;
};

bool Run::file_step(const FileStep& step, const ProjectDirs& dirs, const ProjectDirs* utf8_dirs,
                    const LayoutPlaces* layout) {
    if (blocked_[index_of(step)]) return true;  // told already, with the leftover
    StepRequest request = request_for(step, dirs, utf8_dirs, layout);
    Notes notes(*this, step, request.rules.value_form());
    request.notes = &notes;
    request.events = &notes;
    const StepResult result = update_file(fs_, request);

    using Outcome = StepResult::Outcome;
    switch (result.outcome) {
        case Outcome::missing:
            print(step.not_found_message);
            return false;
        case Outcome::done:
        case Outcome::unchanged:
        case Outcome::would_update:
        case Outcome::would_keep:
            print(step_message(result, step.file));
            notes.print(result.outcome == Outcome::would_update);
            return true;
        default:
            print(step_message(result, step.file));
            fail();
            return true;
    }
}

int Run::any_layout(const std::string& here, const std::string& here_utf8, char separator) {
    // The path values of the files a run takes, in the run's order: the
    // Makefile only after a create-this-app.
    class Collector final : public NoteSink {
    public:
        void kept_line(std::size_t, const char*) override {}
        void path_in_line(std::size_t, std::string_view key, std::string_view value) override {
            std::string path(value);
            if (xml_) path = xml_decode(value).value_or(path);
            if (key == "<BspGeneratedLocation>" && generated.empty()) generated = path;
            values.add(std::move(path));
        }
        bool xml_ = false;
        PairValues values;  // bounded: a file may hold millions
        std::string generated;
    } collector;
    std::vector<const FileStep*> present;
    bool app_script_there = false;
    for (const FileStep* step : kSteps) {
        if (step == &kMakefileStep && !app_script_there) break;
        const std::size_t i = index_of(*step);
        collector.xml_ = step == &kSettingsStep;
        const bool there =
            blocked_[i] || scan_file(fs_, step->file, shared_, leftover_[i], step->layout_rules(), nullptr, collector);
        if (there) present.push_back(step);
        if (step == &kAppScriptStep) app_script_there = there;
    }

    const std::optional<LayoutMove> move =
        find_move(collector.values.values(), collector.generated, here, separator,
                  [this](const std::string& path) { return exists(path, false); });
    if (!move) {
        print(kNoPairFound);
        return failed() ? kExitFileError : kExitDone;
    }
    move_ = &*move;
    // Files that point here already find their own place: no move to tell.
    if (move->old_root() != move->new_root()) print(moving_message(move->old_root(), move->new_root()));

    // settings.bsp's paths are the system's; the scripts' and the
    // makefile's take "/" everywhere.
    std::string here_in_settings = here;
    if (conventions_.slash_only_paths) std::replace(here_in_settings.begin(), here_in_settings.end(), '\\', '/');
    LayoutPlaces settings_places{move_, here_in_settings, conventions_.slash_only_paths ? '/' : '\\'};
    // A UTF-8 settings.bsp gets the new place in UTF-8 where the system's
    // code page is another: the new root is as many components of the
    // current directory's UTF-8 form as it has of the code page's.
    std::optional<LayoutMove> utf8_move;
    LayoutPlaces utf8_places;
    if (!here_utf8.empty()) {
        utf8_move.emplace(move_->old_root(), same_depth(here_utf8, move_->new_root()));
        utf8_places = LayoutPlaces{&*utf8_move, here_utf8, settings_places.separator};
        settings_places.utf8 = &utf8_places;
    }
    const LayoutPlaces script_places{move_, here, '/'};
    const auto places_of = [&](const FileStep& step) {
        return &step == &kSettingsStep ? &settings_places : &script_places;
    };

    // Nothing is touched when nothing would change.
    const ProjectDirs none;
    bool changes = false;
    for (const FileStep* step : present) {
        if (blocked_[index_of(*step)]) continue;
        StepRequest request = request_for(*step, none, nullptr, places_of(*step));
        request.dry_run = true;
        const StepResult seen = update_file(fs_, request);
        // One that cannot be read is left to its step to report.
        if (seen.outcome != StepResult::Outcome::would_keep) changes = true;
    }
    if (!changes) {
        print(kAlreadyPointHere);
        return failed() ? kExitFileError : kExitDone;
    }

    file_step(kSettingsStep, none, nullptr, &settings_places);
    file_step(kBspScriptStep, none, nullptr, &script_places);
    if (file_step(kAppScriptStep, none, nullptr, &script_places)) {
        file_step(kMakefileStep, none, nullptr, &script_places);
    }
    return failed() ? kExitFileError : kExitDone;
}

int Run::undo() {
    for (const FileStep* step : kSteps) {
        const std::size_t i = index_of(*step);
        // A leftover .new is its file's undo: a run puts that back instead.
        if (blocked_[i] || undone_[i]) continue;
        const RuleList path_rules[2] = {step->rules(), step->layout_rules()};
        const Undo u = undo_file(fs_, step->file, path_rules, shared_, acting_, options_.dry_run);
        print(undo_message(u, step->file));
        switch (u.outcome) {
            case Undo::Outcome::nothing:
            case Undo::Outcome::restored:
            case Undo::Outcome::would_restore:
            case Undo::Outcome::no_backup:
                break;
            default:
                fail();
        }
    }
    return failed() ? kExitFileError : kExitDone;
}

}  // namespace

namespace {

// Whether every line of the banner was written.
bool print_banner(Console& out) {
    bool written = true;
    for (const char* line : kBanner) written = out.write(line) && written;
    return written;
}

}  // namespace

int run(FileSystem& fs, Console& out, const DirectoryQuery& cwd, const Conventions& conventions,
        const RunOptions& options) {
    Run run(fs, out, conventions, options);
    if (!print_banner(out)) run.fail();

    // --any-layout and --undo need no sw/, and no fixed buffer: of the
    // directory errors they keep those for a directory that cannot be had,
    // or cannot be written into the files.
    const bool any_place = options.any_layout || options.undo;
    DerivedDirs derived = derive_project_dirs(cwd);
    // --undo writes no path into the files: any name will do.
    if (!cwd.unmappable && (options.undo || (any_place && cwd.untakeable == nullptr))) {
        derived.ok = !cwd.native.empty();
        derived.error = kDirectoryBufferTooSmall;
    }
    if (!derived.ok) {
        run.print(derived.error);
        if (derived.error == kWrongProjectStructure) run.print(kTryAnyLayout);
        return kExitNoProject;
    }
    ProjectDirs& dirs = derived.dirs;
    // A blank or a shell's special character in the new place breaks the
    // generated scripts: the user is told once, and the run goes on.
    std::string place = options.any_layout ? std::string(cwd.native) : dirs.parent_dir;
    if (!options.undo && place.find_first_of(kCharactersScriptsCannotTake) != std::string::npos) {
        if (conventions.slash_only_paths) std::replace(place.begin(), place.end(), '\\', '/');
        run.print(unsafe_place_message(place));
    }

    // One run per directory: a second one would take the backups the first
    // is rebuilding its files from. A dry run writes nothing to guard.
    Identity acting = fs.runner();
    const IoErr locked = fs.open_directory(!options.dry_run);
    if (locked != IoErr::none && locked != IoErr::no_locks) {
        run.print(lock_error_message(locked));
        return kExitFileError;
    }
    // Root in another user's directory acts as that user from here on,
    // before any leftover is looked at.
    DirectoryFacts directory;
    if (IoErr err = fs.act_for_directory(acting, directory); err != IoErr::none) {
        run.print(directory.identity_error != IoErr::none ? act_as_owner_error_message(err)
                                                          : lock_error_message(err));
        return kExitFileError;
    }
    run.set_directory(directory.shared, cwd.not_utf8, acting);
    run.recover();
    if (options.undo) return run.undo();
    if (options.any_layout) {
        const std::string utf8 = cwd.utf8 != cwd.native ? std::string(cwd.utf8) : std::string();
        return run.any_layout(std::string(cwd.native), utf8, conventions.slash_only_paths ? '/' : '\\');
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
    if (run.paths_missing()) run.print(kUndoThenAnyLayout);
    return run.failed() ? kExitFileError : kExitDone;
}

int print_help(Console& out) {
    const bool written = print_banner(out);
    return out.write(kUsage) && written ? kExitDone : kExitFileError;
}

int print_refusal(Console& out, const std::string& error) {
    // Nothing was touched: the refusal's status stands whether or not
    // its line could be written.
    print_banner(out);
    out.write(error);
    return kExitNoProject;
}

}  // namespace treeshift
