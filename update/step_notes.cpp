#include "update/step_notes.h"

#include "common/line_end.h"
#include "update/path_values.h"
#include "update/xml_text.h"

namespace treeshift {

void NoteList::add(Note note) {
    if (notes_.size() < kNotesPerKind) {
        notes_.push_back(std::move(note));
    } else {
        ++more_;
    }
}

void NoteList::clear() {
    notes_.clear();
    more_ = 0;
}

void StepNotes::kept_line(std::size_t line, const char* why) {
    if (kept_.empty()) first_kept_ = why;
    kept_.add({line, {}, why});
}

void StepNotes::path_in_line(std::size_t line, std::string_view, std::string_view value) {
    const std::string path = path_to_check(value, form_, context_.slash_only_paths);
    if (!path_exists(fs_, context_, path, utf8_)) missing_.add({line, std::string(value)});
}

void StepNotes::line_changed(std::size_t line, std::string_view text) {
    changed_.add({line, std::string(without_line_end(text))});
}

void StepNotes::line_written(std::size_t line, std::string_view text) {
    // A UTF-8 settings.bsp holds the old place in UTF-8.
    const LayoutMove* move = utf8_ && utf8_move_ != nullptr ? utf8_move_ : move_;
    if (move == nullptr) return;
    // settings.bsp's values are read as XML text: "R&amp;D" is "R&D".
    const bool xml = is_xml_form(form_) && text.find('&') != std::string_view::npos;
    if (move->names_old_place(xml ? std::string_view(xml_decode_what_can_be(text)) : text)) {
        old_place_.add({line, std::string(without_line_end(text))});
    }
}

void StepNotes::reset() {
    first_kept_ = nullptr;
    kept_.clear();
    missing_.clear();
    changed_.clear();
    old_place_.clear();
}

}  // namespace treeshift
