#include "run/run_sequence.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "run/messages.h"
#include "run/platform.h"
#include "update/file_steps.h"
#include "update/layout_plan.h"
#include "update/step_notes.h"
#include "update/steps.h"

namespace treeshift {

namespace {

// What the generated scripts, which use the directories unquoted, cannot
// take in them. hw_dir is a part of parent_dir and "hw", so parent_dir
// tells for both.
constexpr const char* kCharactersScriptsCannotTake = " \t\"'$`;&|()<>*?[]";

// The platform's conversions, for the layout plan.
constexpr CodePage kCodePage = {utf8_from_code_page, code_page_from_utf8};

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

// The same for a file step, which says "Update ..." once its file is
// backed up.
class FileStepEvents final : public InterruptsWaitForWrites {
public:
    FileStepEvents(Console& out, StepId step, bool& failed) : out_(out), step_(step), failed_(failed) {}
    void backed_up() override {
        if (!out_.write(step_begun_message(step_))) failed_ = true;
    }

private:
    Console& out_;
    StepId step_;
    bool& failed_;
};

// Which of a step's notes are printed.
enum class Changes { shown, not_shown };

class Run {
public:
    Run(FileSystem& fs, Console& out, const Conventions& conventions, const RunOptions& options,
        FileClaims* claims)
        : fs_(fs), out_(out), options_(options) {
        context_.line_ends = conventions.line_ends;
        context_.slash_only_paths = conventions.slash_only_paths;
        context_.dry_run = options.dry_run ? DryRun::yes : DryRun::no;
        context_.claims = claims;
    }

    void print(std::string_view text) {
        if (!out_.write(text)) failed_ = true;
    }
    void fail() { failed_ = true; }
    bool failed() const { return failed_; }

    // What the directory is: others may write to it; its name is no UTF-8;
    // who the run acts as there, from here to its end.
    void set_directory(bool shared, bool name_not_utf8, const Identity& acting) {
        context_.shared = shared;
        context_.name_not_utf8 = name_not_utf8;
        context_.acting = acting;
    }

    // Puts back what interrupted runs left, for each of the four files;
    // one whose leftover could not be taken is not stepped on.
    void recover() {
        for_each_step(Mode::leftovers, [this](const FileStep& step) {
            StepState& state = state_[index_of(step.id)];
            InterruptsWaitForWrites events;
            const Recovery r = recover_leftovers(fs_, step.file, context_, &events);
            print(recovery_message(r, step.file, options_.undo));
            using Outcome = Recovery::Outcome;
            if (r.outcome == Outcome::not_plain || r.outcome == Outcome::failed ||
                r.outcome == Outcome::file_refused) {
                state.blocked = true;
                fail();
            }
            state.leftover = r.outcome == Outcome::would_restore;
            if (r.outcome == Outcome::restored || state.leftover) changed_ = true;
            if (r.outcome == Outcome::restored) restored_ = true;
            // The leftover was the last run's: putting it back is that
            // file's undo, and a dry run has said that a run would.
            state.undone = r.outcome == Outcome::restored || state.leftover;
            return true;
        });
    }

    // The run with no argument after the leftovers.
    int fixed_layout(ProjectDirs& dirs, const ProjectDirs* utf8_dirs);
    // --any-layout after the leftovers.
    int any_layout(const LayoutHere& here);
    // --undo after the leftovers.
    int undo();

    // Whether some path a rebuilt file holds names nothing.
    bool paths_missing() const { return paths_missing_; }
    // Whether a file was updated or restored (in a dry run, would be).
    bool changed() const { return changed_; }

private:
    // The step of one file: backup, message, rebuild, notes. Returns
    // whether the file was there. With `layout`, under --any-layout.
    bool file_step(const FileStep& step, const ProjectDirs& dirs, const ProjectDirs* utf8_dirs,
                   const LayoutPlaces* layout);

    // Notes of one kind of `of`, each worded by `word`, then the count of
    // those beyond the bound.
    void print_notes(const NoteList& notes, const char* file, const StepNotes& of,
                     std::string (*word)(const char*, std::size_t, std::string_view));
    // A file step's notes in their order: the changed lines (a dry run's),
    // kept lines, paths that name nothing, lines that name the old place.
    void print_notes(const StepNotes& notes, const char* file, Changes changes);
    void print_kept(const StepNotes& notes, const char* file);

