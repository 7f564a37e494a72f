// Text-mode reading and writing, and the cutting into pieces, checked
// against a byte-at-a-time model of their definition.
#include "update/text_io.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/string_io.h"
#include "support/text_model.h"
#include "update/line_pass.h"

namespace treeshift {
namespace {

using testing::NoteList;
using testing::StringSink;
using testing::StringSource;
using testing::model_pieces;
using testing::model_read;
using testing::model_write;

std::vector<std::string> pieces_of(const std::string& raw, std::size_t chunk) {
    StringSource source(raw, chunk);
    TextReader reader(source);
    std::vector<std::string> pieces;
    std::string_view piece;
    while (reader.next_piece(piece)) pieces.emplace_back(piece);
    EXPECT_EQ(reader.error(), IoErr::none);
    return pieces;
}

std::string copied(const std::string& raw, std::size_t chunk) {
    StringSource source(raw, chunk);
    StringSink sink;
    const CopyStatus status = copy_as_text(source, sink);
    EXPECT_EQ(status.read, IoErr::none);
    EXPECT_EQ(status.write, IoErr::none);
    return sink.data;
}

std::string rewritten(const std::string& raw, std::size_t chunk, RuleList rules,
                      LineEnds line_ends = LineEnds::crlf) {
    StringSource source(raw, chunk);
    StringSink sink;
    NoteList notes;
    const ProjectDirs dirs{"/n/sw/", "/n/hw/"};
    rewrite_lines(source, sink, DirectoryRules(rules, dirs), line_ends, notes);
    return sink.data;
}

std::string rewritten_with_no_rules(const std::string& raw, std::size_t chunk,
                                    LineEnds line_ends = LineEnds::crlf) {
    return rewritten(raw, chunk, RuleList(), line_ends);
}

std::string copied_as_read(const std::string& raw, std::size_t chunk) {
    StringSource source(raw, chunk);
    StringSink sink;
    copy_file(source, sink, LineEnds::as_read);
    return sink.data;
}

const std::string a1022(1022, 'a'), a1023(1023, 'a'), a1024(1024, 'a');

struct PieceCase {
    std::string raw;
    std::vector<std::string> pieces;
    const char* note;
};

const std::vector<PieceCase>& piece_cases() {
    static const std::vector<PieceCase> cases = {
        {"", {}, "empty input: no piece"},
        {"x\ny\n", {"x\n", "y\n"}, "LF ends a piece"},
        {"x\r\ny", {"x\n", "y"}, "CR LF is read as LF; a last line without LF"},
        {a1022 + "\n", {a1022 + "\n"}, "1022 bytes and LF: one piece of 1023"},
        {a1022 + "\r\n", {a1022 + "\n"}, "counted after reading: CR LF is one byte"},
        {a1023 + "\n", {a1023, "\n"}, "1023 bytes and LF: the LF alone"},
        {a1023 + "\r\n", {a1023, "\n"}, "likewise with CR LF"},
        {a1024 + "\n", {a1023, "a\n"}, "1024 bytes and LF"},
        {a1022 + "\r\r\n", {a1022 + "\r", "\n"}, "a lone CR counts as a byte"},
        {"abc\r", {"abc\r"}, "a CR as the last byte stays"},
        {"\r", {"\r"}, "a file of one CR"},
        {"a\r\r\nb", {"a\r\n", "b"}, "CR CR LF: the first CR stays"},
        {"a\rb\rc", {"a\rb\rc"}, "CR-only line ends: one long line"},
        {std::string("a\x1a" "b\0c\n", 6), {std::string("a\x1a" "b\0c\n", 6)}, "Ctrl-Z and NUL are bytes"},
    };
    return cases;
}

TEST(TextReader, PiecesDoNotDependOnHowTheInputIsDivided) {
    for (const PieceCase& c : piece_cases()) {
        for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{1023}, IO_BLOCK}) {
            EXPECT_EQ(pieces_of(c.raw, chunk), c.pieces) << c.note << ", chunk " << chunk;
        }
    }
}

