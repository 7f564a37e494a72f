#include "run/messages.h"

#include "run/version.h"
#include "common/utf8.h"
#include "run/platform.h"

namespace treeshift {

namespace {

// One row per file step, in the order of kSteps.
struct StepWords {
    StepId step;
    const char* begun;
    const char* missing;
};

constexpr StepWords kStepWords[] = {
    {StepId::settings, "Update settings.bsp\r\n", "Info: could not found \"settings.bsp\"\r\n"},
    {StepId::bsp_script, "Update create-this-bsp\r\n", "Info: could not found \"create-this-bsp\"\r\n"},
    {StepId::app_script, "Update create-this-app\r\n", "Info: could not found \"create-this-app\"\r\n"},
    {StepId::makefile, "Update application Makefile\r\n", "Info: could not found \"Makefile\"\r\n"},
};
constexpr bool in_step_order() {
    for (std::size_t i = 0; i < std::size(kStepWords); ++i) {
        if (index_of(kStepWords[i].step) != i) return false;
    }
    return std::size(kStepWords) == kStepCount;
}
static_assert(in_step_order(), "a row of words for each file step, in the order of kSteps");

}  // namespace

const char* step_begun_message(StepId step) { return kStepWords[index_of(step)].begun; }
const char* step_missing_message(StepId step) { return kStepWords[index_of(step)].missing; }

const char* const kBanner[5] = {
    "\r\n",
    "treeshift " TREESHIFT_VERSION_TAG "\r\n",
    "Copyright (c) 2014 the treeshift authors\r\n",
    "https://treeshift.example.org/\r\n",
    "\r\n",
};

const char* const kVersionLine = "treeshift " TREESHIFT_VERSION_TAG "\r\n";

const char* const kDirectoryBufferTooSmall = "Error, directory buffer to small!\r\n";
const char* const kWrongProjectStructure = "Error, wrong project structure!\r\n";
const char* const kUnmappableDirectory =
    "Error, the current directory holds a character that the system's code page cannot "
    "write; move the project to a place named in that code page\r\n";

const char* const kTryAnyLayout =
    "Info: for a project laid out otherwise, run \"treeshift --any-layout\" here\r\n";
const char* const kUndoThenAnyLayout =
    "Info: some paths above name nothing; \"treeshift --undo\" puts the files back, then "
    "\"treeshift --any-layout\" moves each path by the project's own layout\r\n";

const char* const kTryRecursive =
    "Info: for the whole project below this directory, run \"treeshift -r --any-layout\" here\r\n";
const char* const kNoneHereTryRecursive =
    "Info: none of the four files is here; for the whole project below, run \"treeshift -r --any-layout\"\r\n";

const char* const kPressAKey = "Press a key to close this window.\r\n";

std::string shown(std::string_view text) { return without_controls(text, terminal_takes_c1_controls()); }

namespace {

std::string quoted(std::string_view name) { return "\"" + shown(name) + "\""; }

// A name as a message shows it: a control byte as \xHH, so that no name
// can start a line of its own.
std::string escaped(const std::string& name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::string failure(const Failure& failed) {
    return std::string("Error, could not ") + (failed.access == Access::reading ? "read " : "write ") +
           quoted(failed.file) + " (" + describe(failed.error) + "); ";
}

}  // namespace

std::string step_message(const StepResult& result, const char* file_name) {
    using Outcome = StepResult::Outcome;
    const std::string file = quoted(file_name);
    const std::string backup = quoted(std::string(file_name) + ".bakup");
    const std::string left = "; it was left as it is\r\n";
    switch (result.outcome) {
        case Outcome::done:
        case Outcome::missing:
            return {};
        case Outcome::unchanged:
            return "Info: " + file + " already points at this place; it and its backup were left as they are\r\n";
        case Outcome::needs_no_change:
            return "Info: " + file + " needs no change; it was left as it is\r\n";
        case Outcome::would_update:
            return "Info: " + file + " would be updated\r\n";
        case Outcome::would_keep:
            return "Info: " + file + " would be left as it is\r\n";
        case Outcome::refused:
            return failure(result.failure) + "it was left as it is\r\n";
        case Outcome::link:
            return "Error, " + file + " is a link, and other users can write to this directory" + left;
        case Outcome::reparse_point:
            return "Error, " + file + " is a link (a reparse point), which is never followed" + left;
        case Outcome::link_loop:
            return "Error, " + file + " is a link that points back at itself" + left;
        case Outcome::hard_links:
            return "Error, " + file + " has other names (hard links), and other users can write to this directory" + left;
        case Outcome::busy:
            return "Error, another run of treeshift is working on " + file + left;
        case Outcome::held_elsewhere:
            return "Error, another process holds a lock on " + file + left;
        case Outcome::changed:
            return "Error, " + file + " changed while it was read" + left;
        case Outcome::sparse:
            return "Error, " + file + " is sparse, and other users can write to this directory" + left;
        case Outcome::sparse_as_root:
            return "Error, " + file + " is sparse, and its rebuild by root would write every hole" + left;
        case Outcome::utf8_name:
            return "Error, " + file + " is UTF-8 and this directory's name is not" + left;
        case Outcome::taken_before:
            return "Error, " + file + " is also " + quoted(escaped(result.failure.file)) + ", which this run took first" + left;
        case Outcome::untouched:
            return failure(result.failure) + file + " left unchanged\r\n";
        case Outcome::restored:
            return failure(result.failure) + file +
                   " was restored from " + backup + "\r\n";
        case Outcome::damaged:
            return failure(result.failure) + file +
                   " may be incomplete, its original is kept in " + quoted(std::string(file_name) + ".bakup.new") +
                   "; the next run puts it back\r\n";
        case Outcome::backup_pending:
            return failure(result.failure) + file +
                   " was updated, and its original is kept in " + quoted(std::string(file_name) + ".bakup.new") +
                   "; the next run puts it back and updates it again\r\n";
        case Outcome::unconfirmed:
            return failure(result.failure) + file +
                   " was updated, but the system did not confirm that it and its backup are on the disk\r\n";
    }
    return {};
}

namespace {

// A leftover or a backup that may not become its file, and why.
std::string leftover_refused(LeftoverFault fault, const std::string& name, const char* file_name) {
    const std::string why = [&] {
        switch (fault) {
            case LeftoverFault::not_regular: return " is not a regular file";
            case LeftoverFault::link: return " is a link";
            case LeftoverFault::hard_links: return " has other names (hard links)";
            case LeftoverFault::other_owner: return " belongs to another user";
            case LeftoverFault::fewer_readers: break;
            case LeftoverFault::none: return " may not become the file";
        }
        return " is readable by fewer users than ";
    }();
    const std::string file = quoted(file_name);
    const std::string fewer = fault == LeftoverFault::fewer_readers ? file : "";
    return "Error, " + quoted(name) + why + fewer + "; " + file + " was left as it is\r\n";
}

// The file refused as its step refuses it (a link, other names, another
// run), for the put-back and the undo, which open it as the step does.
std::string refusal_message(StepResult::Outcome refusal, const char* file_name, const std::string& first = {}) {
    StepResult as_step;
    as_step.outcome = refusal;
    as_step.failure.file = first;
    return step_message(as_step, file_name);
}

}  // namespace

std::string recovery_message(const Recovery& recovery, const char* file_name, bool undo) {
    using Outcome = Recovery::Outcome;
    const std::string file = quoted(file_name);
    const std::string leftover = quoted(std::string(file_name) + ".bakup.new");
    switch (recovery.outcome) {
        case Outcome::nothing:
            return {};
        case Outcome::restored:
            if (undo) return "Restore " + file + " from " + leftover + "\r\n";
            return "Info: " + file + " was restored from " + leftover + ", left by a run that did not finish\r\n";
        case Outcome::would_restore:
            return "Info: " + leftover + " is left by a run that did not finish; a run would restore " + file +
                   " from it first\r\n";
        case Outcome::not_plain:
            return leftover_refused(recovery.fault, std::string(file_name) + ".bakup.new", file_name);
        case Outcome::failed:
            return failure(recovery.failure) + file +
                   " still holds what an interrupted run left; its original is kept in " + leftover + "\r\n";
        case Outcome::file_refused:
            return refusal_message(recovery.file_refusal, file_name);
    }
    return {};
}

std::string undo_message(const Undo& undo, const char* file_name) {
    using Outcome = Undo::Outcome;
    const std::string file = quoted(file_name);
    const std::string backup = quoted(std::string(file_name) + ".bakup");
    switch (undo.outcome) {
        case Outcome::nothing:
            return {};
        case Outcome::restored:
            return "Restore " + file + " from " + backup + "\r\n";
        case Outcome::would_restore:
            return "Info: " + file + " would be restored from " + backup + "\r\n";
        case Outcome::no_backup:
            return "Info: " + file + " has no backup here; it was left as it is\r\n";
        case Outcome::changed:
            return "Error, " + file + " was changed after it was rebuilt, beyond its path lines; compare it with " +
                   backup + " and put it back by hand\r\n";
        case Outcome::not_plain:
            return leftover_refused(undo.fault, std::string(file_name) + ".bakup", file_name);
        case Outcome::refused:
            return failure(undo.failure) + "it was left as it is\r\n";
        case Outcome::file_refused:
            return refusal_message(undo.file_refusal, file_name, undo.failure.file);
        case Outcome::failed:
            return failure(undo.failure) + "its original is kept in " +
                   quoted(std::string(file_name) + ".bakup.new") + " or " + backup +
                   "; the next run puts it back\r\n";
    }
    return {};
}

const char* const kNoBackupHere = "Info: no file here has a backup; nothing was changed\r\n";

std::string moving_message(std::string_view old_root, std::string_view new_root) {
    return "Info: moving " + quoted(old_root) + " to " + quoted(new_root) + "\r\n";
}

const char* const kNoPairFound =
    "Info: no path in these files names a place that exists here or above; nothing was changed\r\n";
const char* const kAlreadyPointHere = "Info: these files already point at this place; nothing was changed\r\n";

std::string after_restore(std::string_view ending) {
    // The put-back of a leftover changed its file: what the run then leaves
    // alone is all else.
    static constexpr std::string_view kNothing = "; nothing was changed";
    std::string said(ending);
    if (const std::size_t at = said.find(kNothing); at != std::string::npos) {
        said.replace(at, kNothing.size(), "; nothing else was changed");
    }
    return said;
}

std::string no_value_fits_message(const char* why) {
    const char* limit = why == kNewLineTooLong ? "its line would pass 1023 bytes" : "its new form would pass 259 bytes";
    return std::string("Error, no value could take the new place (") + limit + "); nothing was changed\r\n";
}

std::string old_place_message(const char* file, std::size_t line, std::string_view text) {
    return "Info: " + quoted(file) + " line " + std::to_string(line) + " still names the old place: " +
           shown(text) + "\r\n";
}

std::string more_notes_message(const char* file, std::size_t more) {
    return "Info: " + quoted(file) + ": " + std::to_string(more) + " more notes like the one above\r\n";
}

std::string untakeable_name_message(const char* what) {
    return std::string("Error, the current directory's name holds a character the project files cannot take (") +
           what + ")\r\n";
}

std::string directory_error_message(const DerivedDirs& derived) {
    switch (derived.error) {
        case DirectoryError::none:
            break;
        case DirectoryError::buffer_too_small:
            return kDirectoryBufferTooSmall;
        case DirectoryError::wrong_structure:
            return kWrongProjectStructure;
        case DirectoryError::unmappable:
            return kUnmappableDirectory;
        case DirectoryError::untakeable:
            return untakeable_name_message(derived.untakeable);
    }
    return {};
}

std::string lock_error_message(IoErr error) {
    if (error == IoErr::busy) {
        return "Error, another run of treeshift is working in this directory; no file was touched\r\n";
    }
    return std::string("Error, could not take the directory for this run (") + describe(error) +
           "); no file was touched\r\n";
}

std::string act_as_owner_error_message(IoErr error) {
    return std::string("Error, could not act as the owner of this directory (") + describe(error) +
           "); nothing was changed\r\n";
}

std::string kept_line_message(const char* file, std::size_t line, const char* why) {
    return "Info: " + quoted(file) + " line " + std::to_string(line) +
           " left unchanged: " + why + "\r\n";
}

std::string missing_path_message(const char* file, std::size_t line, std::string_view value) {
    return "Info: " + quoted(file) + " line " + std::to_string(line) +
           " names a path that does not exist: " + shown(value) + "\r\n";
}

std::string would_become_message(const char* file, std::size_t line, std::string_view text) {
    return "Info: " + quoted(file) + " line " + std::to_string(line) + " would become: " +
           shown(text) + "\r\n";
}

std::string unsafe_place_message(std::string_view dir) {
    return "Info: the new place " + quoted(dir) +
           " holds a blank or a character that the generated scripts cannot take; "
           "they may fail there\r\n";
}

const std::string kBlankLine = "\r\n";

std::string directory_header(const std::string& rel) {
    return kBlankLine + "In " + quoted(escaped(rel)) + ":\r\n";
}

const char* const kIsALink = "is a link";
const char* const kOnAnotherFileSystem = "is on another file system";
const char* const kOfAnotherUser = "belongs to another user";

std::string not_a_directory_to_enter_message(const std::string& rel, const char* why) {
    return "Info: " + quoted(escaped(rel)) + " " + why + "; it was not entered\r\n";
}

std::string unreadable_directory_message(const std::string& rel, const std::string& reason) {
    return "Error, could not read directory " + quoted(escaped(rel)) + " (" + reason +
           "); nothing below it was changed\r\n";
}

std::string directories_summary(std::size_t all, std::size_t changed, std::size_t unchanged,
                                std::size_t with_errors) {
    return "Info: directories: " + std::to_string(all) + "; changed: " + std::to_string(changed) +
           "; unchanged: " + std::to_string(unchanged) + "; with errors: " + std::to_string(with_errors) +
           "\r\n";
}

std::string with_errors_message(const std::vector<std::string>& rels) {
    std::string line = "Info: with errors: ";
    for (std::size_t i = 0; i < rels.size(); ++i) line += (i ? ", " : "") + quoted(escaped(rels[i]));
    return line + "\r\n";
}

const char* const kNoDirectoryHere =
    "Info: no BSP or application directory here or below; nothing was changed\r\n";

std::string unknown_argument_message(std::string_view arg) {
    return "Error, unknown argument " + quoted(arg) + "; see \"treeshift --help\"\r\n";
}

const char* const kUndoWithAnyLayout =
    "Error, \"--undo\" and \"--any-layout\" do not go together; see \"treeshift --help\"\r\n";

const char* const kUsage =
    "Usage: treeshift [-r] [--any-layout | --undo] [--dry-run]\r\n"
    "\r\n"
    "Run it in a BSP or application directory of a moved project (with -r, at its\r\n"
    "top): it points the paths in settings.bsp, create-this-bsp, create-this-app\r\n"
    "and the Makefile at the new place, after saving each file as FILE.bakup.\r\n"
    "\r\n"
    "  (no argument)    for PROJECT/sw/NAME beside PROJECT/hw\r\n"
    "  --any-layout     any layout: the move is found from the files' own paths\r\n"
    "  --undo           put back each file the last run changed, from FILE.bakup\r\n"
    "  --dry-run        show what a run would change, and write nothing\r\n"
    "  -r, --recursive  also in every directory below that holds the files\r\n"
    "  --help, -h       this text (also /?)\r\n"
    "  --version        print the version alone\r\n"
    "\r\n"
    "Exit status: 0 done; 1 a wrong argument, no project directories, or no value\r\n"
    "could move: nothing touched; 2 a file could not be read or written or was\r\n"
    "refused, another run holds the directory, or the output failed. With -r: 2 when\r\n"
    "a directory ended with 2 or could not be read, else 1 when one ended with 1.\r\n"
    "A run in the wrong mode: \"treeshift --undo\", then \"treeshift --any-layout\".\r\n";

}  // namespace treeshift
