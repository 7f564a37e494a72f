#include "update/layout_plan.h"

#include <algorithm>
#include <vector>

#include "update/path_values.h"
#include "update/xml_text.h"

namespace treeshift {

namespace {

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

// The path values of the files a run takes, in the run's order, passed on
// to the file's own notes for those that name nothing.
class Collector final : public NoteSink {
public:
    Collector(const CodePage& code_page, NoteSink& notes) : code_page_(code_page), notes_(&notes) {}

    // The next file's values: settings.bsp's are XML text; the Makefile's
    // keys are looked for.
    void next_file(NoteSink& notes, StepId step) {
        notes_ = &notes;
        xml_ = step == StepId::settings;
        utf8_ = false;
        makefile_ = step == StepId::makefile;
        values.next_file();
    }

    void kept_line(std::size_t, const char*) override {}
    void path_in_line(std::size_t line, std::string_view key, std::string_view value) override {
        notes_->path_in_line(line, key, value);
        std::string path(value);
        if (xml_) path = xml_decode(value).value_or(path);
        // The move is found in the code page, as the disk is asked and the
        // scripts are written.
        if (utf8_) path = code_page_.from_utf8(path).value_or(path);
        if (key == "<BspGeneratedLocation>" && generated.empty()) generated = path;
        values.add(std::move(path));
    }
    void line_written(std::size_t, std::string_view text) override {
        if (makefile_ && sets_a_makefile_key(text)) makefile_keys = true;
    }
    void text_in_utf8() override {
        utf8_ = true;
        notes_->text_in_utf8();
    }

