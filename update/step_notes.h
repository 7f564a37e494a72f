// What a file step tells of its lines, as data: the notes the pass gave,
// with the checks that need the disk done, bounded per kind. The run words
// and prints them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "update/layout_move.h"
#include "update/line_pass.h"
#include "update/steps.h"

namespace treeshift {

// Notes of one kind kept for one file before the rest are only counted:
// a file of a million lines that name nothing must not flood the console.
inline constexpr std::size_t kNotesPerKind = 50;

struct Note {
    std::size_t line = 0;
    std::string text;          // the value, or the line without its end, as the file holds it
    const char* why = nullptr;  // a kept line's reason
};

// Notes of one kind: the first kNotesPerKind, and how many more there were.
class NoteList {
public:
    void add(Note note);
    bool empty() const { return notes_.empty(); }
    void clear();
    const std::vector<Note>& notes() const { return notes_; }
    std::size_t more() const { return more_; }

private:
    std::vector<Note> notes_;
    std::size_t more_ = 0;
};

// Hears one file step's pass and keeps its notes. A rebuild that starts
// over forgets those of the pass before.
class StepNotes final : public NoteSink {
public:
    // `move`, `utf8_move`: --any-layout's move, once found (the second in
    // UTF-8, where that differs): lines that still name its old place are
    // noted. None: no line is.
    StepNotes(FileSystem& fs, const StepContext& context, ValueForm form,
              const LayoutMove* move = nullptr, const LayoutMove* utf8_move = nullptr)
        : fs_(fs), context_(context), form_(form), move_(move), utf8_move_(utf8_move) {}

    void kept_line(std::size_t line, const char* why) override;
    void path_in_line(std::size_t line, std::string_view key, std::string_view value) override;
    void line_changed(std::size_t line, std::string_view text) override;
    void line_written(std::size_t line, std::string_view text) override;
    void text_in_utf8() override { utf8_ = true; }
    void reset() override;

    // Claimed lines kept for a limit; the first one's reason (null when
    // none was kept).
    const NoteList& kept() const { return kept_; }
    const char* first_kept() const { return first_kept_; }
    // Path values that name nothing.
    const NoteList& missing() const { return missing_; }
    // Lines the pass changed (as they are written).
    const NoteList& changed() const { return changed_; }
    // Lines that still name the old place.
    const NoteList& old_place() const { return old_place_; }
    // The file is UTF-8: its texts are UTF-8.
    bool in_utf8() const { return utf8_; }

private:
    FileSystem& fs_;
    const StepContext& context_;
    ValueForm form_;
    const LayoutMove* move_;
    const LayoutMove* utf8_move_;
    bool utf8_ = false;
    const char* first_kept_ = nullptr;
    NoteList kept_, missing_, changed_, old_place_;
};

}  // namespace treeshift
