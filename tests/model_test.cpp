// Random project trees, each run by the tool and by a plain model of what it
// must do, written from the definitions one step at a time and sharing no
// code with the tool: both must leave the same files and print the same
// messages (the "Info:" notes on kept lines counted, not compared word for
// word), with the same exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "run/run_sequence.h"
#include "support/directory_query.h"
#include "support/expected_output.h"
#include "support/memory_fs.h"
#include "support/string_io.h"
#include "support/text_model.h"

namespace treeshift {
namespace {

using testing::MemoryFs;
using testing::kBanner;
using testing::StringConsole;
using testing::model_pieces_with_ends;
using testing::model_read;
using testing::model_write;
using testing::model_write_ends;

// ---- the model ----

std::size_t model_find_last(const std::string& text, const std::string& pattern) {
    // Zero doubles as "not found": the search starts at 1, so a match at the very front of the
    // text is not seen. Each further search starts one byte past the last hit, so overlapping
    // matches count too.
    std::size_t result = 0;
    for (std::size_t from = 1;;) {
        const std::size_t hit = text.find(pattern, from);
        if (hit == std::string::npos) return result;
        result = hit;
        from = hit + 1;
    }
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string forward(std::string text) {
    for (char& c : text) if (c == '\\') c = '/';
    return text;
}

std::string xml(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    return out;
}

// A piece's replacement; `kept` is set for a claimed piece copied as it was.
using ModelRule = std::string (*)(const std::string& piece, const std::string& parent,
                                  const std::string& hw, bool& kept);

// Puts `dir` in front of the last path component of an element's value and ends the line with
// `closing`, which must itself end in LF. `kept` turns true early and goes back to false just
// before the new line is returned, so each return in between reports a kept line.
std::string model_element(const std::string& piece, const std::string& dir,
                          const std::string& closing, bool& kept) {
    const std::size_t gt = piece.find('>');
    const std::size_t lt = piece.find('<', gt + 1);
    std::string value = piece.substr(gt + 1, lt == std::string::npos ? std::string::npos : lt - gt - 1);
    // With no '<' behind it the value runs to the end of the piece. Its LF has to go, or the test
    // for dots and slashes below would stop at it.
    if (lt == std::string::npos && !value.empty() && value.back() == '\n') value.pop_back();
    kept = true;
    // A value such as ".\" has no last component to carry over to the new directory.
    if (!value.empty() && value.find_first_not_of("./\\") == std::string::npos) return piece;
    std::string new_dir = dir, base;
    std::size_t end = lt;  // where the value ends
    // The search covers the whole piece, not the value alone. In the sample line with C:\a\s and a
    // trailing comment that names C:\b, the last backslash is the comment's, no '<' follows it,
    // and the piece is kept.
    const std::size_t p = model_find_last(piece, "\\");
    if (p == 0) {
        // Here the search is limited to the value, because the closing tag has a slash of its own.
        // /home/old/proj/sw/b gives the base "b"; system.sopcinfo has no slash and is kept.
        const std::size_t slash = value.rfind('/');
        if (lt == std::string::npos || slash == std::string::npos) return piece;
        base = value.substr(slash + 1);
        new_dir = forward(dir);
    } else {
        // With two elements on one line, holding C:\o\b and C:\o\hw\s, the last backslash is the
        // second one's: the base is "s", and it goes into the first element while the second is
        // dropped.
        const std::size_t e = piece.find('<', p + 1);
        if (e == std::string::npos || gt > e) return piece;
        base = piece.substr(p + 1, e - p - 1);
        end = e;
    }
    // Lines that end in a lone CR stand behind the closing tag: they stay.
    const std::string tag = closing.substr(0, closing.size() - 1);
    const std::string behind = piece.substr(end);
    const bool more_lines = behind.compare(0, tag.size(), tag) == 0 && behind.find('\r', tag.size()) != std::string::npos;
    // Unless more lines follow, `closing` replaces all that stood behind the value: trailing words
    // go, and a last line without LF gains one.
    const std::string line = piece.substr(0, gt + 1) + xml(new_dir) + base + (more_lines ? behind : closing);
    // A base of 259 bytes and a line of 1023 still pass. The line is measured with its LF and
    // after escaping, where one '&' in the directory has grown to five bytes.
    if (base.size() > 259 || line.size() > 1023) return piece;
    kept = false;
    return line;
}

// The generated location gets the parent directory, the design file the hw directory. A piece with
// both elements is treated as a location, since that test comes first.
std::string model_settings(const std::string& piece, const std::string& parent,
                           const std::string& hw, bool& kept) {
    kept = false;
    if (contains(piece, "<BspGeneratedLocation>")) return model_element(piece, parent, "</BspGeneratedLocation>\n", kept);
    if (contains(piece, "<SopcDesignFile>")) return model_element(piece, hw, "</SopcDesignFile>\n", kept);
    return piece;
}

// What follows the last `pattern` survives; text ahead of the key does not.
// BSP_DIR=C:/old/proj/sw/bsps/hal with the pattern "/sw/" becomes BSP_DIR=, the new directory and
// bsps/hal.
std::string model_tail(const std::string& piece, const std::string& pattern,
                       const std::string& key, const std::string& dir, bool& kept) {
    const std::size_t p = model_find_last(piece, pattern);
    // The clamp is for a pattern that was not found: p is 0 then, and substr would throw on a
    // piece shorter than the pattern.
    const std::string tail = piece.substr(p + pattern.size() <= piece.size() ? p + pattern.size() : piece.size());
    // The tail includes the piece's LF, so a name of 259 bytes counts as 260 with an LF behind it
    // and is kept, but is rewritten without one.
    kept = p == 0 || tail.size() > 259;
    return kept ? piece : key + dir + tail;
}

// A script or makefile line that holds a lone CR with more behind it is
// kept whole: the writers would drop what follows the CR.
bool keeps_lone_cr(const std::string& piece, bool& kept) {
    // A CR at the very end of the piece or right before an LF does not count. Of two CRs in a row
    // the first does, as what follows it is not an LF.
    for (std::size_t cr = piece.find('\r'); cr != std::string::npos; cr = piece.find('\r', cr + 1)) {
        if (cr + 1 < piece.size() && piece[cr + 1] != '\n') return kept = true;
    }
    return false;
}

// SOPC_DIR= is tested first, so the sample line with both keys becomes a SOPC_DIR line. For
// SOPC_FILE= the name after the last slash survives: hw/output/system.sopcinfo loses its "output".
std::string model_bsp_script(const std::string& piece, const std::string&, const std::string& hw,
                             bool& kept) {
    kept = false;
    if ((contains(piece, "SOPC_DIR=") || contains(piece, "SOPC_FILE=")) && keeps_lone_cr(piece, kept)) return piece;
    if (contains(piece, "SOPC_DIR=")) return "SOPC_DIR=" + hw + "\n";
    if (contains(piece, "SOPC_FILE=")) return model_tail(piece, "/", "SOPC_FILE=", hw, kept);
    return piece;
}

// BSP_DIR=../my_bsp is claimed but has no "/sw/", so it is kept and counted. A
// QUARTUS_PROJECT_DIR= without "/hw/" is not claimed at all and passes through uncounted.
std::string model_app_script(const std::string& piece, const std::string& parent,
                             const std::string& hw, bool& kept) {
    kept = false;
    const bool claimed = contains(piece, "BSP_DIR=") || (contains(piece, "QUARTUS_PROJECT_DIR=") && contains(piece, "/hw/"));
    if (claimed && keeps_lone_cr(piece, kept)) return piece;
    if (contains(piece, "BSP_DIR=")) return model_tail(piece, "/sw/", "BSP_DIR=", parent, kept);
    if (contains(piece, "QUARTUS_PROJECT_DIR=") && contains(piece, "/hw/")) return "QUARTUS_PROJECT_DIR=" + hw + "\n";
    return piece;
}

// The blank before ":=" is part of the key, so QUARTUS_PROJECT_DIR:= stays as it is and is not
// counted.
std::string model_makefile(const std::string& piece, const std::string&, const std::string& hw,
                           bool& kept) {
    kept = false;
    if (contains(piece, "QUARTUS_PROJECT_DIR :=") && contains(piece, "/hw/") && keeps_lone_cr(piece, kept)) return piece;
    if (contains(piece, "QUARTUS_PROJECT_DIR :=") && contains(piece, "/hw/")) return "QUARTUS_PROJECT_DIR := " + hw + "\n";
    return piece;
}

struct ModelRun {
    int status = 0;
    std::string out;  // without the notes
    // Counts by file name, with "(place)" as the key for the note on the directory. A name without
    // notes must have no entry, because the test compares whole maps.
    std::map<std::string, std::size_t> notes;
    std::map<std::string, std::string> files;
};


// `windows`: every LF written as CR LF, backups too; else line ends as they
// were, and "/" paths in settings.bsp too.
ModelRun model_run(const std::string& cwd, std::map<std::string, std::string> files, bool windows, const std::map<std::string, std::string>& stale = {}) {
    ModelRun r;
    r.out = kBanner;
    r.files = files;
    if (cwd.size() >= 260) {
        r.out += "Error, directory buffer to small!\r\n";
        r.status = 1;
        return r;
    }
    // The closing backslash stays on: C:\work\proj\sw\app gives C:\work\proj\sw\, and the search
    // for "\sw\" below needs it to match a final sw.
    std::string parent = cwd.substr(0, model_find_last(cwd, "\\") + 1);
    const std::size_t sw = parent.find("\\sw\\");
    if (sw == std::string::npos) {
        r.out += "Error, wrong project structure!\r\nInfo: for a project laid out otherwise, run \"treeshift --any-layout\" here\r\n";
        r.status = 1;
        return r;
    }
    std::string hw = parent.substr(0, sw) + "\\hw\\";
    if (parent.find_first_of(" \t\"'$`;&|()<>*?[]") != std::string::npos) ++r.notes["(place)"];
    // Returns whether the file was there, not whether it changed. `parent` and `hw` are captured
    // by reference, so the slash changes made between the calls below reach the rules.
    auto step = [&](const std::string& name, const std::string& message, ModelRule rule) {
        if (!files.count(name)) {
            r.out += "Info: could not found \"" + name + "\"\r\n";
            return false;
        }
        // The backup is the original on either platform; the text-mode
        // reading of the rebuild makes no difference of it.
        const std::string backup = files[name];
        std::string rebuilt;
        std::size_t kept_lines = 0;
        for (const auto& piece : model_pieces_with_ends(backup)) {
            bool kept = false;
            rebuilt += model_write_ends(rule(piece.text, parent, hw, kept), windows || piece.crlf);
            if (kept) ++kept_lines;
        }
        // Up to 50 kept lines give a note each, and all beyond that share one more: 7 give 7,
        // while 51 and 200 both give 51.
        if (kept_lines > 0) r.notes[name] += std::min<std::size_t>(kept_lines, 50) + (kept_lines > 50);
        // A rerun that would change nothing keeps the backup there is.
        if (rebuilt == files[name] && stale.count(name + ".bakup")) {
            ++r.notes[name];
            return true;
        }
        // An unchanged file comes here too if it has no backup yet; the backup and the message are
        // then still expected.
        r.files[name + ".bakup"] = backup;
        r.out += message;
        r.files[name] = rebuilt;
        return true;
    };
    // This has to wait until the layout search above is done, which looks for backslashes. With
    // Windows conventions settings.bsp still gets backslashes, and the scripts get forward slashes
    // either way.
    if (!windows) {
        parent = forward(parent);
        hw = forward(hw);
    }
    step("settings.bsp", "Update settings.bsp\r\n", model_settings);
    parent = forward(parent);
    hw = forward(hw);
    step("create-this-bsp", "Update create-this-bsp\r\n", model_bsp_script);
    // Without create-this-app the Makefile is not looked at, and no message about it is expected.
    if (step("create-this-app", "Update create-this-app\r\n", model_app_script)) {
        step("Makefile", "Update application Makefile\r\n", model_makefile);
    }
    return r;
}

// ---- random trees ----

class TreeMaker {
public:
    // Each draw moves the one generator on, so adding or reordering draws changes the trees that
    // the seeds stand for.
    explicit TreeMaker(unsigned seed) : rng_(seed) {}

    std::string cwd() {
        static const char* const kShapes[] = {
            "C:\\work\\proj\\sw\\app", "D:\\new\\proj\\sw\\my_bsp", "C:\\sw\\proj\\sw\\app",
            "C:\\work\\proj\\SW\\app", "C:\\", "C:\\work\\proj\\sw", "C:\\p\\sw\\app\\obj",
            "\\home\\me\\proj\\sw\\app", "\\sw\\x", "Z:\\R&D\\<lab>\\sw\\bsp", "C:\\a\\sw\\sw\\b",
        };
        // Picks 0 to 10 index the eleven shapes, and 11 and 12 build the long paths. A new shape
        // means raising both numbers here and the test for 11 below.
        const unsigned pick = rng_() % 13;
        if (pick >= 11) {  // at the limit: 259 or 260 bytes
            std::string dir = "C:\\proj\\sw\\";
            return dir + std::string((pick == 11 ? 259 : 260) - dir.size(), 'd');
        }
        return kShapes[pick];
    }

    std::string file(const std::vector<std::string>& pool) {
        std::string text;
        // Now and then a file of thousands of lines, across the reading
        // block, where the pass sends whole runs of lines at once.
        const int lines = rng_() % 20 == 0 ? 3000 + rng_() % 3000 : rng_() % 12;
        for (int i = 0; i < lines; ++i) text += line(pool) + line_end();
        if (rng_() % 3 == 0) text += line(pool);  // a last line without LF
        return text;
    }

private:
    std::string line(const std::vector<std::string>& pool) {
        std::string l = pool[rng_() % pool.size()];
        switch (rng_() % 10) {
            case 0: return "    " + l;
            case 1: return "# " + l;
            // Puts 1012 to 1025 bytes in front, so the key starts shortly before or after the
            // 1023-byte line limit.
            case 2: return std::string(1018 + rng_() % 8 - l.size() % 7, 'x') + l;  // across the cut
            case 3: return l + " trailing words";
            case 4: return std::string(1021 + rng_() % 4, 'p');  // at the limit
            default: return l;
        }
    }

    // LF is listed twice to come up more often. A lone CR has no LF, so it leaves the next line
    // joined to this one.
    std::string line_end() {
        static const char* const kEnds[] = {"\n", "\r\n", "\r", "\r\r\n", "\n"};
        return kEnds[rng_() % 5];
    }

    std::mt19937 rng_;
};

const std::vector<std::string> kSettingsLines = {
    "<BspGeneratedLocation>C:\\old\\proj\\sw\\my_bsp</BspGeneratedLocation>",
    "<SopcDesignFile>C:\\old\\proj\\hw\\system.sopcinfo</SopcDesignFile>",
    "<SopcDesignFile>..\\..\\hw\\system.sopcinfo</SopcDesignFile>",
    "<BspGeneratedLocation>/home/old/proj/sw/b</BspGeneratedLocation>",
    "<BspGeneratedLocation>.\\</BspGeneratedLocation>",
    "<SopcDesignFile>system.sopcinfo</SopcDesignFile>",
    "<BspGeneratedLocation>C:\\old\\sw\\b",
    "<SopcDesignFile>C:\\a\\s</SopcDesignFile> <!-- C:\\b -->",
    "<BspGeneratedLocation>C:\\o\\b</BspGeneratedLocation><SopcDesignFile>C:\\o\\hw\\s</SopcDesignFile>",
    "<SopcDesignFile>C:\\o\\" + std::string(259, 'n') + "</SopcDesignFile>",
    "</BspGeneratedLocation>", "<BspName>C:\\old\\x</BspName>", "<?xml version=\"1.0\"?>", "",
};
// Shared by both scripts and the Makefile, so each also meets keys that its own rule must leave
// alone.
const std::vector<std::string> kScriptLines = {
    "SOPC_DIR=C:/old/proj/hw/", "SOPC_FILE=C:/old/proj/hw/output/system.sopcinfo",
    "SOPC_FILE=system.sopcinfo", "SOPC_DIR=a SOPC_FILE=b/c", "BSP_DIR=C:/old/proj/sw/bsps/hal",
    "BSP_DIR=../my_bsp", "MY_BSP_DIR=C:/o/sw/b", "QUARTUS_PROJECT_DIR=C:/old/proj/hw/",
    "QUARTUS_PROJECT_DIR=../../", "QUARTUS_PROJECT_DIR=C:/old/proj/hw",
    "QUARTUS_PROJECT_DIR := C:/old/proj/hw/", "QUARTUS_PROJECT_DIR:=C:/old/proj/hw/",
    "QUARTUS_PROJECT_DIR := ../../", "SOPC_FILE=C:/o/" + std::string(259, 't'), "echo done", "",
};

TEST(Model, RandomProjectTreesAgree) {
    for (unsigned seed = 1; seed <= 1200; ++seed) {
        const bool windows = seed % 2 == 0;  // both platforms' conventions
        TreeMaker make(seed);
        const std::string cwd = make.cwd();
        std::map<std::string, std::string> originals;
        // A generator of its own decides which files exist. A backup is drawn independently of its
        // file, so it may be there without it.
        std::mt19937 pick(seed);
        for (const char* name : {"settings.bsp", "create-this-bsp", "create-this-app", "Makefile"}) {
            if (pick() % 5 < 3) {
                originals[name] = make.file(std::string(name) == "settings.bsp" ? kSettingsLines : kScriptLines);
            }
            if (pick() % 2) originals[std::string(name) + ".bakup"] = "stale\r\n";
        }
        std::map<std::string, std::string> present;
        for (const auto& [name, data] : originals) {
            if (name.find(".bakup") == std::string::npos) present[name] = data;
        }

        MemoryFs fs;
        fs.other_paths_exist = true;  // the model takes every rebuilt path to name something
        fs.files = originals;
        StringConsole console;
        const int status =
            run(fs, console, query_for(cwd), windows ? kWindowsConventions : kPosixConventions);

        ModelRun expected = model_run(cwd, present, windows, originals);
        // emplace leaves entries that exist alone, so a backup the model wrote wins over the stale
        // one.
        for (const auto& [name, data] : originals) expected.files.emplace(name, data);  // untouched stale backups

        std::string out;
        std::map<std::string, std::size_t> notes;
        for (std::size_t start = 0; start < console.text.size();) {
            // Console text is split at CR LF, which every message has to end in.
            const std::size_t end = console.text.find("\r\n", start) + 2;
            const std::string line = console.text.substr(start, end - start);
            // The prefix is 7 bytes long and the file name runs from there to the next quote.
            // Messages such as "could not found" do not match it, so they are compared word for
            // word.
            if (line.rfind("Info: \"", 0) == 0) ++notes[line.substr(7, line.find('"', 7) - 7)];
            else if (line.rfind("Info: the new place ", 0) == 0) ++notes["(place)"];
            else out += line;
            start = end;
        }
        const std::string where = "seed " + std::to_string(seed) + (windows ? " (Windows), " : " (POSIX), ") + cwd;
        ASSERT_EQ(status, expected.status) << where;
        ASSERT_EQ(out, expected.out) << where;
        ASSERT_EQ(notes, expected.notes) << where;
        // Catches surplus files, and has to come before the loop, where operator[] would add a
        // missing name to fs.files.
        ASSERT_EQ(fs.files.size(), expected.files.size()) << where;
        for (const auto& [name, data] : expected.files) {
            ASSERT_EQ(fs.files[name], data) << where << ": " << name;
        }
    }
}

}  // namespace
}  // namespace treeshift
