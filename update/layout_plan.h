// The plan of --any-layout: the files scanned, the move found from their
// values, the places each file's values move to, and what the run will do
// with them. The run reads it and prints.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "update/layout_move.h"
#include "update/layout_rules.h"
#include "update/step_notes.h"
#include "update/steps.h"

namespace treeshift {

// The system's ANSI code page and UTF-8, each way; nothing where a text
// has no form in the other. Given by the run: the platform converts.
struct CodePage {
    std::optional<std::string> (*to_utf8)(std::string_view text);
    std::optional<std::string> (*from_utf8)(std::string_view text);
};

// Where the run stands: the current directory in the system's form and,
// where that differs from the code page's form (Windows), in UTF-8 (else
// empty); the separator of the system's paths.
struct LayoutHere {
    std::string native;
    std::string utf8;
    char separator = '/';
};

class LayoutPlan {
public:
    enum class Ending {
        steps,          // the move changes something: each file's step
        no_pair,        // no move found
        already_here,   // no value would change
        no_value_fits,  // every value that would move was kept for a limit
    };

    LayoutPlan() = default;
    LayoutPlan(const LayoutPlan&) = delete;
    LayoutPlan& operator=(const LayoutPlan&) = delete;

    Ending ending = Ending::no_pair;
    // no_pair: none of the four files is here (the top's own Makefile,
    // which this mode does not take alone, counts as none).
    bool none_here = false;
    // The Makefile is taken without a create-this-app: it sets one of an
    // application's keys, or it was refused.
    bool makefile_alone = false;
    // A file there that could not be scanned: its refusal, told at its
    // step or, where the run ends first, before the ending. The plan tries
    // no refused file over the move.
    std::array<std::optional<StepResult>, kStepCount> refusals;
    // The scans' notes, for the values that name nothing, which say why
    // no move was found.
    std::array<std::unique_ptr<StepNotes>, kStepCount> scan_notes;
    // The dry pass of each file over the move, for its kept lines.
    std::array<std::unique_ptr<StepNotes>, kStepCount> seen_notes;
    // no_value_fits: the first kept line's reason.
    const char* kept_for_limit = nullptr;

    // The move, once found; and in UTF-8 where that differs.
    const LayoutMove* move() const { return move_ ? &*move_ : nullptr; }
    const LayoutMove* utf8_move() const { return utf8_move_ ? &*utf8_move_ : nullptr; }
    // What a file's values move to.
    const LayoutPlaces& places(StepId id) const {
        return id == StepId::settings ? settings_places_ : script_places_;
    }

private:
    // The places of each file, from the move and where the run stands.
    void set_places(FileSystem& fs, const StepContext& context, const LayoutHere& here, const CodePage& code_page);
    // Each file that is there tried over the move, writing nothing: the
    // ending, and each one's notes.
    void try_the_move(FileSystem& fs, const StepContext& context, const std::array<StepState, kStepCount>& states,
                      const std::array<bool, kStepCount>& present);

    friend std::unique_ptr<LayoutPlan> plan_layout(FileSystem&, const StepContext&,
                                                   const std::array<StepState, kStepCount>&, const LayoutHere&,
                                                   const CodePage&);
    std::optional<LayoutMove> move_, utf8_move_;
    std::function<bool(const std::string&)> exists_, exists_utf8_;
    LayoutPlaces settings_places_, utf8_places_, script_places_;
};

// Scans the four files (a leftover's bytes where a dry run found one),
// finds the move, and tries each file over it, writing nothing.
std::unique_ptr<LayoutPlan> plan_layout(FileSystem& fs, const StepContext& context,
                                        const std::array<StepState, kStepCount>& states, const LayoutHere& here,
                                        const CodePage& code_page);

}  // namespace treeshift
