// A project of any layout: where a path value stands in a line, how the
// move is found from the values and what exists here, and what each value
// and line make of it. The disk is a set of paths.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "update/layout_move.h"
#include "update/path_values.h"

namespace treeshift {
namespace {

// Marks a table cell where no result is expected. Being a typed null pointer it goes to the const
// char* overload of shown and prints as "(none)", the same text a missing optional gives.
constexpr const char* kNone = nullptr;

// Brings a result and a table cell to one string form, so that EXPECT_EQ compares text and a
// failure prints readably. An empty string stays "" and is not taken for "(none)": a function that
// returns an empty value where it should return none fails its row.
std::string shown(const std::optional<std::string>& text) { return text ? *text : "(none)"; }
// The null test comes first because building a std::string from a null pointer is undefined.
std::string shown(const char* text) { return text ? text : "(none)"; }

// Turns a span, which is a pair of offsets into the line, back into the text it covers. It must be
// given the same line the span was found in.
std::string spanned(std::string_view line, const std::optional<ValueSpan>& span) {
    if (!span) return "(none)";
    // The bounds are checked before the cut because substr silently shortens a count that runs
    // past the end. A span that ends too far would otherwise yield the right text and pass.
    EXPECT_LE(span->begin, span->end);
    EXPECT_LE(span->end, line.size());
    return std::string(line.substr(span->begin, span->end - span->begin));
}

// The value is returned as offsets, without its quotes, blanks or comment. In " \tSOPC_DIR=/a/b\n"
// the key starts at 2, the = stands at 10 and the span is 11 to 15. An empty value and a refused
// one are both expected as no span at all, not as an empty span.
TEST(PathValues, Settings) {
    const struct {
        const char* line;
        const char* key;
        // Chooses the syntax the line is read in. With true, blanks may stand before the =, and :=
        // is taken as well; with false the = must follow the key directly, as a shell needs it for
        // an assignment.
        bool make;
        const char* value;
        const char* note;
    } cases[] = {
        {"SOPC_DIR=/old/proj/hw\n", "SOPC_DIR", false, "/old/proj/hw", "plain"},
        {" \tSOPC_DIR=/a/b\n", "SOPC_DIR", false, "/a/b", "blanks before the key"},
        {"SOPC_DIR= \t/a/b\n", "SOPC_DIR", false, "/a/b", "blanks behind the ="},
        {"SOPC_DIR=/a/b \t \r\n", "SOPC_DIR", false, "/a/b", "trailing blanks, CR LF"},
        {"SOPC_DIR=/a/b\rnext", "SOPC_DIR", false, "/a/b", "a CR ends the line"},
        {"SOPC_DIR=/a/b", "SOPC_DIR", false, "/a/b", "the end of the text ends it"},
        {"SOPC_DIR=/a b/c\n", "SOPC_DIR", false, "/a b/c", "a blank not before # belongs to it"},
        {"SOPC_DIR=/a/b  # the design\n", "SOPC_DIR", false, "/a/b", "comment behind blanks"},
        {"SOPC_DIR=/a/b#c\n", "SOPC_DIR", false, "/a/b#c", "# without a blank before it is a name's"},
        {"SOPC_DIR= # nothing set\n", "SOPC_DIR", false, kNone, "only a comment: empty"},
        {"SOPC_DIR=\n", "SOPC_DIR", false, kNone, "empty"},
        {"BSP_DIR='/a b/c' # note\r\n", "BSP_DIR", false, "/a b/c", "single quotes, comment, CR LF"},
        {"SOPC_FILE=\"/a #1/s.sopcinfo\"\n", "SOPC_FILE", false, "/a #1/s.sopcinfo", "# inside quotes"},
        {"SOPC_DIR=\"/a/b\"  \n", "SOPC_DIR", false, "/a/b", "blanks behind the closing quote"},
        {"SOPC_DIR=\"\"\n", "SOPC_DIR", false, kNone, "empty quotes"},
        {"SOPC_DIR='/a/b\n", "SOPC_DIR", false, kNone, "quote not closed"},
        {"SOPC_DIR=\"/a/b'\n", "SOPC_DIR", false, kNone, "quotes that do not match"},
        {"SOPC_DIR=\"/a\"/b\n", "SOPC_DIR", false, kNone, "quoted text joined to more"},
        {"SOPC_DIR=\"/a\"#b\n", "SOPC_DIR", false, kNone, "# right behind the quote is no comment"},
        {"SOPC_DIR=$(X)/hw\n", "SOPC_DIR", false, kNone, "made by make"},
        {"SOPC_DIR='$HOME/hw'\n", "SOPC_DIR", false, kNone, "a $ even in single quotes"},
        {"SOPC_DIR=`pwd`/hw\n", "SOPC_DIR", false, kNone, "a command"},
        {"# SOPC_DIR=/a/b\n", "SOPC_DIR", false, kNone, "commented out"},
        {"  #SOPC_DIR=/a/b\n", "SOPC_DIR", false, kNone, "commented out behind blanks"},
        {"MY_SOPC_DIR=/a/b\n", "SOPC_DIR", false, kNone, "the key must start the line"},
        {"SOPC_DIRS=/a/b\n", "SOPC_DIR", false, kNone, "a longer name"},
        {"SOPC_DIR =/a/b\n", "SOPC_DIR", false, kNone, "script: a blank before = is a command"},
        {"SOPC_DIR:=/a/b\n", "SOPC_DIR", false, kNone, "script: no :="},
        {"QUARTUS_PROJECT_DIR := /a/b\n", "QUARTUS_PROJECT_DIR", true, "/a/b", "make := with blanks"},
        {"QUARTUS_PROJECT_DIR:=/a/b\n", "QUARTUS_PROJECT_DIR", true, "/a/b", "make := without"},
        {"BSP_ROOT_DIR \t= ../bsp/ # x\r\n", "BSP_ROOT_DIR", true, "../bsp/", "make =, comment, CR LF"},
        {"  BSP_ROOT_DIR=/a\n", "BSP_ROOT_DIR", true, "/a", "make: blanks before the key"},
        {"BSP_ROOT_DIR ?= /a\n", "BSP_ROOT_DIR", true, kNone, "make ?= is no setting of ours"},
        {"BSP_ROOT_DIR += /a\n", "BSP_ROOT_DIR", true, kNone, "make +="},
        {"BSP_ROOT_DIR ::= /a\n", "BSP_ROOT_DIR", true, kNone, "make ::="},
        {"BSP_ROOT_DIR : = /a\n", "BSP_ROOT_DIR", true, kNone, "make : and = apart"},
        {"BSP_ROOT_DIR := $(ALT)/bsp\n", "BSP_ROOT_DIR", true, kNone, "make variable"},
        {"BSP_ROOT_DIR", "BSP_ROOT_DIR", true, kNone, "the key alone, at the end of the text"},
    };
    for (const auto& c : cases) {
        const SettingSyntax syntax = c.make ? SettingSyntax::make : SettingSyntax::script;
        EXPECT_EQ(spanned(c.line, setting_value(c.line, c.key, syntax)), shown(c.value)) << c.note;
    }
}

// The element has to fill its line apart from blanks, with the opening and the closing tag both
// there. The span covers the raw text, so "&amp;" stays five bytes and is not decoded. The element
// name is the same for all rows, which is why the row with the longer name SopcDesignFileX must
// find nothing.
TEST(PathValues, Elements) {
    const struct {
        const char* line;
        const char* value;
        const char* note;
    } cases[] = {
        {"<SopcDesignFile>C:\\a\\s.sopcinfo</SopcDesignFile>\r\n", "C:\\a\\s.sopcinfo", "CR LF"},
        {" \t<SopcDesignFile>/a/s</SopcDesignFile> \t\n", "/a/s", "blanks around it"},
        {"<SopcDesignFile>/a/s</SopcDesignFile>", "/a/s", "at the end of the text"},
        {"<SopcDesignFile>R&amp;D/s</SopcDesignFile>\n", "R&amp;D/s", "the text as it stands"},
        {"<SopcDesignFile>/a > b</SopcDesignFile>\n", "/a > b", "a > in the text"},
        {"<SopcDesignFile></SopcDesignFile>\n", kNone, "empty"},
        {"<SopcDesignFile>/a/s\n", kNone, "not closed on the line"},
        {"<SopcDesignFile>/a/s</SopcDesignFile> <!-- old -->\n", kNone, "more behind it"},
        {"x <SopcDesignFile>/a/s</SopcDesignFile>\n", kNone, "more before it"},
        {"<SopcDesignFile>/a/s</BspSettingsFile>\n", kNone, "closed by another tag"},
        {"<SopcDesignFileX>/a/s</SopcDesignFileX>\n", kNone, "another element"},
        {"<SopcDesignFile a=\"1\">/a/s</SopcDesignFile>\n", kNone, "attributes: not the generator's form"},
        {"<!-- <SopcDesignFile>/a/s</SopcDesignFile> -->\n", kNone, "in a comment"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(spanned(c.line, element_value(c.line, "SopcDesignFile")), shown(c.value)) << c.note;
    }
}

// The one reader of a value behind its key, in its two readings: the
// no-argument run's, to the line's end, and the shell's, which --any-layout
// splices into. Where they part, they part on purpose.
TEST(PathValues, TheTwoReadings) {
    const struct {
        const char* line;
        // Holds a string in all rows, since this reading gives a value even for an empty or badly
        // quoted text: an unclosed quote counts as the first byte of the value.
        const char* to_line_end;  // the value's bytes; and, unless kNone, quoted
        // kNone here means that the shell reading refuses the line, while an empty string means
        // that it finds a value of no bytes. "K= # note" is the second kind, since the comment is
        // cut and nothing is left.
        const char* shell;
        // Holds for both readings where both give a value. When the shell reading gives none,
        // there is nothing to compare it with.
        bool quoted;
        const char* note;
    } cases[] = {
        {"K=/a/b\n", "/a/b", "/a/b", false, "plain"},
        {"K= \t/a/b \t\r\n", "/a/b", "/a/b", false, "blanks around it, CR LF"},
        {"K=/a/b\rK=/c\n", "/a/b", "/a/b", false, "a lone CR ends the line"},
        {"K=/a b/c\n", "/a b/c", "/a b/c", false, "a blank inside"},
        {"K=/a/b # note\n", "/a/b # note", "/a/b", false, "a comment: the shell's only"},
        {"K= # note\n", "# note", "", false, "only a comment"},
        {"K=\n", "", "", false, "empty"},
        {"K=", "", "", false, "the end of the text"},
        {"K= '/a b/c' \n", "/a b/c", "/a b/c", true, "single quotes"},
        {"K=\"/a #1\" # x\n", "/a #1", "/a #1", true, "double quotes, then a comment"},
        {"K=\"\"\n", "", "", true, "empty quotes"},
        {"K=\"/a\"/b\n", "/a", kNone, true, "quoted text joined to more: the shell reads another value"},
        {"K=\"/a\"#b\n", "/a", kNone, true, "# right behind the quote"},
        {"K='/a/b\n", "'/a/b", kNone, false, "a quote not closed: the value's own byte, or no value"},
        {"K=\"/a/b'\n", "\"/a/b'", kNone, false, "quotes that do not match"},
        {"K=\"/a\r\"\n", "\"/a", kNone, false, "a quote closed only behind a lone CR"},
    };
    for (const auto& c : cases) {
        const std::string_view line = c.line;
        const auto read = [&](ValueReading reading) -> std::string {
            // The 2 is the offset just behind "K=", so the rows must all begin with those two
            // bytes. The reader is handed a position and does not look for the key itself.
            const std::optional<SettingValue> value = value_behind(line, 2, reading);
            if (!value) return "(none)";
            EXPECT_EQ(value->quoted(), c.quoted) << c.note;
            // The span excludes the quotes, so the opening one is the byte just before it. In
            // K="/a #1" the quote stands at 2 and the span runs from 3 to 8. Without this
            // condition the byte before an unquoted value, a blank or the =, would be compared
            // with a quote.
            if (value->quoted()) {
                EXPECT_EQ(value->quote, line.substr(value->span.begin - 1, 1)) << c.note;
            }
            return spanned(line, value->span);
        };
        // This cell is compared as a plain C string and so must not be null; the shell cell below
        // may be, and goes through shown.
        EXPECT_EQ(read(ValueReading::to_line_end), c.to_line_end) << c.note;
        EXPECT_EQ(read(ValueReading::shell), shown(c.shell)) << c.note;
    }
    // What neither reading takes for a path.
    for (const char* value : {"", "$(X)/hw", "`pwd`/hw", "'$HOME'"}) EXPECT_FALSE(names_a_path(value)) << value;
    // A blank and a # are part of a name here. Whether a # starts a comment is settled earlier,
    // when the shell reading picks the span.
    EXPECT_TRUE(names_a_path("/a b/#c"));
}

// The function gets the value alone and no word of the system, so POSIX and Windows forms both
// count wherever the code runs. That is needed for a project made on one system and read on the
// other. A drive needs a separator behind its colon, and a share needs both its server and its
// share name.
TEST(LayoutMove, AbsolutePaths) {
    const struct {
        const char* value;
        bool absolute;
        const char* note;
    } cases[] = {
        {"/x", true, "POSIX"},
        {"/", true, "the POSIX root"},
        {"//server/share", true, "POSIX, two slashes"},
        {"C:/x", true, "drive, slash"},
        {"c:\\x", true, "drive, backslash"},
        {"C:\\", true, "a drive's root"},
        {"\\\\server\\share\\x", true, "a share"},
        {"\\\\server\\share", true, "a share's root"},
        {"\\\\server", false, "a server without a share"},
        {"\\\\?\\C:\\x", false, "the system's name space"},
        {"\\\\.\\pipe\\x", false, "devices"},
        {"C:", false, "a drive alone"},
        {"C:x", false, "relative to the drive's current directory"},
        {"1:/x", false, "no letter"},
        {"\\x", false, "relative to the current drive"},
        {"../hw/x", false, "relative"},
        {"", false, "empty"},
    };
    for (const auto& c : cases) EXPECT_EQ(is_absolute_path(c.value), c.absolute) << c.note;
}

// Roots match by whole components, so "/home/u/older" is not below "/home/u/old". Where the new
// root lies inside the old one, a value below the new root is left alone; otherwise a second run
// would turn "/home/u/backup/proj/x" into "/home/u/backup/backup/proj/x". Where the old root lies
// inside the new one, a value below both still moves, since it would otherwise keep its old
// folder.
TEST(LayoutMove, Moved) {
    const struct {
        const char* old_root;
        const char* new_root;
        const char* value;
        // The separator to write the whole result with, the new root included: "D:\\new" with a
        // slash gives "D:/new/proj/hw/x". It does not say how the value is read, as a Windows
        // value may use either separator.
        char separator;
        // kNone means that there is no moved form and the value stays as it is, which is how the
        // layout test below treats it with value_or.
        const char* moved;
        const char* note;
    } cases[] = {
        {"/home/u/old", "/tmp/new", "/home/u/old/proj/hw/x.sopcinfo", '/', "/tmp/new/proj/hw/x.sopcinfo", "below the old root"},
        {"/home/u/old", "/tmp/new", "/home/u/old/proj/hw/", '/', "/tmp/new/proj/hw/", "trailing separator kept"},
        {"/home/u/old", "/tmp/new", "/home/u/old", '/', "/tmp/new", "the root itself"},
        {"/home/u/old", "/tmp/new", "/home/u/old/", '/', "/tmp/new/", "the root itself, trailing separator"},
        {"/home/u/old", "/tmp/new", "/home/u//old//proj", '/', "/tmp/new/proj", "doubled separators"},
        {"/home/u/old", "/tmp/new", "/home/u/older/x", '/', kNone, "a longer name is not below it"},
        {"/home/u/old", "/tmp/new", "/home/u/OLD/x", '/', kNone, "POSIX names keep their case"},
        {"/home/u/old", "/tmp/new", "../hw/x", '/', kNone, "relative"},
        {"/home/u/old", "/tmp/new", "C:/home/u/old/x", '/', kNone, "a drive is not POSIX"},
        {"/home/u/old", "/tmp/new", "/home/u/old/a\\b", '/', kNone, "a backslash is the Windows form, and no drive: relative"},
        {"/home/u/old", "/tmp/new", "/home/u/old/p/../hw", '/', "/tmp/new/p/../hw", "\"..\" that stays inside"},
        {"/home/u/old", "/tmp/new", "/home/u/old/./hw", '/', "/tmp/new/./hw", "\".\""},
        {"/home/u/old", "/tmp/new", "/home/u/old/../other", '/', kNone, "\"..\" that leaves the root"},
        {"C:/work/old", "/tmp/new", "c:\\WORK\\Old\\proj\\sw\\bsp", '/', "/tmp/new/proj/sw/bsp", "drive: case and either separator"},
        {"C:/work/old", "/tmp/new", "D:/work/old/x", '/', kNone, "another drive"},
        {"C:/work/old", "/tmp/new", "/work/old/x", '/', kNone, "POSIX is not a drive"},
        {"C:\\work\\old", "D:\\new", "C:/work/old/proj/hw/x", '\\', "D:\\new\\proj\\hw\\x", "all joined with \\"},
        {"C:\\work\\old", "D:\\new", "C:\\work\\old\\proj\\hw\\x", '/', "D:/new/proj/hw/x", "the new root's separators too"},
        {"/home/u/old", "D:\\new", "/home/u/old/proj/hw/x", '\\', "D:\\new\\proj\\hw\\x", "Linux-made, moved to Windows"},
        {"/home/u/proj", "/", "/home/u/proj/hw/x", '/', "/hw/x", "the new root is /"},
        {"/home/u/proj", "/", "/home/u/proj/", '/', "/", "to / itself"},
        {"C:\\proj", "D:\\", "C:\\proj\\hw\\", '\\', "D:\\hw\\", "to a drive's root"},
        {"\\\\srv\\Share\\old", "D:\\new", "\\\\SRV\\share\\old\\x", '\\', "D:\\new\\x", "from a share"},
        {"\\\\srv\\share\\old", "D:\\new", "\\\\srv\\other\\old\\x", '\\', kNone, "another share"},
        {"C:\\old", "\\\\srv\\share\\new", "C:\\old\\x", '/', "//srv/share/new/x", "to a share"},
        {"/home/u", "/home/u/backup", "/home/u/proj/x", '/', "/home/u/backup/proj/x", "copied into a folder of its old place"},
        {"/home/u", "/home/u/backup", "/home/u/backup/proj/x", '/', kNone, "there, already moved"},
        {"/home/u", "/home/u/backup", "/home/u/backup", '/', kNone, "there, the new root itself"},
        {"/home/u", "/home/u/backup", "/home/u/backups/x", '/', "/home/u/backup/backups/x", "there, a longer name is not below it"},
        {"/home/u/backup", "/home/u", "/home/u/backup/proj/x", '/', "/home/u/proj/x", "moved up out of a folder: below both"},
        {"/home/u/backup", "/home/u", "/home/u/proj/x", '/', kNone, "there, outside the old root"},
        {"C:/Work", "c:/work/Backup", "C:\\WORK\\BACKUP\\x", '/', kNone, "already moved, drive case"},
        {"/home/u", "/home/u", "/home/u/x", '/', kNone, "one root: nothing moves"},
        {"/", "/tmp/new", "/x/y", '/', kNone, "an old root of / alone moves nothing"},
        {"C:\\", "/tmp/new", "C:\\x", '/', kNone, "nor a drive alone"},
        {"old", "/tmp/new", "old/x", '/', kNone, "a relative old root moves nothing"},
    };
    for (const auto& c : cases) {
        // Roots that cannot serve, such as a relative one, "/" or a bare drive, must still
        // construct. The move then gives nothing for the values it is asked about.
        const LayoutMove move(c.old_root, c.new_root);
        EXPECT_EQ(shown(move.moved(c.value, c.separator)), shown(c.moved)) << c.note;
    }
}

// Looks for the old root anywhere in a line, so unlike moved it also sees a path inside a flag or
// a command. What follows the root decides: a separator, blank, quote, < or line end counts, more
// letters or a dot do not. With the root "/a/a/b", the line "X=/a/a/a/b/" nearly matches at offset
// 2 and matches at 4, so a failed attempt must not skip the bytes it has read.
TEST(LayoutMove, NamesOldPlace) {
    const struct {
        const char* old_root;
        const char* new_root;
        const char* line;
        bool names;
        const char* note;
    } cases[] = {
        {"/home/u/old", "/tmp/new", "SOPC_DIR=/home/u/old/proj/hw\n", true, "a separator follows"},
        {"/home/u/old", "/tmp/new", "X=\"/home/u/old\"\n", true, "a quote follows"},
        {"/home/u/old", "/tmp/new", "cd /home/u/old\t&& make\n", true, "a blank follows"},
        {"/home/u/old", "/tmp/new", "<a>/home/u/old</a>\n", true, "< follows"},
        {"/home/u/old", "/tmp/new", "X=/home/u/old\r\n", true, "CR LF follows"},
        {"/home/u/old", "/tmp/new", "X=/home/u/old", true, "the end of the text"},
        {"/home/u/old", "/tmp/new", "CFLAGS += -I/home/u/old/include\n", true, "in a flag"},
        {"/home/u/old", "/tmp/new", "X=/home/u/older/x\n", false, "a longer name"},
        {"/home/u/old", "/tmp/new", "X=/home/u/old.bak\n", false, "a name with more to it"},
        {"/home/u/old", "/tmp/new", "X=/home/u/ol\n", false, "shorter"},
        {"/home/u/old", "/tmp/new", "X=/home/U/old/x\n", false, "POSIX case"},
        {"/home/u/old", "/tmp/new", "X=\\home\\u\\old\\x\n", false, "POSIX: backslashes separate nothing"},
        {"/home/u/old", "/tmp/new", "X=/tmp/new/proj\n", false, "the new place only"},
        {"/a/a/b", "/n", "X=/a/a/a/b/\n", true, "a near match just before it"},
        {"/a/b/a/b/c", "/n", "/a/b/a/b/a/b/c\n", true, "overlapping near matches"},
        {"C:/work/old", "/tmp/new", "set X=c:\\Work\\OLD\\proj\n", true, "drive: case and backslashes"},
        {"C:/work/old", "/tmp/new", "X=C:/work/old\\x\n", true, "drive: a backslash follows"},
        {"C:/work/old", "/tmp/new", "X=C:/work/older\n", false, "drive: a longer name"},
        {"\\\\srv\\share\\old", "D:\\new", "X=//SRV/share/old/x\n", true, "a share, either separator"},
        {"/home/u", "/home/u/backup", "X=/home/u/backup/proj\n", false, "already moved"},
        {"/home/u", "/home/u/backup", "X=/home/u/backup\n", false, "the new root itself"},
        {"/home/u", "/home/u/backup", "X=/home/u/proj\n", true, "beside the new root"},
        {"/home/u", "/home/u/backup", "X=/home/u/backupx\n", true, "a longer name than the new root"},
        {"/home/u", "/home/u/backup", "X=/home/u/backup/p:/home/u/p\n", true, "the second path of two"},
        {"/home/u/backup", "/home/u", "X=/home/u/backup/proj\n", true, "moved up: below both counts"},
        {"/home/u", "/home/u", "X=/home/u/proj\n", false, "one root: nothing is old"},
        {"/", "/tmp/new", "X=/x\n", false, "an old root of / alone names nothing"},
    };
    for (const auto& c : cases) {
        const LayoutMove move(c.old_root, c.new_root);
        // A path already below the new root does not settle the answer for its line. In
        // "X=/home/u/backup/p:/home/u/p" the first path is passed over and the search must go on
        // to the second.
        EXPECT_EQ(move.names_old_place(c.line), c.names) << c.note;
    }
}

// A disk of the given paths and every directory above them, in the form of
// the system whose separator is given (Windows: names without case); it
// counts what it is asked.
struct FakeDisk {
    // The separator decides both where directories are cut and whether case counts. "/n/a/b"
    // enters "/n", "/n/a" and "/n/a/b".
    FakeDisk(const std::vector<std::string>& files, char separator)
        : fold(separator == '\\') {
        for (const std::string& file : files) {
            // Starting at index 1 skips the leading slash, so the POSIX root gets no entry of its
            // own.
            for (std::size_t at = file.find(separator, 1); at != std::string::npos;
                 at = file.find(separator, at + 1)) {
                paths.insert(form(file.substr(0, at)));
            }
            // A path listed with a trailing separator is kept with it. Listing "/n/p/x.qpf/" makes
            // the disk answer yes both with and without that slash, which is how a row says that
            // the name is a directory.
            paths.insert(form(file));
        }
    }
    // Case is the one thing evened out, and both the stored paths and the questions pass through
    // here. A question with the other separator, or with a doubled one, is not found.
    std::string form(std::string path) const {
        if (fold) {
            // The cast to unsigned char is needed because tolower is undefined for the negative
            // values that a plain char may hold.
            for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return path;
    }
    bool holds(const std::string& path) const { return paths.count(form(path)) > 0; }
    // The callback keeps a pointer to this disk, so the disk must outlive it. The tests hold the
    // disk in a local variable for the length of the search.
    std::function<bool(const std::string&)> callback() {
        return [this](const std::string& path) {
            // Counted before the answer, so misses count as well. A direct call of holds is not
            // counted, which lets a test check paths without changing the figure.
            ++asked;
            return holds(path);
        };
    }

    // Set in the initializer list, before the constructor's body calls form, which reads it.
    bool fold;
    std::set<std::string> paths;
    // Runs on over all searches on the same disk and is not reset; a test that limits it needs a
    // disk of its own.
    std::size_t asked = 0;
};

// One row of input and expected roots, shared by both tables below. The rows fill it by position,
// so a new member in the middle would shift the cells behind it.
struct Layout {
    const char* note;
    std::vector<std::string> disk;    // what exists here
    // The order matters: when two values match equally well, the earlier one gives the pair.
    std::vector<std::string> values;  // the four files' path values, in file order
    // With current_dir, the source of the fallback pair when no value matches. An empty or
    // relative one gives no fallback, so a row can test the values alone.
    const char* generated_location;
    // Must be absolute in the form of the system whose separator is given. A drive path with a
    // slash as separator gives no pair, even if the values would match.
    const char* current_dir;
    char separator;                   // the system's
    // Expected in the spelling of the value that won, separators and case included, as in
    // "C:\\Work\\Old". Both roots are kNone together.
    const char* old_root;             // kNone: no pair
    const char* new_root;
};

std::optional<LayoutMove> find_in(const Layout& layout, FakeDisk& disk) {
    return find_move(layout.values, layout.generated_location, layout.current_dir,
                     layout.separator, disk.callback());
}

// Checks both roots even when there is no move, so a pair found where none belongs fails just as a
// missing one does. The checks do not stop the test, and the caller must look at the move itself
// before using it.
void expect_roots(const std::optional<LayoutMove>& move, const Layout& layout) {
    EXPECT_EQ(shown(move ? std::optional<std::string>(move->old_root()) : std::nullopt),
              shown(layout.old_root)) << layout.note;
    EXPECT_EQ(shown(move ? std::optional<std::string>(move->new_root()) : std::nullopt),
              shown(layout.new_root)) << layout.note;
}

// One row per layout the mode is for. Every value names something at the
// new place once moved, or does already, so each row checks the chain from
// the values to the rewritten values.
const Layout kLayouts[] = {
    {"software/ with the design at the root: the pair at software/",
     {"/tmp/n/proj/top.qpf", "/tmp/n/proj/soc.sopcinfo", "/tmp/n/proj/software/app/Makefile",
      "/tmp/n/proj/software/app_bsp/settings.bsp"},
     {"/home/u/proj/software/app_bsp", "/home/u/proj/software/app_bsp/settings.bsp",
      "/home/u/proj/soc.sopcinfo", "/home/u/proj", "/home/u/proj/soc.sopcinfo",
      "/home/u/proj/software/app_bsp"},
     "/home/u/proj/software/app_bsp", "/tmp/n/proj/software/app_bsp", '/', "/home/u", "/tmp/n"},
    {"a sibling design folder of another name, project renamed, run in the application",
     {"/tmp/n/board/fpga/top.qpf", "/tmp/n/board/fpga/soc.sopcinfo",
      "/tmp/n/board/sw/app/Makefile", "/tmp/n/board/sw/app_bsp/settings.bsp"},
     {"/home/u/proj/sw/app_bsp", "/home/u/proj/fpga", "../app_bsp/", "/home/u/proj/fpga"},
     "", "/tmp/n/board/sw/app", '/', "/home/u/proj", "/tmp/n/board"},
    {"hw/quartus: the design's longer tail wins",
     {"/tmp/n/proj/hw/quartus/top.qpf", "/tmp/n/proj/hw/quartus/soc.sopcinfo",
      "/tmp/n/proj/sw/bsp/settings.bsp"},
     {"/home/u/proj/sw/bsp", "/home/u/proj/hw/quartus/soc.sopcinfo", "/home/u/proj/hw/quartus/"},
     "/home/u/proj/sw/bsp", "/tmp/n/proj/sw/bsp", '/', "/home/u", "/tmp/n"},
    {"everything flattened at the root: the pair one above",
     {"/tmp/n/proj/settings.bsp", "/tmp/n/proj/create-this-bsp", "/tmp/n/proj/soc.sopcinfo"},
     {"/home/u/proj", "/home/u/proj/soc.sopcinfo", "/home/u/proj/", "/home/u/proj"},
     "/home/u/proj", "/tmp/n/proj", '/', "/home/u", "/tmp/n"},
    {"flattened and renamed: no tail exists, the generated location and here",
     {"/tmp/n/p2/settings.bsp", "/tmp/n/p2/soc.sopcinfo"},
     {"/home/u/proj", "/home/u/proj/soc.sopcinfo"},
     "/home/u/proj", "/tmp/n/p2", '/', "/home/u/proj", "/tmp/n/p2"},
    {"Windows-made, moved to Linux: the winning value's spelling, either separator, any case",
     {"/tmp/new/proj/hw/x.sopcinfo", "/tmp/new/proj/sw/bsp/settings.bsp"},
     {"C:\\Work\\Old\\proj\\sw\\bsp", "C:/work/old/proj/hw/x.sopcinfo", "C:/work/old/proj/hw/"},
     "C:\\Work\\Old\\proj\\sw\\bsp", "/tmp/new/proj/sw/bsp", '/', "C:\\Work\\Old", "/tmp/new"},
    {"Windows-made, moved to Linux: a name that differs in case stays in the old root",
     {"/tmp/new/proj/sw/bsp/settings.bsp"},
     {"C:\\x\\NEW\\proj\\sw\\bsp"},
     "", "/tmp/new/proj/sw/bsp", '/', "C:\\x\\NEW", "/tmp/new"},
    {"moved on Windows to another drive, names without case",
     {"D:\\new\\proj\\hw\\x.sopcinfo", "D:\\new\\proj\\sw\\bsp\\settings.bsp"},
     {"C:/old/PROJ/hw/x.sopcinfo", "C:/old/PROJ/sw/bsp"},
     "", "D:\\new\\proj\\sw\\bsp", '\\', "C:/old", "D:\\new"},
    {"Windows, to a share's root",
     {"\\\\srv\\share\\proj\\sw\\bsp\\settings.bsp", "\\\\srv\\share\\proj\\hw\\x.sopcinfo"},
     {"C:\\old\\proj\\sw\\bsp", "C:\\old\\proj\\hw\\x.sopcinfo"},
     "", "\\\\srv\\share\\proj\\sw\\bsp", '\\', "C:\\old", "\\\\srv\\share"},
    {"a copy whose original still stands: the near ancestor, not the original's folder",
     {"/data/proj/hw/x.sopcinfo", "/data/proj/sw/bsp/settings.bsp",
      "/data/copies/proj/hw/x.sopcinfo", "/data/copies/proj/sw/bsp/settings.bsp"},
     {"/data/proj/sw/bsp", "/data/proj/hw/x.sopcinfo"},
     "/data/proj/sw/bsp", "/data/copies/proj/sw/bsp", '/', "/data", "/data/copies"},
    {"a copy into a folder of its old place, one value there already",
     {"/home/u/backup/proj/hw/x.sopcinfo", "/home/u/backup/proj/sw/bsp/settings.bsp"},
     {"/home/u/proj/sw/bsp", "/home/u/backup/proj/hw/x.sopcinfo", "/home/u/proj/hw/x.sopcinfo"},
     "/home/u/proj/sw/bsp", "/home/u/backup/proj/sw/bsp", '/', "/home/u", "/home/u/backup"},
    {"moved up out of a folder",
     {"/home/u/proj/hw/x.sopcinfo", "/home/u/proj/sw/bsp/settings.bsp"},
     {"/home/u/backup/proj/sw/bsp", "/home/u/backup/proj/hw/x.sopcinfo"},
     "", "/home/u/proj/sw/bsp", '/', "/home/u/backup", "/home/u"},
    {"the files already point here: one root, nothing moves",
     {"/tmp/n/proj/hw/x.sopcinfo", "/tmp/n/proj/sw/bsp/settings.bsp"},
     {"/tmp/n/proj/sw/bsp", "/tmp/n/proj/hw/x.sopcinfo"},
     "/tmp/n/proj/sw/bsp", "/tmp/n/proj/sw/bsp", '/', "/tmp", "/tmp"},
    {"the old root keeps one component",
     {"/tmp/proj/sw/bsp/settings.bsp"},
     {"/proj/sw/bsp"},
     "", "/tmp/proj/sw/bsp", '/', "/proj", "/tmp/proj"},
    {"the old root keeps one component beyond its drive",
     {"/tmp/proj/sw/bsp/settings.bsp"},
     {"C:\\proj\\sw\\bsp"},
     "", "/tmp/proj/sw/bsp", '/', "C:\\proj", "/tmp/proj"},
};

// The first row shows how a pair arises. From /tmp/n/proj/software/app_bsp upwards,
// /tmp/n/proj/software is the nearest directory that holds "app_bsp/settings.bsp", the end of a
// value. The roots are then /home/u/proj/software and /tmp/n/proj/software, and dropping their
// common end "proj/software" leaves /home/u and /tmp/n. The dropping stops while the old root
// still has one component, so /proj and /tmp/proj stay as they are.
TEST(FindMove, Layouts) {
    for (const Layout& layout : kLayouts) {
        FakeDisk disk(layout.disk, layout.separator);
        const std::optional<LayoutMove> move = find_in(layout, disk);
        expect_roots(move, layout);
        // The missing move has been reported by expect_roots where it was not expected; going on
        // would read an empty optional.
        if (!move) continue;
        for (const std::string& value : layout.values) {
            // The disk holds whole paths, so a relative value such as "../app_bsp/" cannot be
            // looked up on it.
            if (!is_absolute_path(value)) continue;
            // A value the move leaves alone is checked as it stands. In the row with the backup
            // folder, one value already names the new place and must be found there unchanged.
            std::string now = move->moved(value, layout.separator).value_or(value);
            // Directories are stored without a trailing separator, while a moved value keeps its
            // own: "/tmp/n/proj/hw/quartus/" is looked up without the last slash.
            if (now.back() == '/' || now.back() == '\\') now.pop_back();
            EXPECT_TRUE(disk.holds(now)) << layout.note << ": " << value << " -> " << now;
        }
    }
}

// Which pair wins, and when there is none.
const Layout kPairs[] = {
    {"the longest tail wins over the first value",
     {"/n/a/b", "/n/x/c/d"}, {"/o1/a/b", "/o2/x/c/d"}, "", "/n", '/', "/o2", "/n"},
    {"a tie goes to the first value",
     {"/n/a/b", "/n/c/d"}, {"/o1/a/b", "/o2/x/c/d"}, "", "/n", '/', "/o1", "/n"},
    {"the nearest ancestor wins over a longer tail further up",
     {"/n/p/q/r/s", "/n/e/f/g"}, {"/o2/e/f/g", "/o1/q/r/s"}, "", "/n/p/q", '/', "/o1", "/n/p"},
    {"no tail of two: one component naming a design file, in a second pass",
     {"/n/p/x.sopcinfo"}, {"/o/q/x.sopcinfo"}, "", "/n/p", '/', "/o/q", "/n/p"},
    {"no tail of two: one component naming any other file is no evidence",
     {"/n/p/x.txt"}, {"/o/q/x.txt"}, "", "/n/p", '/', kNone, kNone},
    {"no tail of two: one component naming a directory is no evidence",
     {"/n/p/x.qpf", "/n/p/x.qpf/"}, {"/o/q/x.qpf"}, "", "/n/p", '/', kNone, kNone},
    {"a tail of two wins over a nearer one of one component",
     {"/n/p/q/x.sopcinfo", "/n/hw/y"}, {"/o/r/x.sopcinfo", "/o/b/hw/y"}, "", "/n/p/q", '/', "/o/b", "/n"},
    {"a tail may not take the whole value",
     {"/n/a/b"}, {"/a/b"}, "", "/n", '/', kNone, kNone},
    {"a relative value gives no pair; one through \"..\" is looked for as the text reads",
     {"/tmp/n/proj/hw/x.sopcinfo", "/tmp/n/proj/sw/bsp/settings.bsp"},
     {"../../hw/x.sopcinfo", "/home/u/proj/sw/bsp/../../hw/x.sopcinfo"},
     "", "/tmp/n/proj/sw/bsp", '/', "/home/u", "/tmp/n"},
    {"a \"..\" that climbs above \"/\" gives no pair",
     {"/tmp/n/proj/hw/x.sopcinfo"}, {"/home/../../proj/hw/x.sopcinfo"}, "", "/tmp/n/proj/sw/bsp", '/', kNone, kNone},
    {"a share written with slashes in a script is the share of settings.bsp",
     {"/n/team/hw/x.sopcinfo"}, {"//fileserver/fpga/team/hw/x.sopcinfo"}, "", "/n/team/sw/bsp", '/',
     "//fileserver/fpga/team", "/n/team"},
    {"the fallback: the generated location and here, less their common end",
     {"/tmp/n/p/sw/bsp/settings.bsp"}, {"/home/u/proj/hw/gone.sopcinfo"},
     "/home/u/proj/sw/bsp/", "/tmp/n/p/sw/bsp", '/', "/home/u/proj", "/tmp/n/p"},
    {"no fallback from a relative generated location",
     {"/tmp/n/proj/sw/bsp/settings.bsp"}, {"/home/u/proj/hw/gone.sopcinfo"},
     ".\\", "/tmp/n/proj/sw/bsp", '/', kNone, kNone},
    {"a current directory not in the system's form",
     {"/tmp/n/proj/sw/bsp/settings.bsp"}, {"/home/u/proj/sw/bsp"},
     "/home/u/proj/sw/bsp", "D:\\n\\proj\\sw\\bsp", '/', kNone, kNone},
};

// Compares the roots alone, since many values here have no counterpart at the new place. In the
// row on the nearest ancestor, "r/s" exists below /n/p/q and the longer "e/f/g" only below /n, so
// the nearer one wins. The roots /o1/q and /n/p/q then lose their common end q. In the fallback
// row, "sw/bsp" is dropped from both directories in the same way.
TEST(FindMove, Pairs) {
    for (const Layout& layout : kPairs) {
        FakeDisk disk(layout.disk, layout.separator);
        expect_roots(find_in(layout, disk), layout);
    }
}

// A file that repeats its settings, each deep, costs no more than the
// limits allow: a look-up per tried value, component and ancestor.
TEST(FindMove, WorkIsBounded) {
    const std::string here = "/tmp/a/b/c/d";
    const std::size_t ancestors = 6;  // here, its four parents and "/"
    std::string deep = "/o";  // with the number below: as deep as a value may be
    // Counting starts at 2 for "/o" and the number added below. With a limit of 5 the loop would
    // add three parts, giving "/o/d/d/d/7" with five components.
    for (std::size_t i = 2; i < PAIR_DEPTH_MAX; ++i) deep += "/d";
    std::vector<std::string> values;
    // The values are all different, so leaving out repeats cannot keep the count low.
    for (int i = 0; i < 10000; ++i) values.push_back(deep + "/" + std::to_string(i));
    // The disk has nothing but the current directory and its parents, and the values end in a
    // number that is not there. No match can end the search early.
    FakeDisk disk({here}, '/');
    EXPECT_FALSE(find_move(values, "", here, '/', disk.callback()));
    // Guards the limit below against passing for nothing: if the values were turned down as too
    // deep, no question would be asked and the upper bound would hold trivially.
    EXPECT_GT(disk.asked, 0u);
    EXPECT_LE(disk.asked, ancestors * PAIR_VALUES_MAX * PAIR_DEPTH_MAX);
}

TEST(FindMove, WhichValuesAreTried) {
    // "sw/bsp" exists below /n/p, so the value in match gives a pair once it is tried. The filler
    // values begin with /x/y and have no end on this disk, so a pair shows that match was reached.
    FakeDisk disk({"/n/p/sw/bsp"}, '/');
    const std::string match = "/o/p/sw/bsp";
    const auto found = [&](const std::vector<std::string>& values) {
        // The empty generated location rules out the fallback, which would otherwise give a pair
        // without any value.
        return find_move(values, "", "/n/p/sw/bsp", '/', disk.callback()).has_value();
    };
    std::vector<std::string> distinct;
    // Exactly as many different values as the search tries, so one more falls outside.
    for (std::size_t i = 0; i < PAIR_VALUES_MAX; ++i) distinct.push_back("/x/y/" + std::to_string(i));
    // Copied before distinct is changed below: this list keeps its filler values and carries match
    // one place past the limit.
    std::vector<std::string> late = distinct;
    late.push_back(match);
    EXPECT_FALSE(found(late)) << "past the values tried";
    // Replaces the last filler value, so the list keeps its length and match takes the last place
    // that is tried.
    distinct.back() = match;
    EXPECT_TRUE(found(distinct)) << "the last value tried";
    // Three times the limit in copies of one value. If repeats used up places, match would not be
    // reached.
    std::vector<std::string> repeated(3 * PAIR_VALUES_MAX, "/x/y/z");
    repeated.push_back(match);
    EXPECT_TRUE(found(repeated)) << "a repeated value is tried once";
    std::vector<std::string> relative(3 * PAIR_VALUES_MAX, "../y/z");
    relative.push_back(match);
    EXPECT_TRUE(found(relative)) << "relative values are not counted";
    std::string deepest = "/o";  // with "/p/sw/bsp": as deep as a value may be
    // Starts at 4 for "/o", "p", "sw" and "bsp". With a limit of 6, two parts are added and the
    // value "/o/d/d/p/sw/bsp" has six components.
    for (std::size_t i = 4; i < PAIR_DEPTH_MAX; ++i) deepest += "/d";
    EXPECT_TRUE(found({deepest + "/p/sw/bsp"})) << "as deep as a value may be";
    // A value that is too deep is passed over whole. Its last two parts would match, but they are
    // not tried.
    EXPECT_FALSE(found({deepest + "/d/p/sw/bsp"})) << "one deeper";
}

// The values kept while files are read: each file's first distinct ones,
// those the search may pair by and, apart, the shallow ones that can still
// show a file lies below an old place; a file full of values leaves room
// for the next file's.
TEST(PairValues, KeepsWhatTheSearchCanUse) {
    PairValues kept;
    // Deep enough to pair by, while the single components of the next loop are not. Each kind must
    // stay bounded although 1000 different values of it arrive.
    for (int i = 0; i < 1000; ++i) kept.add("/x/y/" + std::to_string(i));  // settings.bsp, say
    for (int i = 0; i < 1000; ++i) kept.add("/" + std::to_string(i));
    kept.add("../rel/a/b");
    kept.add("/x/y/0");
    // Checked before next_file, because a repeat is left out within one file but not across files.
    EXPECT_EQ(kept.size(), 3 * PAIR_VALUES_MAX) << "bounded, relative and repeated values left out";
    // Opens room for another file and keeps what is stored: the count below goes on from the first
    // file's.
    kept.next_file();
    kept.add("C:/old/hw/");  // a Makefile's only value, too shallow to pair by
    kept.add("/x/y/0");      // the other file's too
    // Stops the test on a wrong size, since the next lines index into the list and would read past
    // its end.
    ASSERT_EQ(kept.size(), 3 * PAIR_VALUES_MAX + 2);
    // New values go behind the first file's, so this index is the first one of the second file.
    // The value keeps its trailing separator.
    EXPECT_EQ(kept.values()[3 * PAIR_VALUES_MAX], "C:/old/hw/");
    // The same value now stands in the list twice, once for each file.
    EXPECT_EQ(kept.values().back(), "/x/y/0");
}

}  // namespace
}  // namespace treeshift