    FileSystem& fs_;
    Console& out_;
    const RunOptions& options_;
    StepContext context_;
    bool failed_ = false;
    bool restored_ = false;  // a leftover was put back into its file
    bool changed_ = false;
    bool paths_missing_ = false;
    std::array<StepState, kStepCount> state_;  // in the order of kSteps
};

std::string kept_note_message(const char* file, std::size_t line, std::string_view why) {
    return kept_line_message(file, line, why.data());
}

void Run::print_notes(const NoteList& notes, const char* file, const StepNotes& of,
                      std::string (*word)(const char*, std::size_t, std::string_view)) {
    for (const Note& note : notes.notes()) {
        // Text of the file as the messages show it: in the code page, as
        // every path the run prints, where the file is UTF-8.
        const std::string shown = of.in_utf8() ? code_page_from_utf8(note.text).value_or(note.text) : note.text;
        print(word(file, note.line, note.why != nullptr ? std::string_view(note.why) : std::string_view(shown)));
    }
    if (notes.more() > 0) print(more_notes_message(file, notes.more()));
}

void Run::print_kept(const StepNotes& notes, const char* file) {
    print_notes(notes.kept(), file, notes, kept_note_message);
}

void Run::print_notes(const StepNotes& notes, const char* file, Changes changes) {
    if (changes == Changes::shown) print_notes(notes.changed(), file, notes, would_become_message);
    print_kept(notes, file);
    print_notes(notes.missing(), file, notes, missing_path_message);
    print_notes(notes.old_place(), file, notes, old_place_message);
    if (!notes.missing().empty()) paths_missing_ = true;
}

bool Run::file_step(const FileStep& step, const ProjectDirs& dirs, const ProjectDirs* utf8_dirs,
                    const LayoutPlaces* layout) {
    const StepState& state = state_[index_of(step.id)];
    if (state.blocked) return true;  // told already, with the leftover
    StepRequest request = request_for(step, context_, state, dirs, utf8_dirs, layout);
    // Under --any-layout, lines that still name the old place are noted:
    // in UTF-8 where the file is, as its places are.
    const LayoutMove* move = layout != nullptr ? layout->move : nullptr;
    const LayoutMove* utf8_move = layout != nullptr && layout->utf8 != nullptr ? layout->utf8->move : nullptr;
    StepNotes notes(fs_, context_, request.rules.value_form(), move, utf8_move);
    FileStepEvents events(out_, step.id, failed_);
    request.notes = &notes;
    request.events = &events;
    const StepResult result = update_file(fs_, request);

    using Outcome = StepResult::Outcome;
    switch (result.outcome) {
        case Outcome::missing:
            print(step_missing_message(step.id));
            return false;
        case Outcome::done:
        case Outcome::unchanged:
        case Outcome::needs_no_change:
        case Outcome::would_update:
        case Outcome::would_keep:
            if (result.outcome == Outcome::done || result.outcome == Outcome::would_update) changed_ = true;
            print(step_message(result, step.file));
            print_notes(notes, step.file, result.outcome == Outcome::would_update ? Changes::shown : Changes::not_shown);
            return true;
        default:
            print(step_message(result, step.file));
            fail();
            return true;
    }
}

int Run::fixed_layout(ProjectDirs& dirs, const ProjectDirs* utf8_dirs) {
    // On Windows settings.bsp gets backslash directories, as its values
    // have; elsewhere "/" is the only separator that names anything.
    if (context_.slash_only_paths) use_forward_slashes(dirs);
    ProjectDirs script_dirs = dirs;
    use_forward_slashes(script_dirs);
    // A Makefile that is not there is reported, never rebuilt from a
    // backup left by an earlier run.
    for_each_step(Mode::fixed_layout, [&](const FileStep& step) {
        // settings.bsp is XML: one in UTF-8 gets the directories in UTF-8.
        if (step.id == StepId::settings) return file_step(step, dirs, utf8_dirs, nullptr);
        return file_step(step, script_dirs, nullptr, nullptr);
    });
    return failed() ? kExitFileError : kExitDone;
}

int Run::any_layout(const LayoutHere& here) {
    const std::unique_ptr<LayoutPlan> plan = plan_layout(fs_, context_, state_, here, kCodePage);
    for (const auto& refusal : plan->refusals) {
        if (refusal) fail();
    }
    // An ending before the steps: the files' refusals, its line, and,
    // where nothing moves, the values that name nothing, which say why.
    const auto end_before_steps = [&](const std::string& ending, int status, bool with_missing) {
        for (const FileStep& step : kSteps) {
            if (const auto& refusal = plan->refusals[index_of(step.id)]) print(step_message(*refusal, step.file));
        }
        print(restored_ ? after_restore(ending) : ending);
        if (with_missing) {
            for (const FileStep& step : kSteps) {
                const StepNotes& notes = *plan->scan_notes[index_of(step.id)];
                print_notes(notes.missing(), step.file, notes, missing_path_message);
            }
        }
        return failed() ? kExitFileError : status;
    };
    const LayoutMove* move = plan->move();
    if (move == nullptr) {
        return end_before_steps(plan->none_here && !options_.recursive ? kNoneHereTryRecursive : kNoPairFound,
                                kExitDone, true);
    }
    // Files that point here already find their own place: no move to tell.
    if (move->old_root() != move->new_root()) print(moving_message(move->old_root(), move->new_root()));
    switch (plan->ending) {
        case LayoutPlan::Ending::already_here:
            return end_before_steps(kAlreadyPointHere, kExitDone, true);
        case LayoutPlan::Ending::no_value_fits:
            for (const FileStep& step : kSteps) {
                if (const auto& seen = plan->seen_notes[index_of(step.id)]) print_kept(*seen, step.file);
            }
            return end_before_steps(no_value_fits_message(plan->kept_for_limit), kExitNoValueFits, false);
        default:
            break;
    }
    const ProjectDirs none;
    for_each_step(Mode::any_layout, plan->makefile_alone, [&](const FileStep& step) {
        return file_step(step, none, nullptr, &plan->places(step.id));
    });
    return failed() ? kExitFileError : kExitDone;
}

int Run::undo() {
    // The files without a backup are named only beside one that has one:
    // where none has, one line says so.
    std::string no_backups;
    bool any_backup = false;
    for_each_step(Mode::undo, [&](const FileStep& step) {
        const StepState& state = state_[index_of(step.id)];
        // A leftover .new is its file's undo: a run puts that back instead.
        if (state.undone) any_backup = true;
        if (state.blocked || state.undone) {
            any_backup = any_backup || state.blocked;
            return true;
        }
        const RuleList path_rules[2] = {step.rules(), step.layout_rules()};
        InterruptsWaitForWrites events;
        const Undo u = undo_file(fs_, step.file, path_rules, context_, &events);
        switch (u.outcome) {
            case Undo::Outcome::nothing:
                break;
            case Undo::Outcome::no_backup:
                if (any_backup) {
                    print(undo_message(u, step.file));
                } else {
                    no_backups += undo_message(u, step.file);
                }
                break;
            case Undo::Outcome::restored:
            case Undo::Outcome::would_restore:
                changed_ = true;
                any_backup = true;
                print(no_backups);
                no_backups.clear();
                print(undo_message(u, step.file));
                break;
            default:
                any_backup = true;
                print(no_backups);
                no_backups.clear();
                print(undo_message(u, step.file));
                fail();
        }
        return true;
    });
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
        const bool none_here = std::none_of(std::begin(kSteps), std::end(kSteps), [&](const FileStep& step) {
            return step.id != StepId::makefile && fs.exists(step.file, false, runner, false);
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
        LayoutHere here;
        here.native = std::string(cwd.native);
        if (cwd.utf8 != cwd.native) here.utf8 = std::string(cwd.utf8);
        here.separator = conventions.slash_only_paths ? '/' : '\\';
        return ended(run.any_layout(here));
    }

    const int status = run.fixed_layout(dirs, derived.has_utf8 ? &derived.utf8_dirs : nullptr);
    result.paths_missing = run.paths_missing();
    return ended(status);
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
