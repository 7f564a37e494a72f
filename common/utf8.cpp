#include "common/utf8.h"

namespace treeshift {

std::size_t utf8_sequence_at(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t more = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2
                             : c >= 0xF0 && c <= 0xF4                         ? 3
                                                                               : 0;
    if (more == 0 || i + more >= text.size()) return 0;
    const auto next = static_cast<unsigned char>(text[i + 1]);
    // The second byte's range is narrower after these leads: below it
    // lie overlong forms, above it surrogates or code points past U+10FFFF.
    if ((c == 0xE0 && next < 0xA0) || (c == 0xED && next > 0x9F) ||
        (c == 0xF0 && next < 0x90) || (c == 0xF4 && next > 0x8F)) {
        return 0;
    }
    for (std::size_t k = 1; k <= more; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
    }
    return more + 1;
}

bool is_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = utf8_sequence_at(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

namespace {

void append_escaped(std::string& out, unsigned char c) {
    static const char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
}

}  // namespace

std::string without_controls(std::string_view text, bool c1_controls) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t') || c == 0x7F) {
            append_escaped(out, c);
            ++i;
            continue;
        }
        if (c < 0x80 || !c1_controls) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        const std::size_t length = utf8_sequence_at(text, i);
        if (length == 0) {
            // A byte of no UTF-8 sequence: a C1 control as it stands.
            if (c <= 0x9F) append_escaped(out, c);
            else out += static_cast<char>(c);
            ++i;
            continue;
        }
        // U+0080-U+009F: C2 80 to C2 9F.
        if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            append_escaped(out, c);
            append_escaped(out, static_cast<unsigned char>(text[i + 1]));
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

}  // namespace treeshift
