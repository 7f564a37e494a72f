// The four rule lists, each case one line through the line pass: what it
// writes, and whether the user is told that a claimed line was kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/string_io.h"
#include "support/text_model.h"
#include "update/line_pass.h"
#include "update/rules.h"

namespace treeshift {
namespace {

using testing::NoteList;
using testing::StringSink;
using testing::StringSource;
using testing::as_written;

// The old values in the cases start elsewhere, so a value that really was rewritten can't be
// mistaken for one passed through. Both directories end in their separator, since a kept name is
// joined straight on: "D:\new\proj\sw\" and "my_bsp".
const ProjectDirs kBackslash{"D:\\new\\proj\\sw\\", "D:\\new\\proj\\hw\\"};
// The same two directories with forward slashes, for the script and makefile lists, whose expected
// values are spelled that way.
const ProjectDirs kForward{"D:/new/proj/sw/", "D:/new/proj/hw/"};


// What one run leaves behind. The texts are copied out of the sink and the note list, so they
// outlive both.
struct Pass {
    // The bytes as the sink got them; an expected text must go through as_written before it is
    // compared with them.
    std::string written;
    std::string notes;  // the kept-line notes
    // Each entry has the form "2 path ../b" and an LF. For a rewritten line it holds the new path,
    // for a kept line the old one.
    std::string paths;  // the path lines seen
};

// Runs the input through the line pass with a new source, sink and note list on each call, so line
// numbers start at 1 and no note from one case can show up in the next.
Pass pass(RuleList rules, const ProjectDirs& dirs, const std::string& input) {
    StringSource source(input);
    StringSink sink;
    NoteList notes;
    const CopyStatus status = rewrite_lines(source, sink, DirectoryRules(rules, dirs), LineEnds::crlf, notes);
    // EXPECT and not ASSERT: gtest's fatal assertions work only in functions returning void, and
    // this one must return its result.
    EXPECT_EQ(status.read, IoErr::none);
    EXPECT_EQ(status.write, IoErr::none);
    return {sink.data, notes.text, notes.paths};
}

// The last two both demand the input back unchanged; they differ only in whether the user is told.
// kUntouched stands for a line no rule claims, kKeptWithNote for one that a rule claims but can't
// rewrite.
enum Expect { kRewritten, kUntouched, kKeptWithNote };

struct Case {
    std::string in;
    // Read for kRewritten only. The other cases leave it empty and are compared with the input, so
    // a text put here for them would go unnoticed.
    std::string out;  // for kRewritten
    Expect expect;
    // Names the case in a failure message. It is not compared with the note the pass gives.
    const char* note;
};

// Runs each case on its own and goes on after a failure, so one run shows all the cases that
// broke.
void check(RuleList rules, const ProjectDirs& dirs, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const Pass p = pass(rules, dirs, c.in);
        EXPECT_EQ(p.written, as_written(c.expect == kRewritten ? c.out : c.in)) << c.note;
        // Checks only whether there is a note, in both directions: a rewritten line that also
        // gives a note fails. The wording is printed here and compared in the tests of line
        // numbers and relative values further down.
        EXPECT_EQ(!p.notes.empty(), c.expect == kKeptWithNote) << c.note << ": " << p.notes;
    }
}

// The two sides of the limit on a kept name: 259 bytes still fit, 260 do not.
const std::string n259(259, 'n'), n260(260, 'n');
// The reason given for an absolute value, one that starts with "/" or a drive letter. The tests
// compare it byte for byte, so the wording must match the rules' own.
constexpr const char* kNoSw = "its value holds no \"/sw/\"";
constexpr const char* kNoSwRelative = "its value holds no \"/sw/\" (a relative value needs no repair)";

// The new value is the project directory plus the old base name: "C:\old\proj\sw\my_bsp" gives
// "D:\new\proj\sw\" and "my_bsp". With both tags on a line, the first row sets the element and
// directory, while the name is the "s" behind the line's last backslash. Text behind the closing
// tag is dropped, but not past a lone CR, because there the following lines of the file sit in the
// same piece.
TEST(SettingsRules, ElementRewrite) {
    check(settings_rules(), kBackslash, {
        {"<BspGeneratedLocation>C:\\old\\proj\\sw\\my_bsp</BspGeneratedLocation>\n",
         "<BspGeneratedLocation>D:\\new\\proj\\sw\\my_bsp</BspGeneratedLocation>\n", kRewritten, "generated location"},
        {"<SopcDesignFile>C:\\old\\proj\\hw\\system.sopcinfo</SopcDesignFile>\n",
         "<SopcDesignFile>D:\\new\\proj\\hw\\system.sopcinfo</SopcDesignFile>\n", kRewritten, "design file"},
        {"<SopcDesignFile>..\\..\\hw\\system.sopcinfo</SopcDesignFile>\n",
         "<SopcDesignFile>D:\\new\\proj\\hw\\system.sopcinfo</SopcDesignFile>\n", kRewritten, "relative value becomes absolute"},
        {"<SopcDesignFile>C:\\old\\proj\\hw\\</SopcDesignFile>\n",
         "<SopcDesignFile>D:\\new\\proj\\hw\\</SopcDesignFile>\n", kRewritten, "trailing backslash: the directory alone"},
        {"    <BspGeneratedLocation>C:\\o\\sw\\b</BspGeneratedLocation>\n",
         "    <BspGeneratedLocation>D:\\new\\proj\\sw\\b</BspGeneratedLocation>\n", kRewritten, "indentation kept"},
        {"<SopcDesignFile>C:\\o\\s.sopcinfo</SopcDesignFile> trailing text\n",
         "<SopcDesignFile>D:\\new\\proj\\hw\\s.sopcinfo</SopcDesignFile>\n", kRewritten, "text behind the element dropped"},
        {"<BspGeneratedLocation>C:\\o\\b</BspGeneratedLocation>",
         "<BspGeneratedLocation>D:\\new\\proj\\sw\\b</BspGeneratedLocation>\n", kRewritten, "last line gets an LF"},
        {"<BspGeneratedLocation>C:\\o\\b</BspGeneratedLocation><SopcDesignFile>C:\\o\\hw\\s</SopcDesignFile>\n",
         "<BspGeneratedLocation>D:\\new\\proj\\sw\\s</BspGeneratedLocation>\n", kRewritten, "both tags: row 1 alone"},
        {"<SopcDesignFile>C:\\o\\" + n259 + "</SopcDesignFile>\n",
         "<SopcDesignFile>D:\\new\\proj\\hw\\" + n259 + "</SopcDesignFile>\n", kRewritten, "base name of 259 bytes"},
        {"<SopcDesignFile>C:\\o\\" + n260 + "</SopcDesignFile>\n", "", kKeptWithNote, "base name of 260 bytes"},
        {"</BspGeneratedLocation>\n", "", kUntouched, "a closing tag claims nothing"},
        {"<BspName>C:\\old\\proj\\sw\\my_bsp</BspName>\n", "", kUntouched, "other elements pass"},
        {"<BspGeneratedLocation>C:\\o\\sw\\b</BspGeneratedLocation>\r<BspName>n</BspName>\r</x>",
         "<BspGeneratedLocation>D:\\new\\proj\\sw\\b</BspGeneratedLocation>\r<BspName>n</BspName>\r</x>",
         kRewritten, "lone-CR line ends: the file's next lines behind the element stay"},
    });
}

// Without a whole element, a separator and a real name behind it, there is nothing sound to join
// to the new directory. A backslash behind the closing tag would put the base name outside the
// element. The dot forms name a place relative to the file and not an entry below the directory,
// unlike "C:\old\proj\hw\", which becomes the directory alone.
TEST(SettingsRules, LinesThatCannotBeRewrittenSoundlyAreKept) {
    check(settings_rules(), kBackslash, {
        {"<BspGeneratedLocation>C:\\old\\proj\\sw\\my_bsp\n", "", kKeptWithNote, "element goes on on the next line"},
        {"<SopcDesignFile>C:\\a\\s</SopcDesignFile> <!-- C:\\b -->\n", "", kKeptWithNote, "backslash behind the closing tag"},
        {"C:\\x<y <BspGeneratedLocation>v</BspGeneratedLocation>\n", "", kKeptWithNote, "no '>' before the '<'"},
        {"<SopcDesignFile>system.sopcinfo</SopcDesignFile>\n", "", kKeptWithNote, "no separator at all"},
        {"<BspGeneratedLocation>.\\</BspGeneratedLocation>\n", "", kKeptWithNote, "dot-backslash: the BSP itself"},
        {"<BspGeneratedLocation>.</BspGeneratedLocation>\n", "", kKeptWithNote, "dot"},
        {"<BspGeneratedLocation>./</BspGeneratedLocation>\n", "", kKeptWithNote, "dot-slash"},
        {"<SopcDesignFile>..\\</SopcDesignFile>\n", "", kKeptWithNote, "dot-dot-backslash"},
        {"  <BspGeneratedLocation>/home/old/sw/b", "", kKeptWithNote, "forward slashes, element not whole"},
    });
}

// The old value decides the slashes, not the given directories: these are the backslash ones, yet
// "/home/me/old/proj/sw/my_bsp" becomes "D:/new/proj/sw/my_bsp".
TEST(SettingsRules, ForwardSlashValuesFromLinuxGenerators) {
    check(settings_rules(), kBackslash, {
        {"<BspGeneratedLocation>/home/me/old/proj/sw/my_bsp</BspGeneratedLocation>\n",
         "<BspGeneratedLocation>D:/new/proj/sw/my_bsp</BspGeneratedLocation>\n", kRewritten, "generated location"},
        {"<SopcDesignFile>../../hw/system.sopcinfo</SopcDesignFile>\r\n",
         "<SopcDesignFile>D:/new/proj/hw/system.sopcinfo</SopcDesignFile>\n", kRewritten, "relative design file"},
    });
}

// The directories come as plain text and need escaping before they go between tags. The base name
// is taken from the XML and is already escaped; a second round would turn "&amp;" into
// "&amp;amp;".
TEST(SettingsRules, DirectoryIsWrittenAsXmlText) {
    const ProjectDirs dirs{"D:\\R&D\\<a>\\sw\\", "D:\\R&D\\<a>\\hw\\"};
    check(settings_rules(), dirs, {
        {"<SopcDesignFile>C:\\R&amp;D\\hw\\s.sopcinfo</SopcDesignFile>\n",
         "<SopcDesignFile>D:\\R&amp;D\\&lt;a&gt;\\hw\\s.sopcinfo</SopcDesignFile>\n", kRewritten, "escaped directory, base as it stands"},
    });
}

TEST(SettingsRules, NewLineOverTheLimitIsKept) {
    // With its separators each directory is 244 bytes. The new line would be 750 blanks, 16 for
    // the opening tag, 244, 10 for "s.sopcinfo" and 17 for the closing tag: 1037 bytes, over 1023.
    // The old line has 798 and fits, so only the result is too long.
    const ProjectDirs long_dirs{std::string(240, 'd') + "\\sw\\", std::string(240, 'd') + "\\hw\\"};
    const std::string indent(750, ' ');
    check(settings_rules(), long_dirs, {
        {indent + "<SopcDesignFile>C:\\o\\s.sopcinfo</SopcDesignFile>\n", "", kKeptWithNote, "over 1023 bytes"},
    });
    // Escaping counts: 120 "&" are 600 bytes of XML text.
    const ProjectDirs amp_dirs{std::string(120, '&') + "\\sw\\", std::string(120, '&') + "\\hw\\"};
    // The new line would be 400 + 16 + 604 + 1 + 17 = 1038 bytes. Measured before escaping it
    // would be 558 and pass, so this case fails if the limit is checked against the plain
    // directory.
    check(settings_rules(), amp_dirs, {
        {std::string(400, ' ') + "<SopcDesignFile>C:\\o\\s</SopcDesignFile>\n", "", kKeptWithNote, "escaped bytes count"},
    });
}

// SOPC_DIR needs nothing from the old value, so the line is written anew and ends in an LF even if
// it had none. SOPC_FILE keeps what stands behind the last "/", line end included, so a last line
// without an LF stays so. The key is found anywhere in the line and what stands before it is lost,
// even a comment sign.
TEST(BspScriptRules, Cases) {
    // Unquoted, the tail is counted with its LF: 258 letters and the LF make 259 and pass, 259
    // letters make 260 and are kept. In quotes the name alone counts, so 259 letters pass. Quotes
    // also bound the search for the last "/", so one in a trailing comment is not used.
    check(bsp_script_rules(), kForward, {
        {"SOPC_DIR=C:/old/proj/hw/\n", "SOPC_DIR=D:/new/proj/hw/\n", kRewritten, "SOPC_DIR"},
        {"SOPC_FILE=C:/old/proj/hw/system.sopcinfo\n", "SOPC_FILE=D:/new/proj/hw/system.sopcinfo\n", kRewritten, "SOPC_FILE"},
        {"SOPC_DIR=a SOPC_FILE=b/c\n", "SOPC_DIR=D:/new/proj/hw/\n", kRewritten, "both keys: SOPC_DIR wins"},
        {"# SOPC_DIR=x\n", "SOPC_DIR=D:/new/proj/hw/\n", kRewritten, "comment sign lost"},
        {"SOPC_DIR=C:/o/hw/ # note\n", "SOPC_DIR=D:/new/proj/hw/\n", kRewritten, "trailing words dropped"},
        {"SOPC_DIR=C:/o/hw/", "SOPC_DIR=D:/new/proj/hw/\n", kRewritten, "last line gets an LF"},
        {"SOPC_FILE=C:/old/proj/hw/output/system.sopcinfo\n", "SOPC_FILE=D:/new/proj/hw/system.sopcinfo\n", kRewritten, "only behind the last /"},
        {"SOPC_FILE=C:/o/hw/s.sopcinfo", "SOPC_FILE=D:/new/proj/hw/s.sopcinfo", kRewritten, "last line stays without LF"},
        {"SOPC_FILE=C:/o/" + n259.substr(1) + "\n", "SOPC_FILE=D:/new/proj/hw/" + n259.substr(1) + "\n", kRewritten, "tail of 259 with its LF"},
        {"SOPC_FILE=C:/o/" + n259 + "\n", "", kKeptWithNote, "tail of 260"},
        {"SOPC_FILE=system.sopcinfo\n", "", kKeptWithNote, "no /"},
        {"BSP_DIR=C:/old/proj/sw/b\n", "", kUntouched, "other settings pass"},
        // A value in quotes gets the new value in the same quotes.
        {"SOPC_DIR=\"C:/old/proj/hw/\"\n", "SOPC_DIR=\"D:/new/proj/hw/\"\n", kRewritten, "SOPC_DIR in double quotes"},
        {"SOPC_DIR='C:/o/hw/' # note\n", "SOPC_DIR='D:/new/proj/hw/'\n", kRewritten, "single quotes; words behind still dropped"},
        {"SOPC_DIR=\"C:/o/hw/'\n", "SOPC_DIR=D:/new/proj/hw/\n", kRewritten, "quotes that do not match: written as unquoted"},
        {"SOPC_DIR=\"C:/o/hw/\r\"\n", "", kKeptWithNote, "the closing quote behind a lone CR: the line kept whole"},
        {"SOPC_FILE=\"C:/old/proj/hw/x.sopcinfo\"\n", "SOPC_FILE=\"D:/new/proj/hw/x.sopcinfo\"\n", kRewritten, "SOPC_FILE in double quotes"},
        {"SOPC_FILE='C:/o/hw/s.sopcinfo' # from C:/o\n", "SOPC_FILE='D:/new/proj/hw/s.sopcinfo' # from C:/o\n", kRewritten, "name from inside the quotes, the rest behind them kept"},
        {"SOPC_FILE=\"C:/o/hw/s.sopcinfo\"", "SOPC_FILE=\"D:/new/proj/hw/s.sopcinfo\"", kRewritten, "quoted last line stays without LF"},
        {"SOPC_FILE=\"C:/o/" + n259 + "\"\n", "SOPC_FILE=\"D:/new/proj/hw/" + n259 + "\"\n", kRewritten, "quoted name of 259: the quote and LF do not count"},
        {"SOPC_FILE=\"C:/o/" + n260 + "\"\n", "", kKeptWithNote, "quoted name of 260"},
        {"SOPC_FILE=\"system.sopcinfo\" # a/b\n", "", kKeptWithNote, "no / inside the quotes"},
    });
}

// BSP_DIR keeps everything behind "/sw/", not just the last name, so "sw/bsps/hal" stays two
// levels deep. The rest of the line comes along with it, which is why a QUARTUS_PROJECT_DIR behind
// it keeps its old value.
TEST(AppScriptRules, Cases) {
    // A missing directory part is handled differently by key: BSP_DIR without "/sw/" is claimed
    // and gives a note, while QUARTUS_PROJECT_DIR without "/hw/" is not claimed at all. Both
    // slashes are needed, so a value ending in "/hw" does not match.
    check(app_script_rules(), kForward, {
        {"BSP_DIR=C:/old/proj/sw/my_bsp\n", "BSP_DIR=D:/new/proj/sw/my_bsp\n", kRewritten, "BSP_DIR"},
        {"BSP_DIR=C:/old/proj/sw/bsps/hal\n", "BSP_DIR=D:/new/proj/sw/bsps/hal\n", kRewritten, "deeper value kept"},
        {"MY_BSP_DIR=C:/o/sw/b\n", "BSP_DIR=D:/new/proj/sw/b\n", kRewritten, "prefixed name loses its prefix"},
        {"BSP_DIR=C:/o/sw/b QUARTUS_PROJECT_DIR=C:/o/hw/\n", "BSP_DIR=D:/new/proj/sw/b QUARTUS_PROJECT_DIR=C:/o/hw/\n", kRewritten, "both keys: BSP_DIR wins"},
        {"BSP_DIR=C:/o/sw/b", "BSP_DIR=D:/new/proj/sw/b", kRewritten, "last line stays without LF"},
        {"BSP_DIR=../my_bsp\n", "", kKeptWithNote, "relative value"},
        {"QUARTUS_PROJECT_DIR=C:/old/proj/hw/\n", "QUARTUS_PROJECT_DIR=D:/new/proj/hw/\n", kRewritten, "QUARTUS_PROJECT_DIR"},
        {"QUARTUS_PROJECT_DIR=C:/old/proj/hw/ # x", "QUARTUS_PROJECT_DIR=D:/new/proj/hw/\n", kRewritten, "rest dropped, LF added"},
        {"QUARTUS_PROJECT_DIR=../../\n", "", kUntouched, "no /hw/"},
        {"QUARTUS_PROJECT_DIR=C:/old/proj/hw\n", "", kUntouched, "no / behind hw"},
        {"SOPC_DIR=C:/o/hw/\n", "", kUntouched, "other settings pass"},
        // A value in quotes gets the new value in the same quotes.
        {"BSP_DIR=\"C:/old/proj/sw/my_bsp\"\n", "BSP_DIR=\"D:/new/proj/sw/my_bsp\"\n", kRewritten, "BSP_DIR in double quotes"},
        {"BSP_DIR='C:/o/sw/b' QUARTUS_PROJECT_DIR=C:/o/hw/\n", "BSP_DIR='D:/new/proj/sw/b' QUARTUS_PROJECT_DIR=C:/o/hw/\n", kRewritten, "the rest behind the quotes kept, as unquoted"},
        {"BSP_DIR=\"C:/o/software/b\" # was C:/o/sw/x\n", "", kKeptWithNote, "/sw/ only behind the quotes"},
        {"BSP_DIR=\"../my_bsp\"\n", "", kKeptWithNote, "quoted relative value"},
        {"QUARTUS_PROJECT_DIR=\"C:/old/proj/hw/\"\n", "QUARTUS_PROJECT_DIR=\"D:/new/proj/hw/\"\n", kRewritten, "QUARTUS_PROJECT_DIR in double quotes"},
        {"QUARTUS_PROJECT_DIR='C:/o/hw/' # x", "QUARTUS_PROJECT_DIR='D:/new/proj/hw/'\n", kRewritten, "single quotes; rest dropped, LF added"},
    });
}

// The blank before ":=" is part of what is searched for, the one behind it is not. The result
// always has one blank on each side, whatever the old line had, and drops what follows the value.
TEST(MakefileRules, Cases) {
    check(makefile_rules(), kForward, {
        {"QUARTUS_PROJECT_DIR := C:/old/proj/hw/\n", "QUARTUS_PROJECT_DIR := D:/new/proj/hw/\n", kRewritten, "written with one blank"},
        {"QUARTUS_PROJECT_DIR :=C:/old/proj/hw/ # x\n", "QUARTUS_PROJECT_DIR := D:/new/proj/hw/\n", kRewritten, "found without a blank"},
        {"QUARTUS_PROJECT_DIR := ../../\n", "", kUntouched, "no /hw/"},
        {"QUARTUS_PROJECT_DIR:=C:/old/proj/hw/\n", "", kUntouched, "no blank before :="},
        {"QUARTUS_PROJECT_DIR := \"C:/old/proj/hw/\"\n", "QUARTUS_PROJECT_DIR := \"D:/new/proj/hw/\"\n", kRewritten, "double quotes kept"},
        {"QUARTUS_PROJECT_DIR :=  'C:/o/hw/' # x\n", "QUARTUS_PROJECT_DIR := 'D:/new/proj/hw/'\n", kRewritten, "single quotes after blanks"},
    });
}

TEST(Rules, KeyAcrossThePieceCut) {
    // A long line is handled in pieces of 1023 bytes. After 1020 "x" the first piece ends in "SOP"
    // and the second starts with "C_DIR=", so no key is seen. After 1023 the cut falls right
    // before the key.
    const std::string x1020(1020, 'x'), x1023(1023, 'x');
    // Cut inside the key: neither piece holds it.
    EXPECT_EQ(pass(bsp_script_rules(), kForward, x1020 + "SOPC_DIR=C:/o/hw/\n").written,
              as_written(x1020 + "SOPC_DIR=C:/o/hw/\n"));
    // The key wholly in the second piece: that piece alone is rewritten.
    EXPECT_EQ(pass(bsp_script_rules(), kForward, x1023 + "SOPC_DIR=C:/o/hw/\n").written,
              as_written(x1023 + "SOPC_DIR=D:/new/proj/hw/\n"));
}

// Notes name lines as an editor counts them: line ends before, plus one, a
// lone CR counted as one. Pieces of a long line share its number.
TEST(Rules, NotesNameTheLineAsAnEditorCountsIt) {
    const std::string x3002(3002, 'x');
    const struct {
        std::string in;
        // Compared as a whole, so an empty text demands that there be no note.
        std::string kept;   // the kept-line notes
        // Independent of the notes: a line that no rule claims still reports its path, and a kept
        // line whose value starts with a variable gives a note but no path.
        std::string paths;  // the path lines seen
        const char* note;
    } cases[] = {
        {"#!/bin/sh\r\nBSP_DIR=../b\r\n", "2: " + std::string(kNoSwRelative) + "\n", "2 path ../b\n", "second line"},
        {x3002 + "\nBSP_DIR=../b\n", "2: " + std::string(kNoSwRelative) + "\n", "2 path ../b\n", "after a line of three pieces"},
        {"a\rBSP_DIR=../b\rc", "2: " + std::string(kLoneCrKept) + "\n", "2 path ../b\n", "CR-only line ends: the key's line named, the piece kept whole"},
        {x3002 + "BSP_DIR=../b\n", "1: " + std::string(kNoSwRelative) + "\n", "1 path ../b\n", "a piece of a long line"},
        {"x\nQUARTUS_PROJECT_DIR=../../\n", "", "2 path ../../\n", "a line no rule claims, with a key"},
        {"x\nBSP_DIR=C:/o/sw/b\n", "", "2 path D:/new/proj/sw/b\n", "the rebuilt line's path"},
        {"BSP_DIR='$X/b'\nQUARTUS_PROJECT_DIR=\"\"\n", "1: " + std::string(kNoSwRelative) + "\n", "", "a variable, an empty value: not looked at"},
    };
    // The struct has no name, so the loop needs auto.
    for (const auto& c : cases) {
        const Pass p = pass(app_script_rules(), kForward, c.in);
        EXPECT_EQ(p.notes, c.kept) << c.note;
        EXPECT_EQ(p.paths, c.paths) << c.note;
    }
}

TEST(Rules, KeptBspDirSaysRelativeOnlyForARelativeValue) {
    // A leading "/" or a drive letter makes a value absolute, also in lower case and behind an
    // opening quote. In the last case the file itself holds doubled backslashes, d:\\x\\b.
    const struct { const char* line; const char* why; } cases[] = {
        {"BSP_DIR=../my_bsp\n", kNoSwRelative},
        {"BSP_DIR=C:/old/proj/software/my_bsp\n", kNoSw},
        {"BSP_DIR=/home/me/proj/software/b\n", kNoSw},
        {"BSP_DIR=\"d:\\\\x\\\\b\"\n", kNoSw},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pass(app_script_rules(), kForward, c.line).notes, "1: " + std::string(c.why) + "\n") << c.line;
    }
}

