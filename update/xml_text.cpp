#include "update/xml_text.h"

#include <cstddef>

#include "common/ascii.h"
#include "common/text_scan.h"

namespace treeshift {

namespace {

// The character a reference such as "&amp;" or "&#38;" stands for, and its
// length; nothing when the text at `at` is no reference this code decodes.
struct Reference {
    char c;
    std::size_t size;
};

std::optional<Reference> reference_at(std::string_view text, std::size_t at) {
    static const struct { std::string_view name; char c; } kNamed[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''},
    };
    for (const auto& named : kNamed) {
        if (text.compare(at, named.name.size(), named.name) == 0) {
            return Reference{named.c, named.name.size()};
        }
    }
    std::size_t i = at + 1;
    if (!take_word(text, i, "#")) return std::nullopt;
    const bool hex = take_word(text, i, "x");
    const std::size_t digits = i;
    unsigned code = 0;
    // Any code past ASCII is refused, so a few digits are all that can count.
    while (i < text.size() && i - digits < 8) {
        const char c = text[i];
        const char letter = ascii_lower(c);  // hex digits in either case
        const int digit = c >= '0' && c <= '9' ? c - '0'
                          : hex && letter >= 'a' && letter <= 'f' ? letter - 'a' + 10 : -1;
        if (digit < 0) break;
        code = code * (hex ? 16 : 10) + static_cast<unsigned>(digit);
        ++i;
    }
    if (i == digits || !take_word(text, i, ";") || code == 0 || code > 0x7f) return std::nullopt;
    return Reference{static_cast<char>(code), i - at};
}

// What the decoder does with an "&" that starts no reference it decodes.
enum class StrayAmpersand {
    refuse,  // the text has no reading that writes back the same
    keep,    // it stands for itself
};

std::optional<std::string> decode(std::string_view text, StrayAmpersand stray) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::optional<Reference> ref = text[i] == '&' ? reference_at(text, i) : std::nullopt;
        if (!ref && text[i] == '&' && stray == StrayAmpersand::refuse) return std::nullopt;
        decoded += ref ? ref->c : text[i];
        i += ref ? ref->size : 1;
    }
    return decoded;
}

}  // namespace

std::optional<std::string> xml_decode(std::string_view text) {
    return decode(text, StrayAmpersand::refuse);
}

std::string xml_decode_what_can_be(std::string_view text) {
    return *decode(text, StrayAmpersand::keep);
}

std::string xml_encode(std::string_view text) {
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': encoded += "&amp;"; break;
            case '<': encoded += "&lt;"; break;
            case '>': encoded += "&gt;"; break;
            default: encoded += c;
        }
    }
    return encoded;
}

bool xml_declares_utf8(std::string_view first_line) {
    std::size_t at = first_line.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;  // a byte order mark
    if (first_line.compare(at, 5, "<?xml") != 0) return true;
    const std::size_t end = first_line.find("?>", at);
    const std::string_view declaration = first_line.substr(at, end == std::string_view::npos ? end : end - at);
    at = declaration.find("encoding");
    if (at == std::string_view::npos) return true;
    at = declaration.find_first_of("\"'", at);
    if (at == std::string_view::npos) return true;
    const std::size_t close = declaration.find(declaration[at], at + 1);
    const std::string_view name = declaration.substr(at + 1, close == std::string_view::npos ? close : close - at - 1);
    return ascii_equal_folded(name, "utf-8");
}

}  // namespace treeshift
