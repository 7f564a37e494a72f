#include "run/run_sequence.h"

#include <algorithm>
#include <functional>
#include <memory>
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

// While a step writes, from its first write to its last rename and
// directory sync, an interrupt waits: a run it stops leaves each file done,
// with its backup at its name, or not begun.
class InterruptsWaitForWrites : public StepEvents {
public:
    void writes_begin() override { wait_ = std::make_unique<InterruptsWait>(); }
    void writes_end() override { wait_.reset(); }

private:
    std::unique_ptr<InterruptsWait> wait_;
};

class Run {
public:
    Run(FileSystem& fs, Console& out, const Conventions& conventions, const RunOptions& options,
        FileClaims* claims)
        : fs_(fs), out_(out), conventions_(conventions), options_(options), claims_(claims) {}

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
            InterruptsWaitForWrites events;
            const Recovery r =
                recover_leftovers(fs_, kSteps[i]->file, shared_, acting_, options_.dry_run ? DryRun::yes : DryRun::no, &events);
            print(recovery_message(r, kSteps[i]->file, options_.undo));
            if (r.outcome == Recovery::Outcome::not_plain || r.outcome == Recovery::Outcome::failed ||
                r.outcome == Recovery::Outcome::file_refused) {
                state_[i].blocked = true;
                fail();
            }
            state_[i].leftover = r.outcome == Recovery::Outcome::would_restore;
            if (r.outcome == Recovery::Outcome::restored || state_[i].leftover) changed_ = true;
            if (r.outcome == Recovery::Outcome::restored) restored_ = true;
            // The leftover was the last run's: putting it back is that
            // file's undo, and a dry run has said that a run would.
            state_[i].undone = r.outcome == Recovery::Outcome::restored || state_[i].leftover;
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
    // Whether a file was updated or restored (in a dry run, would be).
    bool changed() const { return changed_; }

private:
    // Keeps the notes of a file step, to be printed once the file stands
    // whole; a rebuild that starts over forgets those of the pass before.
    class Notes final : public NoteSink, public InterruptsWaitForWrites {
    public:
        Notes(Run& run, const FileStep& step, ValueForm form)
            : run_(run), step_(step), form_(form) {}
        void kept_line(std::size_t line, const char* why) override {
            if (kept_.empty()) first_kept_ = why;
            kept_.add(kept_line_message(step_.file, line, why));
        }
        void path_in_line(std::size_t line, std::string_view, std::string_view value) override {
            const std::string path =
                path_to_check(value, form_, run_.conventions_.slash_only_paths);
            if (!run_.exists(path, utf8_)) {
                missing_.add(missing_path_message(step_.file, line, shown(value)));
            }
        }
        void line_changed(std::size_t line, std::string_view text) override {
            changed_.add(would_become_message(step_.file, line, shown(without_end(text))));
        }
        void line_written(std::size_t line, std::string_view text) override {
            // A UTF-8 settings.bsp holds the old place in UTF-8.
            const LayoutMove* move = utf8_ && run_.utf8_move_ != nullptr ? run_.utf8_move_ : run_.move_;
            if (move == nullptr) return;
            // settings.bsp's values are read as XML text: "R&amp;D" is "R&D".
            const bool xml = is_xml_form(form_) && text.find('&') != std::string_view::npos;
            if (move->names_old_place(xml ? std::string_view(xml_decode_what_can_be(text)) : text)) {
                old_place_.add(old_place_message(step_.file, line, shown(without_end(text))));
            }
        }
        void text_in_utf8() override { utf8_ = true; }
        void reset() override {
            first_kept_ = nullptr;
            kept_.clear();
            missing_.clear();
            changed_.clear();
            old_place_.clear();
        }
        void backed_up() override { run_.print(step_.found_message); }