// The path behind a key, as the line spells it, and as the system reads it.
TEST(Rules, PathValues) {
    // path_value gives the text as spelled, "&amp;" included; path_to_check turns it into a name
    // the file system can be asked for.
    EXPECT_EQ(path_value("  <SopcDesignFile>D:\\R&amp;D\\s.x</SopcDesignFile>\n", settings_rules()), "D:\\R&amp;D\\s.x");
    // The last argument true turns backslashes into slashes. That comes after the references are
    // decoded: in the numeric case below, "&#92;x" ends up as "/x".
    EXPECT_EQ(path_to_check("D:\\R&amp;D\\&lt;s&gt;.x", ValueForm::xml_text, true), "D:/R&D/<s>.x");
    EXPECT_EQ(path_to_check("D:\\R&amp;D", ValueForm::xml_text, false), "D:\\R&D");
    // Numeric references too, and a "&" that starts none stands for itself.
    EXPECT_EQ(path_to_check("D:\\R&#38;D\\&#x41;&#92;x &", ValueForm::xml_text, true), "D:/R&D/A/x &");
    EXPECT_EQ(path_to_check("D:\\R&#38;D", ValueForm::xml_element, false), "D:\\R&D");
    // With no closing tag the value runs to the end of the line. The path is still read, though
    // such a line is kept and not rewritten.
    EXPECT_EQ(path_value("<BspGeneratedLocation>C:\\o\\b\n", settings_rules()), "C:\\o\\b");
    // Blanks, tabs and the line end around the value go first, then the quotes; the blank inside
    // them belongs to the path.
    EXPECT_EQ(path_value("SOPC_FILE= \t'/a b/s.x' \r\n", bsp_script_rules()), "/a b/s.x");
    // Quotes that do not match are ordinary characters and stay in the value.
    EXPECT_EQ(path_value("SOPC_DIR=\"/a/'\n", bsp_script_rules()), "\"/a/'");
    EXPECT_EQ(path_value("SOPC_FILE=\"/a/s.x\" # from /b\n", bsp_script_rules()), "/a/s.x");
    // A lone CR ends the value; otherwise the next setting in the same piece would be taken as
    // part of the path. A blank does not end an unquoted value, as the "a SOPC_FILE=b" case shows.
    EXPECT_EQ(path_value("SOPC_DIR=/a/hw/\rSOPC_FILE=/a/s.x\r", bsp_script_rules()), "/a/hw/");
    // The CR ends the value before the closing quote is reached, so the opening quote has no
    // partner and stays.
    EXPECT_EQ(path_value("SOPC_DIR=\"/a/\r\"\n", bsp_script_rules()), "\"/a/");
    EXPECT_EQ(path_value("<BspGeneratedLocation>C:\\o\\b\r</BspGeneratedLocation>\r", settings_rules()), "C:\\o\\b");
    // The shell would put a command's output here, so the text is no path that could be looked up,
    // and the result is empty.
    EXPECT_EQ(path_value("QUARTUS_PROJECT_DIR := `pwd`/hw\n", makefile_rules()), "");
    EXPECT_EQ(path_value("SOPC_DIR=a SOPC_FILE=b\n", bsp_script_rules()), "a SOPC_FILE=b");
    EXPECT_EQ(path_value("no key here\n", bsp_script_rules()), "");
    EXPECT_EQ(path_to_check("a\\b", ValueForm::assignment, false), "a\\b");
    // References are decoded only for the XML forms. In a script "&#38;" is plain text, and
    // decoding it would check a different name.
    EXPECT_EQ(path_to_check("/a/R&#38;D", ValueForm::assignment, false), "/a/R&#38;D");
}

}  // namespace
}  // namespace treeshift
