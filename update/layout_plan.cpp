#include "update/layout_plan.h"

#include <algorithm>
#include <vector>

#include "update/path_values.h"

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

    // The next file's values; `xml`: its values are XML text; `makefile`:
    // it is the Makefile, whose keys are looked for.
    void next_file(NoteSink& notes, bool xml, bool makefile) {
        notes_ = &notes;
        xml_ = xml;
        utf8_ = false;
        makefile_ = makefile;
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

}  // namespace

std::unique_ptr<LayoutPlan> plan_layout(FileSystem& fs, const StepContext& context,
                                        std::array<StepState, kStepCount>& states, const LayoutHere& here,
                                        const CodePage& code_page) {
    auto plan = std::make_unique<LayoutPlan>();
    const auto exists = [&](const std::string& path, bool utf8) { return path_exists(fs, context, path, utf8); };

    // The pass over each file reads its lines as the run does: a lone CR
    // ends one; with no move, it changes nothing.
    const LayoutPlaces unmoved;
    Collector collector(code_page, null_notes());
    std::array<bool, kStepCount> present{};
    bool settings_read = false;
    std::size_t other_files_from = 0;
    for (const FileStep& step : kSteps) {
        const std::size_t i = index_of(step.id);
        const RuleList rules = step.layout_rules();
        plan->scan_notes[i] = std::make_unique<StepNotes>(fs, context, rules.value_form());
        collector.next_file(*plan->scan_notes[i], step.id == StepId::settings, step.id == StepId::makefile);
        if (step.id == StepId::bsp_script) other_files_from = collector.values.size();
        bool there = true;
        if (!states[i].blocked) {
            const StepResult scanned =
                scan_file(fs, step.file, context.shared, states[i].leftover ? ScanOf::leftover : ScanOf::file, rules,
                          &unmoved, collector);
            there = scanned.outcome != StepResult::Outcome::missing;
            if (scanned.outcome == StepResult::Outcome::done) {
                if (step.id == StepId::settings) settings_read = !states[i].leftover;
            } else if (there) {
                plan->refusals[i] = scanned;
                states[i].refused = true;
            }
        }
        // A Makefile without a create-this-app is taken when it sets one
        // of the application's keys; a BSP's own generated one does not.
        if (step.id == StepId::makefile) {
            const bool app_script_there = present[index_of(StepId::app_script)];
            plan->makefile_alone =
                !app_script_there && there && (collector.makefile_keys || states[i].refused);
            there = there && takes_makefile(Mode::any_layout, app_script_there, plan->makefile_alone);
        }
        present[i] = there;
    }

    // Where settings.bsp's backup says it was generated: a run cut off
    // after settings.bsp leaves the old place there alone.
    std::string earlier_generated;
    if (settings_read) {
        Collector earlier(code_page, null_notes());
        earlier.next_file(null_notes(), true, false);
        const FileStep& settings = step_of(StepId::settings);
        if (scan_backup(fs, settings.file, settings.layout_rules(), earlier)) earlier_generated = earlier.generated;
    }

    plan->move_ = find_move(collector.values.values(), collector.generated, here.native, here.separator,
                            [&](const std::string& path) { return exists(path, false); }, earlier_generated,
                            other_files_from);
    if (!plan->move_) {
        // A directory that holds none of the files is likely a project's
        // top, where a run over the tree below is what was meant.
        plan->none_here = std::none_of(std::begin(kSteps), std::end(kSteps), [&](const FileStep& step) {
            if (step.id == StepId::makefile) return present[index_of(step.id)];
            return exists(step.file, false);
        });
        plan->ending = LayoutPlan::Ending::no_pair;
        return plan;
    }
    const LayoutMove& move = *plan->move_;

    // settings.bsp's paths are the system's; the scripts' and the
    // makefile's take "/" everywhere.
    std::string here_in_settings = here.native;
    if (context.slash_only_paths) std::replace(here_in_settings.begin(), here_in_settings.end(), '\\', '/');
    plan->settings_places_ = LayoutPlaces{&move, here_in_settings, context.slash_only_paths ? '/' : '\\'};
    // A UTF-8 settings.bsp gets the new place in UTF-8 where the system's
    // code page is another: the new root is as many components of the
    // current directory's UTF-8 form as it has of the code page's.
    // Its old root is in UTF-8 there too: the move is found in the code page.
    const auto in_utf8 = [&](const std::string& text) { return code_page.to_utf8(text).value_or(text); };
    if (!here.utf8.empty() || in_utf8(move.old_root()) != move.old_root()) {
        plan->utf8_move_.emplace(in_utf8(move.old_root()),
                                 here.utf8.empty() ? move.new_root() : same_depth(here.utf8, move.new_root()),
                                 in_utf8(move.pair_old_place()));
        plan->utf8_places_ = LayoutPlaces{&*plan->utf8_move_, here.utf8.empty() ? here_in_settings : here.utf8,
                                          plan->settings_places_.separator};
        plan->settings_places_.utf8 = &plan->utf8_places_;
    }
    // A value below the old root that did not move stays: the disk says so.
    const auto exists_in = [&fs, &context](bool utf8) {
        return [&fs, &context, utf8](const std::string& path) {
            std::string name = path;
            if (context.slash_only_paths) std::replace(name.begin(), name.end(), '\\', '/');
            return path_exists(fs, context, name, utf8);
        };
    };
    plan->exists_ = exists_in(false);
    plan->exists_utf8_ = exists_in(true);
    plan->settings_places_.exists = &plan->exists_;
    plan->utf8_places_.exists = &plan->exists_utf8_;
    plan->script_places_ = LayoutPlaces{&move, here.native, '/'};
    plan->script_places_.exists = &plan->exists_;

    // Nothing is touched when nothing would change. A value kept for a
    // limit is no reason to call the files moved already.
    const ProjectDirs none;
    bool changes = false;
    for (const FileStep& step : kSteps) {
        const std::size_t i = index_of(step.id);
        if (!present[i] || states[i].blocked || states[i].refused) continue;
        StepRequest request = request_for(step, context, states[i], none, nullptr, &plan->places(step.id));
        request.dry_run = true;
        plan->seen_notes[i] =
            std::make_unique<StepNotes>(fs, context, request.rules.value_form(), plan->move(), plan->utf8_move());
        request.notes = plan->seen_notes[i].get();
        const StepResult seen = update_file(fs, request);
        if (plan->kept_for_limit == nullptr) plan->kept_for_limit = plan->seen_notes[i]->first_kept();
        // One that cannot be read is left to its step to report.
        if (seen.outcome != StepResult::Outcome::would_keep) changes = true;
    }
    if (changes) {
        plan->ending = LayoutPlan::Ending::steps;
    } else {
        plan->ending = plan->kept_for_limit == nullptr ? LayoutPlan::Ending::already_here
                                                       : LayoutPlan::Ending::no_value_fits;
    }
    return plan;
}

}  // namespace treeshift