        void print(bool changed_lines) {
            const auto out = [this](const std::string& line) { run_.print(line); };
            if (changed_lines) changed_.print(step_.file, out);
            kept_.print(step_.file, out);
            missing_.print(step_.file, out);
            old_place_.print(step_.file, out);
            if (!missing_.empty()) run_.paths_missing_ = true;
        }
        // The kept-line notes alone, and the first one's reason (null when
        // no line was kept).
        void print_kept() {
            kept_.print(step_.file, [this](const std::string& line) { run_.print(line); });
        }
        const char* first_kept() const { return first_kept_; }
        // The notes on paths that name nothing alone.
        void print_missing() {
            missing_.print(step_.file, [this](const std::string& line) { run_.print(line); });
        }

    private:
        // Text of the file as the messages show it: in the code page, as
        // every path the run prints, where the file is UTF-8.
        std::string shown(std::string_view text) const {
            if (!utf8_) return std::string(text);
            return code_page_from_utf8(text).value_or(std::string(text));
        }

        Run& run_;
        const FileStep& step_;
        ValueForm form_;
        bool utf8_ = false;
        const char* first_kept_ = nullptr;
        BoundedNotes kept_, missing_, changed_, old_place_;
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
        request.read_from_leftover = state_[index_of(step)].leftover;
        request.claims = claims_;
        // --any-layout touches only what it changes.
        if (layout != nullptr) request.no_change = NoChange::leave_alone;
        return request;
    }

    FileSystem& fs_;
    Console& out_;
    const Conventions& conventions_;
    const RunOptions& options_;
    FileClaims* claims_;
    bool failed_ = false;
    bool restored_ = false;  // a leftover was put back into its file
    bool changed_ = false;
    bool paths_missing_ = false;
    // What the run learnt of each file's step, in the order of kSteps.
    struct StepState {
        bool blocked = false;   // its leftover could not be taken: it is not stepped on
        bool leftover = false;  // a dry run found the .new a run would put back first
        bool undone = false;    // put back from its .new already
        bool refused = false;   // --any-layout: its scan was refused
    };
    StepState state_[std::size(kSteps)];
    const LayoutMove* move_ = nullptr;  // --any-layout, once found
    const LayoutMove* utf8_move_ = nullptr;  // the same in UTF-8, where that differs
    bool shared_ = false;
    bool name_not_utf8_ = false;
    Identity acting_;
};

