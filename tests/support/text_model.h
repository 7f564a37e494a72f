// Text-mode reading, writing and cutting into pieces, a byte at a time, as
// they are defined: the model the tool's block-wise code is checked against.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/limits.h"

namespace treeshift::testing {

// A CR directly before an LF is dropped; every other byte stays.
inline std::string model_read(std::string_view raw) {
    std::string text;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        text += raw[i];
    }
    return text;
}

// Every LF is written as CR LF.
inline std::string model_write(std::string_view text) {
    std::string raw;
    for (char c : text) {
        if (c == '\n') raw += '\r';
        raw += c;
    }
    return raw;
}

// A file as the tool writes it back unchanged: read, then written.
inline std::string as_written(std::string_view raw) { return model_write(model_read(raw)); }

// Pieces end after an LF, at the end, or after LINE_TEXT_MAX bytes.
inline std::vector<std::string> model_pieces(std::string_view text) {
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : text) {
        piece += c;
        if (c == '\n' || piece.size() == LINE_TEXT_MAX) {
            pieces.push_back(piece);
            piece.clear();
        }
    }
    if (!piece.empty()) pieces.push_back(piece);
    return pieces;
}

// A piece with the end its LF had in the file: whether it stood as CR LF.
struct RawPiece {
    std::string text;
    bool crlf = false;
};

// The pieces of a file as model_pieces cuts its text, each with its end.
inline std::vector<RawPiece> model_pieces_with_ends(std::string_view raw) {
    std::vector<RawPiece> pieces;
    RawPiece piece;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const bool crlf = raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n';
        if (crlf) ++i;
        piece.text += raw[i];
        if (raw[i] == '\n') piece.crlf = crlf;
        if (raw[i] == '\n' || piece.text.size() == LINE_TEXT_MAX) {
            pieces.push_back(piece);
            piece = {};
        }
    }
    if (!piece.text.empty()) pieces.push_back(piece);
    return pieces;
}

// Text written with each LF as CR LF when `crlf`, else as it is.
inline std::string model_write_ends(std::string_view text, bool crlf) {
    return crlf ? model_write(text) : std::string(text);
}

// A text's lines as an editor shows them: cut at each LF, each without its
// LF and a CR before it; no empty line after a last LF.
inline std::vector<std::string> lines_without_ends(std::string_view text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(at, end - at));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

}  // namespace treeshift::testing