    PairValues values;  // bounded: a file may hold millions
    std::string generated;
    bool makefile_keys = false;

private:
    const CodePage& code_page_;
    NoteSink* notes_;
    bool xml_ = false;
    bool utf8_ = false;  // the file is UTF-8 XML
    bool makefile_ = false;
};

// What the scans of the four files gave.
struct Scanned {
    explicit Scanned(const CodePage& code_page) : collector(code_page, null_notes()) {}
    Collector collector;
    std::array<bool, kStepCount> present{};  // there, and taken (the Makefile as the mode takes it)
    bool settings_read = false;              // settings.bsp itself, not a leftover, was read
    std::size_t other_files_from = 0;        // the first value of the files after settings.bsp
};

// The pass over each file reads its lines as the run does: a lone CR ends
// one; with no move, it changes nothing.
void scan_files(FileSystem& fs, const StepContext& context, const std::array<StepState, kStepCount>& states,
                LayoutPlan& plan, Scanned& scanned) {
    const LayoutPlaces unmoved;
    Collector& collector = scanned.collector;
    for (const FileStep& step : kSteps) {
        const std::size_t i = index_of(step.id);
        const RuleList rules = step.layout_rules();
        plan.scan_notes[i] = std::make_unique<StepNotes>(fs, context, rules.value_form());
        collector.next_file(*plan.scan_notes[i], step.id);
        if (step.id == StepId::bsp_script) scanned.other_files_from = collector.values.size();
        bool there = true;
        if (!states[i].blocked) {
            const StepResult result =
                scan_file(fs, step.file, context.shared, states[i].leftover ? ScanOf::leftover : ScanOf::file,
                          rules, &unmoved, collector);
            there = result.outcome != StepResult::Outcome::missing;
            if (result.outcome == StepResult::Outcome::done) {
                if (step.id == StepId::settings) scanned.settings_read = !states[i].leftover;
            } else if (there) {
                plan.refusals[i] = result;
            }
        }
        // A Makefile without a create-this-app is taken when it sets one
        // of the application's keys; a BSP's own generated one does not.
        if (step.id == StepId::makefile) {
            const bool app_script_there = scanned.present[index_of(StepId::app_script)];
            plan.makefile_alone = !app_script_there && there && (collector.makefile_keys || plan.refusals[i].has_value());
            there = there && takes_makefile(Mode::any_layout, app_script_there, plan.makefile_alone);
        }
        scanned.present[i] = there;
    }
}

// Where settings.bsp's backup says it was generated, when the backup may
// be trusted: a run cut off after settings.bsp leaves the old place there
// alone. Empty when there is none.
std::string earlier_generated_location(FileSystem& fs, const CodePage& code_page) {
    Collector earlier(code_page, null_notes());
    earlier.next_file(null_notes(), StepId::settings);
    const FileStep& settings = step_of(StepId::settings);
    if (!scan_backup(fs, settings.file, settings.layout_rules(), earlier)) return {};
    return earlier.generated;
}

}  // namespace

void LayoutPlan::set_places(FileSystem& fs, const StepContext& context, const LayoutHere& here,
                            const CodePage& code_page) {
    const LayoutMove& move = *move_;
    // settings.bsp's paths are the system's; the scripts' and the
    // makefile's take "/" everywhere.
    std::string here_in_settings = here.native;
    if (context.slash_only_paths) std::replace(here_in_settings.begin(), here_in_settings.end(), '\\', '/');
    settings_places_ = LayoutPlaces{&move, here_in_settings, context.slash_only_paths ? '/' : '\\'};
    // A UTF-8 settings.bsp gets the new place in UTF-8 where the system's
    // code page is another: the new root is as many components of the
    // current directory's UTF-8 form as it has of the code page's.
    // Its old root is in UTF-8 there too: the move is found in the code page.
    const auto in_utf8 = [&](const std::string& text) { return code_page.to_utf8(text).value_or(text); };
    if (!here.utf8.empty() || in_utf8(move.old_root()) != move.old_root()) {
        utf8_move_.emplace(in_utf8(move.old_root()),
                           here.utf8.empty() ? move.new_root() : same_depth(here.utf8, move.new_root()),
                           in_utf8(move.pair_old_place()));
        utf8_places_ = LayoutPlaces{&*utf8_move_, here.utf8.empty() ? here_in_settings : here.utf8,
                                    settings_places_.separator};
        settings_places_.utf8 = &utf8_places_;
    }
    // A value below the old root that did not move stays: the disk says so.
    const auto exists_in = [&fs, &context](bool utf8) {
        return [&fs, &context, utf8](const std::string& path) {
            std::string name = path;
            if (context.slash_only_paths) std::replace(name.begin(), name.end(), '\\', '/');
            return path_exists(fs, context, name, utf8);
        };
    };
    exists_ = exists_in(false);
    exists_utf8_ = exists_in(true);
    settings_places_.exists = &exists_;
    utf8_places_.exists = &exists_utf8_;
    script_places_ = LayoutPlaces{&move, here.native, '/'};
    script_places_.exists = &exists_;
}

void LayoutPlan::try_the_move(FileSystem& fs, const StepContext& context,
                              const std::array<StepState, kStepCount>& states,
                              const std::array<bool, kStepCount>& present) {
    // Nothing is touched when nothing would change. A value kept for a
    // limit is no reason to call the files moved already.
    const ProjectDirs none;
    bool changes = false;
    for (const FileStep& step : kSteps) {
        const std::size_t i = index_of(step.id);
        if (!present[i] || states[i].blocked || refusals[i].has_value()) continue;
        StepRequest request = request_for(step, context, states[i], none, nullptr, &places(step.id));
        request.context.dry_run = DryRun::yes;
        seen_notes[i] = std::make_unique<StepNotes>(fs, context, request.rules.value_form(), move(), utf8_move());
        request.notes = seen_notes[i].get();
        const StepResult seen = update_file(fs, request);
        if (kept_for_limit == nullptr) kept_for_limit = seen_notes[i]->first_kept();
        // One that cannot be read is left to its step to report.
        if (seen.outcome != StepResult::Outcome::would_keep) changes = true;
    }
    if (changes) {
        ending = Ending::steps;
    } else {
        ending = kept_for_limit == nullptr ? Ending::already_here : Ending::no_value_fits;
    }
}

std::unique_ptr<LayoutPlan> plan_layout(FileSystem& fs, const StepContext& context,
                                        const std::array<StepState, kStepCount>& states, const LayoutHere& here,
                                        const CodePage& code_page) {
    auto plan = std::make_unique<LayoutPlan>();
    Scanned scanned(code_page);
    scan_files(fs, context, states, *plan, scanned);
    const std::string earlier_generated =
        scanned.settings_read ? earlier_generated_location(fs, code_page) : std::string();
    plan->move_ = find_move(scanned.collector.values.values(), scanned.collector.generated, here.native,
                            here.separator, [&](const std::string& path) { return path_exists(fs, context, path, false); },
                            earlier_generated, scanned.other_files_from);
    if (!plan->move_) {
        // A directory that holds none of the files is likely a project's
        // top, where a run over the tree below is what was meant.
        plan->none_here = std::none_of(std::begin(kSteps), std::end(kSteps), [&](const FileStep& step) {
            if (step.id == StepId::makefile) return scanned.present[index_of(step.id)];
            return path_exists(fs, context, step.file, false);
        });
        plan->ending = LayoutPlan::Ending::no_pair;
        return plan;
    }
    plan->set_places(fs, context, here, code_page);
    plan->try_the_move(fs, context, states, scanned.present);
    return plan;
}

}  // namespace treeshift