bool Run::file_step(const FileStep& step, const ProjectDirs& dirs, const ProjectDirs* utf8_dirs,
                    const LayoutPlaces* layout) {
    if (state_[index_of(step)].blocked) return true;  // told already, with the leftover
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
        case Outcome::needs_no_change:
        case Outcome::would_update:
        case Outcome::would_keep:
            if (result.outcome == Outcome::done || result.outcome == Outcome::would_update) changed_ = true;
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
    // The path values of the files a run takes, in the run's order, and the
    // notes on those that name nothing, for an ending before the steps.
    class Collector final : public NoteSink {
    public:
        explicit Collector(Notes* notes = nullptr) : notes_(notes) {}
        void kept_line(std::size_t, const char*) override {}
        void path_in_line(std::size_t line, std::string_view key, std::string_view value) override {
            if (notes_ != nullptr) notes_->path_in_line(line, key, value);
            std::string path(value);
            if (xml_) path = xml_decode(value).value_or(path);
            // The move is found in the code page, as the disk is asked and
            // the scripts are written.
            if (utf8_) path = code_page_from_utf8(path).value_or(path);
            if (key == "<BspGeneratedLocation>" && generated.empty()) generated = path;
            values.add(std::move(path));
        }
        void line_written(std::size_t, std::string_view text) override {
            if (makefile_ && sets_a_makefile_key(text)) makefile_keys = true;
        }
        void text_in_utf8() override {
            utf8_ = true;
            if (notes_ != nullptr) notes_->text_in_utf8();
        }
        Notes* notes_;
        bool xml_ = false;
        bool utf8_ = false;  // the file is UTF-8 XML
        bool makefile_ = false;
        bool makefile_keys = false;
        PairValues values;  // bounded: a file may hold millions
        std::string generated;
    } collector;
    std::vector<const FileStep*> present;
    std::vector<std::unique_ptr<Notes>> scan_notes;
    // A file that is there but could not be read, or was refused, is told
    // once: at its step, or before the ending of a run that stops first.
    std::string refusals;
    bool settings_read = false;
    std::size_t other_files_from = 0;
    bool app_script_there = false;
    bool makefile_alone = false;
    // The pass over each file reads its lines as the run does: a lone CR
    // ends one; with no move, it changes nothing.
    const LayoutPlaces unmoved;
    for (const FileStep* step : kSteps) {
        const std::size_t i = index_of(*step);
        const RuleList rules = step->layout_rules();
        scan_notes.push_back(std::make_unique<Notes>(*this, *step, rules.value_form()));
        collector.notes_ = scan_notes.back().get();
        collector.xml_ = step == &kSettingsStep;
        collector.utf8_ = false;
        collector.makefile_ = step == &kMakefileStep;
        collector.values.next_file();
        if (step == &kBspScriptStep) other_files_from = collector.values.size();
        bool there = true;
        if (!state_[i].blocked) {
            const StepResult scanned = scan_file(fs_, step->file, shared_, state_[i].leftover ? ScanOf::leftover : ScanOf::file, rules, &unmoved, collector);
            there = scanned.outcome != StepResult::Outcome::missing;
            if (scanned.outcome == StepResult::Outcome::done) {
                if (step == &kSettingsStep) settings_read = !state_[i].leftover;
            } else if (there) {
                refusals += step_message(scanned, step->file);
                state_[i].refused = true;
                fail();
            }
        }
        // A Makefile without a create-this-app is taken when it sets one
        // of the application's keys; a BSP's own generated one does not.
        if (step == &kMakefileStep && !app_script_there) {
            makefile_alone = there && (collector.makefile_keys || state_[i].refused);
            there = makefile_alone;
        }
        if (there) present.push_back(step);
        if (step == &kAppScriptStep) app_script_there = there;
    }
    const auto print_missing = [&] {
        for (const auto& notes : scan_notes) notes->print_missing();
    };
    // Where settings.bsp's backup says it was generated: a run cut off
    // after settings.bsp leaves the old place there alone.
    std::string earlier_generated;
    if (settings_read) {
        Collector earlier;
        earlier.xml_ = true;
        if (scan_backup(fs_, kSettingsStep.file, kSettingsStep.layout_rules(), earlier)) {
            earlier_generated = earlier.generated;
        }
    }

    const std::optional<LayoutMove> move =
        find_move(collector.values.values(), collector.generated, here, separator,
                  [this](const std::string& path) { return exists(path, false); },
                  earlier_generated, other_files_from);
    // An ending before the steps: the files' refusals, its line, and,
    // where nothing moves, the values that name nothing, which say why.
    const auto end_before_steps = [&](const std::string& ending, int status, bool with_missing) {
        print(refusals);
        print(restored_ ? after_restore(ending) : ending);
        if (with_missing) print_missing();
        return failed() ? kExitFileError : status;
    };
    if (!move) {
        // A directory that holds none of the files is likely a project's
        // top, where a run over the tree below is what was meant. The top's
        // own Makefile, which this mode does not take alone, is none of them.
        const bool none_here = std::none_of(std::begin(kSteps), std::end(kSteps), [&](const FileStep* step) {
            if (step == &kMakefileStep) return std::find(present.begin(), present.end(), step) != present.end();
            return exists(step->file, false);
        });
        return end_before_steps(none_here && !options_.recursive ? kNoneHereTryRecursive : kNoPairFound, kExitDone,
                                true);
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
    // Its old root is in UTF-8 there too: the move is found in the code page.
    std::optional<LayoutMove> utf8_move;
    LayoutPlaces utf8_places;
    const auto in_utf8 = [](const std::string& text) { return utf8_from_code_page(text).value_or(text); };
    if (!here_utf8.empty() || in_utf8(move_->old_root()) != move_->old_root()) {
        utf8_move.emplace(in_utf8(move_->old_root()),
                          here_utf8.empty() ? move_->new_root() : same_depth(here_utf8, move_->new_root()),
                          in_utf8(move_->pair_old_place()));
        utf8_places = LayoutPlaces{&*utf8_move, here_utf8.empty() ? here_in_settings : here_utf8,
                                   settings_places.separator};
        settings_places.utf8 = &utf8_places;
        utf8_move_ = &*utf8_move;
    }
    // A value below the old root that did not move stays: the disk says so.
    const auto exists_in = [this](bool utf8) {
        return [this, utf8](const std::string& path) {
            std::string name = path;
            if (conventions_.slash_only_paths) std::replace(name.begin(), name.end(), '\\', '/');
            return this->exists(name, utf8);
        };
    };
    const std::function<bool(const std::string&)> exists = exists_in(false), exists_utf8 = exists_in(true);
    settings_places.exists = &exists;
    utf8_places.exists = &exists_utf8;
    LayoutPlaces script_places{move_, here, '/'};
    script_places.exists = &exists;
    const auto places_of = [&](const FileStep& step) {
        return &step == &kSettingsStep ? &settings_places : &script_places;
    };

    // Nothing is touched when nothing would change. A value kept for a
    // limit is no reason to call the files moved already.
    const ProjectDirs none;
    bool changes = false;
    std::vector<std::unique_ptr<Notes>> seen_notes;
    const char* kept_for_limit = nullptr;
    for (const FileStep* step : present) {
        const std::size_t i = index_of(*step);
        if (state_[i].blocked || state_[i].refused) continue;
        StepRequest request = request_for(*step, none, nullptr, places_of(*step));
        request.dry_run = true;
        seen_notes.push_back(std::make_unique<Notes>(*this, *step, request.rules.value_form()));
        request.notes = seen_notes.back().get();
        const StepResult seen = update_file(fs_, request);
        if (kept_for_limit == nullptr) kept_for_limit = seen_notes.back()->first_kept();
        // One that cannot be read is left to its step to report.
        if (seen.outcome != StepResult::Outcome::would_keep) changes = true;
    }
    if (!changes && kept_for_limit == nullptr) return end_before_steps(kAlreadyPointHere, kExitDone, true);
    if (!changes) {
        for (const auto& notes : seen_notes) notes->print_kept();
        return end_before_steps(no_value_fits_message(kept_for_limit), kExitNoValueFits, false);
    }

    file_step(kSettingsStep, none, nullptr, &settings_places);
    file_step(kBspScriptStep, none, nullptr, &script_places);
    if (file_step(kAppScriptStep, none, nullptr, &script_places) || makefile_alone) {
        file_step(kMakefileStep, none, nullptr, &script_places);
    }
    return failed() ? kExitFileError : kExitDone;
}

int Run::undo() {
    // The files without a backup are named only beside one that has one:
    // where none has, one line says so.
    std::string no_backups;
    bool any_backup = false;
    for (const FileStep* step : kSteps) {
        const std::size_t i = index_of(*step);
        // A leftover .new is its file's undo: a run puts that back instead.
        if (state_[i].undone) any_backup = true;
        if (state_[i].blocked || state_[i].undone) {
            any_backup = any_backup || state_[i].blocked;
            continue;
        }
        const RuleList path_rules[2] = {step->rules(), step->layout_rules()};
        InterruptsWaitForWrites events;
        const Undo u = undo_file(fs_, step->file, path_rules, shared_, acting_, options_.dry_run ? DryRun::yes : DryRun::no,
                                 conventions_.line_ends, &events, claims_);
        switch (u.outcome) {
            case Undo::Outcome::nothing:
                break;
            case Undo::Outcome::no_backup:
                if (any_backup) {
                    print(undo_message(u, step->file));
                } else {
                    no_backups += undo_message(u, step->file);
                }
                break;
            case Undo::Outcome::restored:
            case Undo::Outcome::would_restore:
                changed_ = true;
                any_backup = true;
                print(no_backups);
                no_backups.clear();
                print(undo_message(u, step->file));
                break;
            default:
                any_backup = true;
                print(no_backups);
                no_backups.clear();
                print(undo_message(u, step->file));
                fail();
        }
    }
    if (!any_backup) print(kNoBackupHere);
    return failed() ? kExitFileError : kExitDone;
}

}  // namespace

