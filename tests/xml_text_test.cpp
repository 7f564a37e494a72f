// XML text as settings.bsp holds it: decoded, encoded, and its declared
// encoding, the one way both modes read and write it.
#include "update/xml_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace treeshift {
namespace {

constexpr const char* kNone = nullptr;

std::string shown(const std::optional<std::string>& text) { return text ? *text : "(none)"; }
std::string shown(const char* text) { return text ? text : "(none)"; }

TEST(XmlText, Decode) {
    const struct {
        const char* text;
        const char* decoded;
        const char* note;
    } cases[] = {
        {"R&amp;D &lt;x&gt; &quot;q&quot; &apos;a&apos;", "R&D <x> \"q\" 'a'", "the five names"},
        {"&#38;&#x26;&#x2F;", "&&/", "numeric references to ASCII"},
        {"C:\\plain\\path", "C:\\plain\\path", "nothing to decode"},
        {"&#233;", kNone, "past ASCII: could not be written back"},
        {"R&D", kNone, "a stray &"},
        {"&amp", kNone, "no ;"},
        {"&nbsp;", kNone, "a name XML does not define"},
        {"&#;", kNone, "no digits"},
        {"&#0;", kNone, "NUL"},
        {"&#X26;", kNone, "a capital X"},
        {"&#00000000038;", kNone, "too many digits to be ASCII"},
        {"&#99999999999999999999;", kNone, "no overflow into ASCII"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(xml_decode(c.text)), shown(c.decoded)) << c.note;
        // What the strict decoder reads, the lenient one reads the same;
        // where it refuses, the lenient one keeps the "&" as it stands.
        EXPECT_EQ(xml_decode_what_can_be(c.text), c.decoded ? c.decoded : c.text) << c.note;
    }
    EXPECT_EQ(xml_decode_what_can_be("R&D &amp; &#92;x &#233; &"), "R&D & \\x &#233; &");
}

TEST(XmlText, Encode) {
    EXPECT_EQ(xml_encode("R&D <x> \"q\" 'a' C:\\x"), "R&amp;D &lt;x&gt; \"q\" 'a' C:\\x");
    EXPECT_EQ(shown(xml_decode(xml_encode("a&b<c>d&amp;"))), "a&b<c>d&amp;");
    EXPECT_EQ(xml_encode(""), "");
}

// The first line says which encoding the places go into the file in.
TEST(XmlText, DeclaresUtf8) {
    const struct {
        const char* first_line;
        bool utf8;
        const char* note;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", true, "declared"},
        {"<?xml version='1.0' encoding='utf-8'?>\n", true, "single quotes, lower case"},
        {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"Utf-8\"?>\n", true, "a byte order mark before it"},
        {"<?xml version=\"1.0\"?>\n", true, "no encoding: XML's own is UTF-8"},
        {"<sch:Settings>\n", true, "no declaration"},
        {"", true, "an empty file"},
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n", false, "a code page"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n", false, "Latin-1"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8X\"?>\n", false, "only UTF-8 itself"},
        {"<?xml version=\"1.0\"?><a encoding=\"latin1\"/>\n", true, "an attribute behind the declaration"},
    };
    for (const auto& c : cases) EXPECT_EQ(xml_declares_utf8(c.first_line), c.utf8) << c.note;
}

}  // namespace
}  // namespace treeshift
