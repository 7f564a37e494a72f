// The texts the run prints. Each message line ends in CR LF, as the Windows
// console has it; standard output gives it the platform's line end. They stand here but
// for two kinds, which stand beside what they name:
//  - the reason in an "Error, " line (describe() in update/file_system.cpp);
//  - the reason in an "Info: ... left unchanged: ..." line, in the rule
//    that kept the line (update/settings_rules.cpp, update/script_rules.cpp).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "run/project_dirs.h"
#include "update/file_steps.h"
#include "update/steps.h"

namespace treeshift {

// A file step's first line: "Update ..." once its file is backed up, or
// "Info: could not found ..." where it is not there.
const char* step_begun_message(StepId step);
const char* step_missing_message(StepId step);

// The banner, in the five writes it is printed with.
extern const char* const kBanner[5];

// What --version prints, and the banner's second line.
extern const char* const kVersionLine;

// The directory errors, which end the run before any file is opened.
extern const char* const kDirectoryBufferTooSmall;
extern const char* const kWrongProjectStructure;
extern const char* const kUnmappableDirectory;
// The one of these, or the untakeable name's, for a directory that gave no
// project directories.
std::string directory_error_message(const DerivedDirs& derived);

// Pointers from the run with no argument to the other modes.
extern const char* const kTryAnyLayout;     // after a wrong project structure
extern const char* const kUndoThenAnyLayout;  // after paths that name nothing
// In a directory that holds none of the four files, where a run over the
// tree below is likely what was meant: after a wrong project structure, and
// in place of --any-layout's no-pair line.
extern const char* const kTryRecursive;
extern const char* const kNoneHereTryRecursive;

// The lines of a run over the tree below (-r). `rel`: the directory
// relative to the start, "." for the start itself.
std::string directory_header(const std::string& rel);
extern const std::string kBlankLine;  // before each line of the walk's own
std::string not_a_directory_to_enter_message(const std::string& rel, const char* why);
extern const char* const kIsALink;            // why, for the line above
extern const char* const kOnAnotherFileSystem;
extern const char* const kOfAnotherUser;
std::string unreadable_directory_message(const std::string& rel, const std::string& reason);
std::string directories_summary(std::size_t all, std::size_t changed, std::size_t unchanged,
                                std::size_t with_errors);
std::string with_errors_message(const std::vector<std::string>& rels);
extern const char* const kNoDirectoryHere;

// The last line of a run whose window closes with it.
extern const char* const kPressAKey;

// The line for how a file step ended: "Error, ..." for a failure, "Info:
// ..." for a file left as it was on purpose; empty where the step's own
// message says it all (done, missing).
std::string step_message(const StepResult& result, const char* file);

// The lines for what an interrupted run left: empty when nothing was.
std::string recovery_message(const Recovery& recovery, const char* file, bool undo);

// The line for how --undo ended for a file; empty when there is nothing
// to say.
std::string undo_message(const Undo& undo, const char* file);

// --undo where none of the four files has a backup.
extern const char* const kNoBackupHere;

// --any-layout's lines.
std::string moving_message(std::string_view old_root, std::string_view new_root);
extern const char* const kNoPairFound;
extern const char* const kAlreadyPointHere;
// An ending that says nothing was changed, for a run that put a leftover
// back into its file first: nothing else was.
std::string after_restore(std::string_view ending);
// Every value that would move was kept for a limit; `why` is the first one's
// kept-line reason (kNewValueTooLong or kNewLineTooLong).
std::string no_value_fits_message(const char* why);
std::string old_place_message(const char* file, std::size_t line, std::string_view text);

// The line for a note that was not printed, after the bound of a kind.
std::string more_notes_message(const char* file, std::size_t more);

// The directory's name holds a character the files cannot take; `what`
// names it.
std::string untakeable_name_message(const char* what);

// The "Error, " line for a directory that could not be taken for this run.
std::string lock_error_message(IoErr error);

// The "Error, " line for root that could not take the identity of the
// directory's owner.
std::string act_as_owner_error_message(IoErr error);

// Text from a file or a path as a message may show it: its control bytes
// as \xHH. Every message that quotes such text goes through it.
std::string shown(std::string_view text);

// The "Info: " line for a claimed line that was kept as it was.
std::string kept_line_message(const char* file, std::size_t line, const char* why);

// The "Info: " line for a line whose path names nothing.
std::string missing_path_message(const char* file, std::size_t line, std::string_view value);

// The --dry-run line for a line a run would change; `text` without its end.
std::string would_become_message(const char* file, std::size_t line, std::string_view text);

// The "Info: " line for a new place the generated scripts cannot take.
std::string unsafe_place_message(std::string_view dir);

// The command-line errors, right after the banner; nothing is touched.
std::string unknown_argument_message(std::string_view arg);
extern const char* const kUndoWithAnyLayout;

// The help text, after the banner.
extern const char* const kUsage;

}  // namespace treeshift