bool print_banner(Console& out) {
    bool written = true;
    for (const char* line : kBanner) written = out.write(line) && written;
    return written;
}

int run(FileSystem& fs, Console& out, const CurrentDirectory& cwd, const Conventions& conventions,
        const RunOptions& options) {
    const bool banner = print_banner(out);
    const DirectoryRun r = run_directory(fs, out, cwd, conventions, options, nullptr);
    bool written = true;
    if (r.wrong_structure) {
        // None of the four files here: likely a project's top, where a run
        // over the tree below is what was meant. A Makefile alone is never
        // this run's: at a top it is the project's own, and where it is an
        // application's, a run over the tree takes this directory too.
        // Names of this directory, looked up as they stand.
        const Identity runner = fs.runner();
        const bool none_here = std::none_of(std::begin(kSteps), std::end(kSteps), [&](const FileStep* step) {
            return step != &kMakefileStep && fs.exists(step->file, false, runner, false);
        });
        written = out.write(none_here ? kTryRecursive : kTryAnyLayout);
    }
    if (r.paths_missing) written = out.write(kUndoThenAnyLayout) && written;
    // A directory error's status stands whether or not its line was written.
    if (r.status == kExitDone && (!banner || !written)) return kExitFileError;
    return r.status;
}

DirectoryRun run_directory(FileSystem& fs, Console& out, const CurrentDirectory& cwd,
                           const Conventions& conventions, const RunOptions& options,
                           FileClaims* claims) {
    Run run(fs, out, conventions, options, claims);
    DirectoryRun result;
    const auto ended = [&](int status) {
        result.status = status;
        result.changed = run.changed();
        return result;
    };

    // --any-layout and --undo need no sw/, and no fixed buffer: of the
    // directory errors they keep those for a directory that cannot be had,
    // or cannot be written into the files.
    const bool any_place = options.any_layout || options.undo;
    DerivedDirs derived = derive_project_dirs(cwd);
    // --undo writes no path into the files: any name will do.
    if (!cwd.unmappable && (options.undo || (any_place && cwd.untakeable == nullptr))) {
        derived.error = cwd.native.empty() ? DirectoryError::buffer_too_small : DirectoryError::none;
    }
    if (!derived.ok()) {
        run.print(directory_error_message(derived));
        result.wrong_structure = derived.error == DirectoryError::wrong_structure;
        return ended(kExitNoProject);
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
        return ended(kExitFileError);
    }
    // Root in another user's directory acts as that user from here on,
    // before any leftover is looked at.
    DirectoryFacts directory;
    if (IoErr err = fs.act_for_directory(acting, directory); err != IoErr::none) {
        run.print(directory.identity_error != IoErr::none ? act_as_owner_error_message(err)
                                                          : lock_error_message(err));
        return ended(kExitFileError);
    }
    run.set_directory(directory.shared, cwd.not_utf8, acting);
    run.recover();
    if (options.undo) return ended(run.undo());
    if (options.any_layout) {
        const std::string utf8 = cwd.utf8 != cwd.native ? std::string(cwd.utf8) : std::string();
        return ended(run.any_layout(std::string(cwd.native), utf8, conventions.slash_only_paths ? '/' : '\\'));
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
    result.paths_missing = run.paths_missing();
    return ended(run.failed() ? kExitFileError : kExitDone);
}

int print_help(Console& out) {
    const bool written = print_banner(out);
    return out.write(kUsage) && written ? kExitDone : kExitFileError;
}

int print_version(Console& out) { return out.write(kVersionLine) ? kExitDone : kExitFileError; }

int print_refusal(Console& out, const std::string& error) {
    // Nothing was touched: the refusal's status stands whether or not
    // its line could be written.
    print_banner(out);
    out.write(error);
    return kExitNoProject;
}

}  // namespace treeshift