TEST(TextIo, WrittenFilesKeepCrLfAndLoneCr) {
    struct Case { std::string raw, written; const char* note; };
    const Case cases[] = {
        {"a\nb\n", "a\r\nb\r\n", "LF becomes CR LF"},
        {"a\r\nb\r\n", "a\r\nb\r\n", "CR LF stays CR LF, not CR CR LF"},
        {"a\rb\r", "a\rb\r", "lone CRs stay, the last byte too"},
        {"a\r\r\n", "a\r\r\n", "CR CR LF stays"},
        {"\n\n", "\r\n\r\n", "empty lines"},
        {std::string("\x1a\0\n", 3), std::string("\x1a\0\r\n", 4), "Ctrl-Z and NUL pass"},
    };
    for (const Case& c : cases) {
        for (std::size_t chunk : {std::size_t{1}, IO_BLOCK}) {
            EXPECT_EQ(copied(c.raw, chunk), c.written) << c.note;
            EXPECT_EQ(rewritten_with_no_rules(c.raw, chunk), c.written) << c.note;
        }
    }
}

// Line ends as they were read: a claimed line ends as the line it replaces,
// an LF a writer adds where there was no line end is a plain one.
TEST(TextIo, LineEndsAsReadKeepEachLinesOwnEnd) {
    struct Case { std::string raw, written; const char* note; };
    const Case cases[] = {
        {"SOPC_DIR=a\r\nx\n", "SOPC_DIR=/n/hw/\r\nx\n", "CR LF line rewritten: CR LF"},
        {"x\r\nSOPC_DIR=a\n", "x\r\nSOPC_DIR=/n/hw/\n", "LF line rewritten: LF"},
        {"SOPC_DIR=a", "SOPC_DIR=/n/hw/\n", "no line end: the writer's LF is plain"},
        {"SOPC_FILE=C:/o/s.x\r\n", "SOPC_FILE=/n/hw/s.x\r\n", "tail with its CR LF"},
        {"SOPC_DIR=a\rb\r\n", "SOPC_DIR=a\rb\r\n", "lone CR inside, CR LF at the end: kept whole"},
        {a1023 + "SOPC_DIR=a\r\n", a1023 + "SOPC_DIR=/n/hw/\r\n", "second piece of a cut line"},
        {"SOPC_DIR=a" + a1023 + "\r\n", "SOPC_DIR=/n/hw/\n" + std::string(10, 'a') + "\r\n",
         "first piece of a cut line has no line end: plain LF"},
    };
    for (const Case& c : cases) {
        for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, IO_BLOCK}) {
            EXPECT_EQ(rewritten(c.raw, chunk, bsp_script_rules(), LineEnds::as_read), c.written)
                << c.note << ", chunk " << chunk;
        }
    }
}

// Random inputs rich in CR and LF, some crossing the I/O block size, each
// read in random divisions: reader, backup copy and the pass with no rules
// agree with the model.
TEST(TextIo, AgreesWithTheModelOnRandomInput) {
    std::mt19937 rng(20140503);
    const char alphabet[] = {'a', 'b', '\r', '\n', '\x1a', '\0', '\\'};
    for (int round = 0; round < 300; ++round) {
        const std::size_t size = round % 50 == 0 ? 3 * IO_BLOCK + rng() % 5000 : rng() % 4000;
        const int long_lines = rng() % 2;  // fewer line ends: pieces of 1023
        std::string raw(size, 'a');
        for (char& c : raw) c = long_lines && rng() % 8 ? 'a' : alphabet[rng() % sizeof alphabet];
        const std::size_t chunk = round % 3 == 0 ? IO_BLOCK : 1 + rng() % 2000;

        const std::string text = model_read(raw);
        ASSERT_EQ(pieces_of(raw, chunk), model_pieces(text)) << "round " << round;
        ASSERT_EQ(copied(raw, chunk), model_write(text)) << "round " << round;
        ASSERT_EQ(rewritten_with_no_rules(raw, chunk), model_write(text)) << "round " << round;
        // Line ends as read: backup and pass give the input byte for byte.
        ASSERT_EQ(copied_as_read(raw, chunk), raw) << "round " << round;
        ASSERT_EQ(rewritten_with_no_rules(raw, chunk, LineEnds::as_read), raw) << "round " << round;
    }
}

}  // namespace
}  // namespace treeshift
