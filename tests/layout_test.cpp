// --any-layout, --undo and --dry-run as whole runs, in process on the
// in-memory disk: small project trees laid out as real ones are, each run in
// every directory that holds its files, and what each mode leaves there.
#include "run/run_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "run/platform.h"
#include "support/directory_query.h"
#include "support/expected_output.h"
#include "support/memory_fs.h"
#include "support/small_project.h"
#include "support/string_io.h"
#include "support/text_model.h"

namespace treeshift {
namespace {

using testing::MemoryFs;
using testing::small_app;
using testing::small_bsp;
using testing::small_tree_at;
using testing::StringConsole;
using testing::as_written;
using testing::kBanner;
using Files = std::map<std::string, std::string>;

const std::string kAlreadyHere = "Info: these files already point at this place; nothing was changed\r\n";
const std::string kNoPair =
    "Info: no path in these files names a place that exists here or above; nothing was changed\r\n";
const std::string kNoValueFits =
    "Error, no value could take the new place (its new form would pass 259 bytes); nothing was changed\r\n";
// Printed lines, each given its line end.
std::string said(std::initializer_list<std::string> lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\r\n";
    return out;
}

constexpr const char* kStepFiles[] = {"settings.bsp", "create-this-bsp", "create-this-app", "Makefile"};

// ---------------------------------------------------------------------------
// The fixtures. A file's text is a template: "{rest}" is the path `rest`
// below the project's root, a value the move takes there; "{!rest}" is the
// same path kept as it was, in a line that goes on naming the old place.
// "{}" is the root itself, "{/}" the root and a separator.

// A project root and the separator its paths are joined with in one file.
struct Place {
    std::string root;
    char separator;
};

std::string spelled(std::string path, char separator) {
    for (char& c : path) {
        if (c == '/' || c == '\\') c = separator;
    }
    return path;
}

std::string expand(std::string_view text, const Place& moved, const Place& kept) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t open = text.find('{', at);
        if (open == std::string_view::npos) {
            out += text.substr(at);
            break;
        }
        out += text.substr(at, open - at);
        const std::size_t close = text.find('}', open);
        std::string_view rest = text.substr(open + 1, close - open - 1);
        const bool keeps = !rest.empty() && rest[0] == '!';
        if (keeps) rest.remove_prefix(1);
        const Place& place = keeps ? kept : moved;
        out += spelled(place.root, place.separator);
        if (!rest.empty()) {
            if (rest[0] != '/') out += place.separator;
            out += spelled(std::string(rest), place.separator);
        }
        at = close + 1;
    }
    return out;
}

// A file's lines as an editor shows them, without their ends: an LF, a
// CR LF and a lone CR each end one; no empty line after a last end.
std::vector<std::string> lines_without_ends(std::string_view text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        lines.emplace_back(text.substr(at, end - at));
        at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

// A line ends each line of `text` ends with: LF becomes CR.
std::string with_lone_crs(std::string text) {
    std::replace(text.begin(), text.end(), '\n', '\r');
    return text;
}

std::string below(const std::string& dir, const std::string& name) {
    return dir.empty() ? name : dir + "/" + name;
}
std::string dir_token(const std::string& dir) { return "{" + (dir.empty() ? "/" : dir + "/") + "}"; }

// The four files much as the generators write them, with what a user's tree
// adds: blanks, quotes and comments around values, relative values, lines
// of both ends and a last line without one, and one line in each that names
// the old place without being a path value.
std::string settings_bsp(const std::string& bsp, const std::string& design_file) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<BspSettings>\r\n"
           "  <BspType>hal</BspType>\n"
           "  <BspGeneratedLocation>{" + bsp + "}</BspGeneratedLocation>\n"
           "  <BspSettingsFile>settings.bsp</BspSettingsFile>\n"
           "  <SopcDesignFile>{" + design_file + "}</SopcDesignFile>\r\n"
           "  <Setting><Value>-I{!" + below(bsp, "inc") + "}</Value></Setting>\n"
           "</BspSettings>";
}
std::string bsp_script(const std::string& design_dir, const std::string& design_file) {
    return "#!/bin/sh\n"
           "# Made from {!" + design_file + "} by the BSP editor\n"
           "SOPC_DIR=" + dir_token(design_dir) + "\n"
           "SOPC_FILE=\"{" + design_file + "}\"  # the design\r\n"
           "BSP_DIR=.\n"
           "generate-bsp hal $BSP_DIR $SOPC_FILE\n";
}
std::string app_script(const std::string& bsp, const std::string& design_dir) {
    return "#!/bin/sh\n"
           "BSP_DIR={" + bsp + "}\n"
           "  QUARTUS_PROJECT_DIR='" + dir_token(design_dir) + "'\n"
           "#BSP_DIR={!" + bsp + "}\n"
           "make\n";
}
std::string makefile(const std::string& bsp_from_app, const std::string& design_dir) {
    return "APP_NAME := blinky\r\n"
           "BSP_ROOT_DIR := " + bsp_from_app + "\n"
           "QUARTUS_PROJECT_DIR   =   " + dir_token(design_dir) + "   # beside BSP_ROOT_DIR\n"
           "all:\n"
           "\t@echo built from {!" + design_dir + "}";
}

// The four files of a tree whose BSP, application and design lie in the
// given folders below its root.
Files project(const std::string& bsp, const std::string& app, const std::string& design_dir,
              const std::string& design_name) {
    const std::string design_file = below(design_dir, design_name);
    const std::string bsp_from_app =
        std::filesystem::path(below("r", bsp)).lexically_relative(below("r", app)).generic_string() + "/";
    return {{below(bsp, "settings.bsp"), settings_bsp(bsp, design_file)},
            {below(bsp, "create-this-bsp"), bsp_script(design_dir, design_file)},
            {below(app, "create-this-app"), app_script(bsp, design_dir)},
            {below(app, "Makefile"), makefile(bsp_from_app, design_dir)}};
}

// The same files, with lines added at the end of one.
Files plus(Files files, const std::string& path, const std::string& lines) {
    files.at(path) += lines;
    return files;
}

// A note the run owes for one line: `text` is the value (a template) of a
// path that names nothing, or the reason a line was kept.
struct Note {
    std::string file;  // below the project's root
    int line;
    std::string text;
};

struct Layout {
    const char* note;
    Place old_place;       // as settings.bsp spells it; the scripts take "/"
    std::string new_root;  // "/..." moved to POSIX, "D:\..." moved on Windows
    Files files;           // below the root, templates
    std::vector<std::string> also_there;  // the design and the like, below the root
    bool original_stands;  // the tree stands at its old place too
    // The roots of the "moving" line, the old one as the scripts spell it;
    // where the directory holds settings.bsp, its generated location comes
    // first and gives the old root its spelling.
    std::string moving_from, moving_to;
    std::vector<Note> missing;  // paths that name nothing after the run
    std::vector<Note> kept;     // lines kept, and why
};

const std::string kLongDesign = "hw/quartus/blinky_system_top_level_v2.sopcinfo";
const std::string kDeepRoot = "/srv/" + std::string(220, 'n') + "/proj";
constexpr const char* kTooLong = "its new value would be longer than 259 bytes";

// Built on first use: a table of this many strings at namespace scope
// trips a false maybe-uninitialized warning in GCC's optimizer.
const std::vector<Layout>& layouts() {
    static const std::vector<Layout> table = {
        {"software/ holds the BSP and the application, the design at the root",
         {"/home/old/blinky", '/'}, "/srv/work/blinky",
         project("software/blinky_bsp", "software/blinky_app", "", "blinky_system.sopcinfo"),
         {"blinky.qpf", "blinky_system.sopcinfo"}, false, "/home/old", "/srv/work", {}, {}},
        {"a sibling design folder of another name, the project renamed in the move; a stale value "
         "outside the project, and one the shell builds",
         {"/home/ann/projects/led", '/'}, "/mnt/usb/led-copy",
         plus(plus(project("firmware/bsp", "firmware/app", "fpga", "led.sopcinfo"), "firmware/bsp/create-this-bsp",
                   "SOPC_FILE={!fpga/}$NAME.sopcinfo\n"),
              "firmware/app/create-this-app", "QUARTUS_PROJECT_DIR=/opt/intel/gone/ # set by hand\n"),
         {"fpga/led.qpf", "fpga/led.sopcinfo"}, false, "/home/ann/projects/led", "/mnt/usb/led-copy",
         {{"firmware/app/create-this-app", 6, "/opt/intel/gone/"}}, {}},
        {"a Windows-made tree moved to Linux, the design in quartus/",
         {"C:\\work\\old\\proj", '\\'}, "/home/u/proj",
         project("software/bsp", "software/app", "quartus", "blinky.sopcinfo"),
         {"quartus/blinky.qpf", "quartus/blinky.sopcinfo"}, false, "C:/work/old", "/home/u", {}, {}},
        {"hw/quartus beside sw/",
         {"/home/old/proj", '/'}, "/home/new/proj",
         project("sw/bsp", "sw/app", "hw/quartus", "blinky.sopcinfo"),
         {"hw/quartus/blinky.qpf", "hw/quartus/blinky.sopcinfo"}, false, "/home/old", "/home/new", {}, {}},
        {"hw/quartus, made on Windows and moved there to another drive",
         {"C:\\work\\old\\proj", '\\'}, "D:\\new\\proj",
         project("sw/bsp", "sw/app", "hw/quartus", "blinky.sopcinfo"),
         {"hw/quartus/blinky.qpf", "hw/quartus/blinky.sopcinfo"}, false, "C:/work/old", "D:\\new", {}, {}},
        {"everything flattened into the root, beside the design",
         {"/home/old/blinky", '/'}, "/srv/x/blinky",
         project("", "", "", "blinky.sopcinfo"),
         {"blinky.qpf", "blinky.sopcinfo"}, false, "/home/old", "/srv/x", {}, {}},
        {"a copy whose original still stands: not matched through the original's folder",
         {"/home/u/proj", '/'}, "/home/u/copies/proj-b",
         project("sw/bsp", "sw/app", "hw/quartus", "blinky.sopcinfo"),
         {"hw/quartus/blinky.sopcinfo"}, true, "/home/u/proj", "/home/u/copies/proj-b", {}, {}},
        {"a copy into a folder of its old place, one value there already",
         {"/home/u/proj", '/'}, "/home/u/backup/proj",
         plus(project("sw/bsp", "sw/app", "hw/quartus", "blinky.sopcinfo"), "sw/app/create-this-app",
              "QUARTUS_PROJECT_DIR=/home/u/backup/proj/hw/quartus/\n"),
         {"hw/quartus/blinky.sopcinfo"}, true, "/home/u", "/home/u/backup", {}, {}},
        {"only sw/ was copied: the design's paths, moved, name nothing",
         {"/home/old/proj", '/'}, "/home/new/proj",
         project("sw/bsp", "sw/app", "hw/quartus", "blinky.sopcinfo"),
         {}, false, "/home/old", "/home/new",
         {{"sw/bsp/settings.bsp", 6, "{hw/quartus/blinky.sopcinfo}"},
          {"sw/bsp/create-this-bsp", 3, "{hw/quartus/}"},
          {"sw/bsp/create-this-bsp", 4, "{hw/quartus/blinky.sopcinfo}"},
          {"sw/app/create-this-app", 3, "{hw/quartus/}"},
          {"sw/app/Makefile", 3, "{hw/quartus/}"}},
         {}},
        {"the BSP directory alone, copied under a new name: its generated location and here",
         {"/home/old/proj/sw/bsp", '/'}, "/srv/bsp-copy",
         {{"settings.bsp",
           "<?xml version=\"1.0\"?>\n<BspGeneratedLocation>{}</BspGeneratedLocation>\n"
           "<SopcDesignFile>/home/old/proj/hw/x.sopcinfo</SopcDesignFile>\n"},
          {"create-this-bsp", "SOPC_DIR=/home/old/proj/hw/\nBSP_DIR={}\n"}},
         {}, false, "/home/old/proj/sw/bsp", "/srv/bsp-copy",
         {{"settings.bsp", 3, "/home/old/proj/hw/x.sopcinfo"}, {"create-this-bsp", 1, "/home/old/proj/hw/"}},
         {}},
        {"a new place so deep that the design file's new path would pass 259 bytes",
         {"/home/old/proj", '/'}, kDeepRoot,
         {{"sw/bsp/settings.bsp",
           "<BspGeneratedLocation>{sw/bsp}</BspGeneratedLocation>\n<SopcDesignFile>{!" + kLongDesign +
               "}</SopcDesignFile>\n"},
          {"sw/bsp/create-this-bsp", "SOPC_DIR={hw/quartus/}\nSOPC_FILE={!" + kLongDesign + "}\n"}},
         {kLongDesign}, false, "/home/old", kDeepRoot.substr(0, kDeepRoot.size() - 5),
         {{"sw/bsp/settings.bsp", 2, "{!" + kLongDesign + "}"}, {"sw/bsp/create-this-bsp", 2, "{!" + kLongDesign + "}"}},
         {{"sw/bsp/settings.bsp", 2, kTooLong}, {"sw/bsp/create-this-bsp", 2, kTooLong}}},
        {"an application's Makefile without its create-this-app is taken; a BSP's own Makefile, which sets "
         "neither key (BSP_ROOT_DIR_X is another), is not",
         {"/home/old/proj", '/'}, "/home/new/proj",
         [] {
             Files files = project("sw/bsp", "sw/app", "hw/quartus", "blinky.sopcinfo");
             files.erase("sw/app/create-this-app");
             files["sw/bsp/Makefile"] = "# made for the BSP\nBSP_ROOT_DIR_X := {sw/bsp}\nall:\n";
             return files;
         }(),
         {"hw/quartus/blinky.qpf", "hw/quartus/blinky.sopcinfo"}, false, "/home/old", "/home/new", {}, {}},
        {"lone CR line ends: each line an editor shows is found, moved and noted by itself",
         {"/home/old/proj", '/'}, "/home/new/proj",
         [] {
             Files files = project("sw/bsp", "sw/app", "hw/quartus", "blinky.sopcinfo");
             for (auto& [path, text] : files) text = with_lone_crs(text);
             return files;
         }(),
         {"hw/quartus/blinky.qpf", "hw/quartus/blinky.sopcinfo"}, false, "/home/old", "/home/new", {}, {}},
        {"a share, written with backslashes in settings.bsp and with slashes in the scripts",
         {"\\\\fileserver\\fpga\\team\\blinky", '\\'}, "/mnt/work/blinky",
         project("sw/bsp", "sw/app", "hw/quartus", "blinky.sopcinfo"),
         {"hw/quartus/blinky.qpf", "hw/quartus/blinky.sopcinfo"}, false, "\\\\fileserver\\fpga\\team", "/mnt/work",
         {}, {}},
        {"a project whose only absolute value goes through \"..\": looked for as the text reads, moved as it "
         "is spelled",
         {"/home/u/proj", '/'}, "/srv/n/proj",
         {{"sw/app/create-this-app", "#!/bin/sh\nBSP_DIR=../bsp\nQUARTUS_PROJECT_DIR={sw/app/../../hw/}\nmake\n"}},
         {"hw/x.qpf", "sw/bsp/", "sw/app/../../hw/"}, false, "/home/u", "/srv/n", {}, {}},
    };
    return table;
}

// ---------------------------------------------------------------------------
// A layout, run in one of its directories.

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }
std::string dir_name(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

// The directories that hold the layout's files, below its root.
std::vector<std::string> directories_of(const Layout& layout) {
    std::set<std::string> dirs;
    for (const auto& [path, text] : layout.files) dirs.insert(dir_name(path));
    return {dirs.begin(), dirs.end()};
}

bool moved_to_windows(const Layout& layout) { return layout.new_root[1] == ':'; }

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// The run's line about one line of a file.
std::string line_note(const std::string& file, std::size_t line, const char* what, const std::string& text) {
    return "Info: " + quoted(file) + " line " + std::to_string(line) + what + text + "\r\n";
}

class Site {
public:
    Site(const Layout& layout, std::string dir) : layout_(layout), dir_(std::move(dir)) {}

    const Conventions& conventions() const {
        return moved_to_windows(layout_) ? kWindowsConventions : kPosixConventions;
    }
    bool windows() const { return moved_to_windows(layout_); }
    std::string here() const {
        const char separator = windows() ? '\\' : '/';
        return dir_.empty() ? layout_.new_root : layout_.new_root + separator + spelled(dir_, separator);
    }

    // The places of one file's paths, before and after.
    Place old_place(const std::string& file) const {
        return {layout_.old_place.root, file == "settings.bsp" ? layout_.old_place.separator : '/'};
    }
    Place new_place(const std::string& file) const {
        return {layout_.new_root, file == "settings.bsp" && windows() ? '\\' : '/'};
    }

    // The directory's files, by bare name, as templates.
    std::map<std::string, std::string> templates() const {
        std::map<std::string, std::string> here;
        for (const auto& [path, text] : layout_.files) {
            if (dir_name(path) == dir_) here[base_name(path)] = text;
        }
        return here;
    }
    // Whether a run takes the file: a Makefile only after a create-this-app,
    // or when it sets one of the application's keys (a BSP's does not).
    bool taken(const std::string& name) const {
        const auto files = templates();
        if (name != "Makefile" || files.count("create-this-app")) return files.count(name) > 0;
        if (!files.count(name)) return false;
        for (const std::string& line : lines_without_ends(files.at(name))) {
            const std::size_t key = line.find_first_not_of(" \t");
            for (const char* k : {"BSP_ROOT_DIR", "QUARTUS_PROJECT_DIR"}) {
                if (key != std::string::npos && line.compare(key, std::strlen(k), k) == 0 &&
                    line.find_first_not_of(" \t:", key + std::strlen(k)) == line.find('=', key)) {
                    return true;
                }
            }
        }
        return false;
    }
    Files originals() const {
        Files files;
        for (const auto& [name, text] : templates()) files[name] = expand(text, old_place(name), old_place(name));
        return files;
    }
    // What a run leaves in each file.
    Files rebuilt() const {
        Files files;
        for (const auto& [name, text] : templates()) {
            if (!taken(name)) {
                files[name] = expand(text, old_place(name), old_place(name));
                continue;
            }
            const std::string moved = expand(text, new_place(name), old_place(name));
            files[name] = windows() ? as_written(moved) : moved;
        }
        return files;
    }
    // What its backup holds: the original, on every platform.
    std::string backup_of(const std::string& original) const { return original; }

    // Every name that exists on the disk, spelled as the tool may ask for
    // it: absolute, relative to here, with and without a trailing
    // separator; on Windows with either separator.
    std::set<std::string> names_that_exist() const {
        std::set<std::string> tree;
        const auto add = [&](std::string path) {
            for (;;) {
                tree.insert(path);
                if (path.empty()) break;
                path = dir_name(path);
            }
        };
        for (const auto& [path, text] : layout_.files) add(path);
        for (const std::string& path : layout_.also_there) add(path.back() == '/' ? path.substr(0, path.size() - 1) : path);

        // A directory holds something, or is named with a "/" at its end.
        std::set<std::string> directories;
        for (const std::string& path : tree) {
            if (!path.empty()) directories.insert(dir_name(path));
        }
        for (const std::string& path : layout_.also_there) {
            if (path.back() == '/') directories.insert(path.substr(0, path.size() - 1));
        }
        std::set<std::string> names;
        const auto spell = [&](const std::string& path, bool windows, bool directory) {
            for (const char separator : {'/', '\\'}) {
                if (separator == '\\' && !windows) continue;
                const std::string s = spelled(path, separator);
                names.insert(s);
                if (directory) names.insert(s + separator);
            }
        };
        namespace fs = std::filesystem;
        for (const std::string& path : tree) {
            const bool directory = directories.count(path) > 0;
            spell(layout_.new_root + (path.empty() ? "" : "/" + path), windows(), directory);
            if (layout_.original_stands) {
                spell(layout_.old_place.root + (path.empty() ? "" : "/" + path), windows(), directory);
            }
            spell(fs::path(below("r", path)).lexically_relative(below("r", dir_)).generic_string(), windows(),
                  directory);
        }
        return names;
    }

    // A disk holding the directory's files, before any run.
    void set_up(MemoryFs& fs) const {
        fs.files = originals();
        fs.elsewhere = names_that_exist();
    }

    int run_on(MemoryFs& fs, std::string& out, const RunOptions& options) const {
        StringConsole console;
        const std::string cwd = here();
        const CurrentDirectory query = windows() ? query_for(cwd) : query_for_posix(cwd);
        const int status = run(fs, console, query, conventions(), options);
        EXPECT_EQ(fs.open_handles(), 0u);
        out = console.text;
        return status;
    }

    // Every line a run in `options` prints, byte for byte.
    std::string expected_output(bool dry_run) const {
        const auto templates_here = templates();
        const Files before = originals(), after = rebuilt();
        const std::string moving_from =
            spelled(layout_.moving_from, templates_here.count("settings.bsp") ? layout_.old_place.separator : '/');
        std::string out = kBanner + "Info: moving \"" + moving_from + "\" to \"" + layout_.moving_to + "\"\r\n";
        for (const char* file : kStepFiles) {
            if (std::string(file) == "Makefile" && !templates_here.count("create-this-app") && !taken(file)) break;
            if (!templates_here.count(file)) {
                out += "Info: could not found \"" + std::string(file) + "\"\r\n";
                continue;
            }
            const std::vector<std::string> old_lines = lines_without_ends(before.at(file));
            const std::vector<std::string> new_lines = lines_without_ends(after.at(file));
            const std::vector<std::string> template_lines = lines_without_ends(templates_here.at(file));
            if (dry_run) {
                out += "Info: " + quoted(file) + " would be updated\r\n";
                for (std::size_t i = 0; i < new_lines.size(); ++i) {
                    if (old_lines[i] != new_lines[i]) {
                        out += line_note(file, i + 1, " would become: ", new_lines[i]);
                    }
                }
            } else {
                out += std::string(file) == "Makefile" ? "Update application Makefile\r\n"
                                                       : "Update " + std::string(file) + "\r\n";
            }
            for (const Note& note : notes_of(layout_.kept, file)) {
                out += line_note(file, note.line, " left unchanged: ", note.text);
            }
            for (const Note& note : notes_of(layout_.missing, file)) {
                out += line_note(file, note.line, " names a path that does not exist: ",
                                 expand(note.text, new_place(file), old_place(file)));
            }
            // Each line that goes on naming the old place is one that keeps a path in it.
            for (std::size_t i = 0; i < template_lines.size(); ++i) {
                if (template_lines[i].find("{!") != std::string::npos) {
                    out += line_note(file, i + 1, " still names the old place: ", new_lines[i]);
                }
            }
        }
        return out;
    }

    // Whether a value of this directory's files is kept for a limit.
    bool keeps_values() const {
        for (const auto& [name, text] : templates()) {
            if (!notes_of(layout_.kept, name).empty()) return true;
        }
        return false;
    }

    std::string where() const { return std::string(layout_.note) + ", in " + (dir_.empty() ? "the root" : dir_); }

private:
    std::vector<Note> notes_of(const std::vector<Note>& notes, const std::string& file) const {
        std::vector<Note> these;
        for (const Note& note : notes) {
            if (note.file == below(dir_, file)) these.push_back(note);
        }
        return these;
    }

    const Layout& layout_;
    std::string dir_;
};

// The operations that change a disk, or lock a file on it.
std::vector<std::string> writes_since(const MemoryFs& fs, std::size_t from) {
    std::vector<std::string> writes;
    for (std::size_t i = from; i < fs.log().size(); ++i) {
        const std::string& op = fs.log()[i];
        for (const char* kind : {"create_file ", "rename ", "remove ", "write ", "truncate ", "clone ", "sync ",
                                 "sync_directory ", "lock_file "}) {
            if (op.rfind(kind, 0) == 0) writes.push_back(op);
        }
    }
    return writes;
}

const Layout& hw_quartus() { return layouts()[3]; }
const Layout& hw_quartus_on_windows() { return layouts()[4]; }

const RunOptions kAnyLayout{true, false, false};
const RunOptions kAnyLayoutDry{true, false, true};
const RunOptions kUndo{false, true, false};
const RunOptions kUndoDry{false, true, true};
const RunOptions kNoArgument{};

// ---------------------------------------------------------------------------
// --any-layout

// In each directory of each layout: a dry run shows the lines the run then
// changes and touches nothing; the run moves every absolute path value below
// the old root to the same place below the new one and leaves every other
// byte, each line's end too (on Windows, CR LF as the run writes them);
// every value that names nothing and every line still naming the old place
// has its note; a second run finds nothing to change and touches nothing.
TEST(AnyLayout, EachLayoutMovedByItsOwnPaths) {
    for (const Layout& layout : layouts()) {
        for (const std::string& dir : directories_of(layout)) {
            const Site site(layout, dir);
            MemoryFs fs;
            site.set_up(fs);
            const Files before = fs.files;
            std::string out;

            EXPECT_EQ(site.run_on(fs, out, kAnyLayoutDry), 0) << site.where();
            EXPECT_EQ(out, site.expected_output(true)) << site.where();
            EXPECT_EQ(fs.files, before) << site.where();
            EXPECT_EQ(writes_since(fs, 0), std::vector<std::string>{}) << site.where();

            EXPECT_EQ(site.run_on(fs, out, kAnyLayout), 0) << site.where();
            EXPECT_EQ(out, site.expected_output(false)) << site.where();
            const Files rebuilt = site.rebuilt();
            std::size_t taken = 0;
            for (const auto& [name, original] : before) {
                EXPECT_EQ(fs.files[name], rebuilt.at(name)) << site.where() << ": " << name;
                if (!site.taken(name)) {
                    EXPECT_EQ(fs.files.count(name + ".bakup"), 0u) << site.where() << ": " << name;
                    continue;
                }
                ++taken;
                EXPECT_EQ(fs.files[name + ".bakup"], site.backup_of(original)) << site.where() << ": " << name;
            }
            EXPECT_EQ(fs.files.size(), before.size() + taken) << site.where() << ": no other name";

            // The rerun: already here, or, where values were kept for a
            // limit, the same notes again and nothing changed.
            const Files after = fs.files;
            const std::size_t ops = fs.log().size();
            const bool kept = site.keeps_values();
            const std::string ending = kept ? kNoValueFits : kAlreadyHere;
            EXPECT_EQ(site.run_on(fs, out, kAnyLayout), kept ? 1 : 0) << site.where();
            EXPECT_EQ(out.substr(0, kBanner.size()), kBanner);
            EXPECT_NE(out.find(ending), std::string::npos) << site.where() << out;
            // The values that name nothing are named again after the
            // already-here line: they are why nothing moves.
            const std::string first = kept ? std::string() : site.expected_output(false);
            for (std::size_t at = first.find(" names a path that does not exist: "); at != std::string::npos;
                 at = first.find(" names a path that does not exist: ", at + 1)) {
                const std::size_t begin = first.rfind("Info: ", at), end = first.find("\r\n", at) + 2;
                EXPECT_NE(out.find(first.substr(begin, end - begin)), std::string::npos) << site.where() << out;
            }
            EXPECT_EQ(fs.files, after) << site.where();
            EXPECT_EQ(writes_since(fs, ops), std::vector<std::string>{}) << site.where();
        }
    }
}

// No pair: nothing names a place that exists here or above, and there is no
// generated location to fall back on. Nothing is touched, and the run ends
// well: there was nothing it could do. Each value that names nothing is
// named after the ending's line: that is why nothing moved.
TEST(AnyLayout, NoPairTouchesNothing) {
    const struct {
        const char* note;
        std::string cwd;
        Files files;
        std::string notes;
    } cases[] = {
        {"an application whose BSP is gone from the disk, with a Makefile of its own", "/home/u/app",
         {{"create-this-app", "BSP_DIR=/gone/proj/sw/bsp\nQUARTUS_PROJECT_DIR=/gone/proj/hw/\n"},
          {"Makefile", "BSP_ROOT_DIR := ../bsp/\n"}},
         said({"Info: \"create-this-app\" line 1 names a path that does not exist: /gone/proj/sw/bsp",
               "Info: \"create-this-app\" line 2 names a path that does not exist: /gone/proj/hw/",
               "Info: \"Makefile\" line 1 names a path that does not exist: ../bsp/"})},
        {"relative values only", "/home/u/bsp", {{"create-this-bsp", "SOPC_DIR=../hw/\nBSP_DIR=.\n"}},
         said({"Info: \"create-this-bsp\" line 1 names a path that does not exist: ../hw/"})},
        {"a generated location at the disk's root, which is no place to move", "/home/u/bsp",
         {{"settings.bsp", "<BspGeneratedLocation>/</BspGeneratedLocation>\n"}}, ""},
        {"on Windows: a value of two components has no tail to look for", "D:\\new\\bsp",
         {{"create-this-bsp", "SOPC_DIR=C:/hw/\nSOPC_FILE=C:/hw/x.sopcinfo\n"}},
         said({"Info: \"create-this-bsp\" line 1 names a path that does not exist: C:/hw/"})},
        {"none of the files", "/home/u/empty", {}, ""},
    };
    for (const auto& c : cases) {
        MemoryFs fs;
        fs.files = c.files;
        fs.elsewhere = {"/", "/home/u/app", "/home/u/bsp", "/home/u/empty", "D:\\new\\bsp", "C:/hw/x.sopcinfo", "."};
        StringConsole console;
        const bool windows = c.cwd[1] == ':';
        const int status = run(fs, console, windows ? query_for(c.cwd) : query_for_posix(c.cwd),
                               windows ? kWindowsConventions : kPosixConventions, kAnyLayout);
        EXPECT_EQ(status, 0) << c.note;
        // Where none of the files is, the pointer to the run over the tree below.
        const std::string none_here =
            "Info: none of the four files is here; for the whole project below, run \"treeshift -r --any-layout\"\r\n";
        EXPECT_EQ(console.text, kBanner + (c.files.empty() ? none_here : kNoPair) + c.notes) << c.note;
        EXPECT_EQ(fs.files, c.files) << c.note;
        EXPECT_EQ(writes_since(fs, 0), std::vector<std::string>{}) << c.note;
    }
}

// Files that were never moved: the pair is here and here, nothing would
// change, and no backup is written.
// A leftover put back first is a change: the ending that follows says
// that nothing else was.
TEST(AnyLayout, EndingAfterALeftoverWasPutBack) {
    MemoryFs fs;
    const std::string original = "SOPC_DIR=/gone/proj/hw/\n";
    fs.files = {{"create-this-bsp", "SOPC_DIR=/half/done/\n"}, {"create-this-bsp.bakup.new", original}};
    fs.elsewhere = {"/", "/home/u/bsp", "."};
    StringConsole console;
    EXPECT_EQ(run(fs, console, query_for_posix("/home/u/bsp"), kPosixConventions, kAnyLayout), 0);
    EXPECT_EQ(console.text,
              kBanner + said({"Info: \"create-this-bsp\" was restored from \"create-this-bsp.bakup.new\", left by a run "
                              "that did not finish",
                              "Info: no path in these files names a place that exists here or above; nothing else was "
                              "changed",
                              "Info: \"create-this-bsp\" line 1 names a path that does not exist: /gone/proj/hw/"}));
    EXPECT_EQ(fs.files, (Files{{"create-this-bsp", original}}));
}

TEST(AnyLayout, FilesThatPointHereGetNoBackup) {
    const Layout& layout = layouts()[3];  // hw/quartus beside sw/
    for (const std::string& dir : directories_of(layout)) {
        const Site site(layout, dir);
        MemoryFs fs;
        fs.elsewhere = site.names_that_exist();
        fs.files = site.rebuilt();  // every path names the new place
        const Files before = fs.files;
        std::string out;
        EXPECT_EQ(site.run_on(fs, out, kAnyLayout), 0);
        EXPECT_EQ(out, kBanner + kAlreadyHere) << dir;
        EXPECT_EQ(fs.files, before);
        EXPECT_EQ(writes_since(fs, 0), std::vector<std::string>{});
    }
}

// A run in `mode` on the disk `set_up` makes, made to fail at each of its
// `operations` in turn: as an error alone, as a kill just before it, and as
// a power loss there (only what was synced stays), each also as a short
// write; then the same mode again, which must end with status 0 and the
// files `expected`.
enum class Ending { error, kill, power_loss };
void cut_off_everywhere(const Site& site, const std::function<void(MemoryFs&)>& set_up, RunOptions mode,
                        std::size_t operations, std::initializer_list<Ending> endings, const Files& expected,
                        const std::string& place) {
    for (std::size_t op = 1; op <= operations; ++op) {
        for (const Ending ending : endings) {
            for (const bool short_write : {false, true}) {
                MemoryFs fs;
                set_up(fs);
                fs.fail_at(op, IoErr::no_space, ending != Ending::error, short_write);
                std::string first_out, out;
                site.run_on(fs, first_out, mode);
                if (ending == Ending::power_loss) {
                    fs.power_loss();
                } else {
                    fs.end_process();
                }
                const int status = site.run_on(fs, out, mode);
                const std::string where = place + ", operation " + std::to_string(op) +
                                          (ending == Ending::error  ? ""
                                           : ending == Ending::kill ? " (killed)"
                                                                    : " (power lost)") +
                                          (short_write ? ", short write" : "") + "\n" + first_out + "then\n" + out;
                EXPECT_EQ(status, 0) << where;
                EXPECT_EQ(fs.files, expected) << where;
            }
        }
    }
}

// An --any-layout run made to fail at each of its operations in turn, as a
// kill just before it and as a power loss there (only what was synced
// stays), then run again: every file and backup ends as one clean run
// leaves them, and no other name is left. In a BSP and an application
// directory, with and without the backups of an earlier run, and in a
// renamed BSP folder with no design beside it, whose move comes from the
// generated location alone.
TEST(AnyLayout, KilledOrCutOffAtAnyPointThenRunAgain) {
    const Layout& renamed_bsp = layouts()[9];  // the BSP directory alone, copied under a new name
    const struct {
        const Layout& layout;
        const char* dir;
    } cases[] = {{hw_quartus(), "sw/bsp"}, {hw_quartus(), "sw/app"}, {renamed_bsp, ""}};
    for (const auto& c : cases) {
        for (const bool earlier_backups : {false, true}) {
            const Site site(c.layout, c.dir);
            const auto set_up = [&](MemoryFs& fs) {
                site.set_up(fs);
                if (!earlier_backups) return;
                for (const auto& [name, text] : site.originals()) fs.files[name + ".bakup"] = "an earlier backup\n";
            };
            MemoryFs clean;
            set_up(clean);
            std::string out;
            ASSERT_EQ(site.run_on(clean, out, kAnyLayout), 0) << out;
            const std::string place = site.where() + (earlier_backups ? ", earlier backups" : "");
            for (const auto& [name, text] : site.originals()) {
                ASSERT_NE(clean.files.at(name), text) << place << ": " << name << " is moved";
            }
            cut_off_everywhere(site, set_up, kAnyLayout, clean.operations(), {Ending::kill, Ending::power_loss},
                               clean.files, place);
        }
    }
}

// ---------------------------------------------------------------------------
// Small trees, each showing one fault: the messages of the run and of its
// dry run, byte for byte, the exit status, and what the run changed.

// A BSP made on Windows in C:\Users\ann\DMAFinal\software\dma_bsp, the
// design at the project's root; both folders renamed since.
Files dma_bsp() {
    return {{"settings.bsp",
             "<BspGeneratedLocation>C:\\Users\\ann\\DMAFinal\\software\\dma_bsp</BspGeneratedLocation>\n"
             "<SopcDesignFile>C:\\Users\\ann\\DMAFinal\\x.sopcinfo</SopcDesignFile>\n"},
            {"create-this-bsp", "SOPC_DIR=C:/Users/ann/DMAFinal/\nSOPC_FILE=C:/Users/ann/DMAFinal/x.sopcinfo\n"}};
}

// The directories given and every one above them, each also with a "/"
// at its end.
std::set<std::string> with_directories(std::initializer_list<std::string> dirs) {
    std::set<std::string> names;
    for (std::string dir : dirs) {
        for (; dir.size() > 1; dir = dir.substr(0, dir.rfind('/'))) {
            names.insert(dir);
            names.insert(dir + "/");
        }
    }
    return names;
}

const std::string kLongRoot = "/n/" + std::string(270, 'l');
const std::string kLoneCrKeptNote =
    " left unchanged: it holds a lone CR, and its rewrite would drop what follows it; \"treeshift --any-layout\" "
    "reads such lines";

TEST(SmallTrees, EachFaultEndsAsItShould) {
    using Prepare = void (*)(MemoryFs&);
    const struct {
        const char* note;
        std::string root;  // where the project stands now
        const char* dir;   // below the project
        Files files;
        Prepare prepare;
        RunOptions mode;
        std::string dry, out;  // after the banner
        int status;
        Files changed;  // the files that differ after the run; the rest as they were
        std::string cwd = {};              // when not ROOT/proj/DIR
        std::set<std::string> disk = {};   // when not the small tree at ROOT
    } cases[] = {
        {"an unreadable create-this-app: an error, not absent, and the Makefile after it", "/n", "sw/app", small_app(),
         [](MemoryFs& fs) { fs.unreadable.insert("create-this-app"); }, kAnyLayout,
         said({"Error, could not read \"create-this-app\" (permission denied); it was left as it is",
               "Info: no path in these files names a place that exists here or above; nothing was changed"}),
         said({"Error, could not read \"create-this-app\" (permission denied); it was left as it is",
               "Info: no path in these files names a place that exists here or above; nothing was changed"}),
         2, {}},
        {"a directory at settings.bsp's name, beside a script that points here", "/n", "sw/bsp",
         {{"create-this-bsp", "SOPC_DIR=/n/proj/hw/\nSOPC_FILE=/n/proj/hw/x.sopcinfo\n"}},
         [](MemoryFs& fs) { fs.directories.insert("settings.bsp"); }, kAnyLayout,
         said({"Error, could not read \"settings.bsp\" (it is a directory); it was left as it is",
               "Info: these files already point at this place; nothing was changed"}),
         said({"Error, could not read \"settings.bsp\" (it is a directory); it was left as it is",
               "Info: these files already point at this place; nothing was changed"}),
         2, {}},
        {"an unreadable create-this-bsp beside a settings.bsp that moves: told at its step", "/n", "sw/bsp",
         small_bsp(), [](MemoryFs& fs) { fs.unreadable.insert("create-this-bsp"); }, kAnyLayout,
         said({"Info: moving \"/o\" to \"/n\"", "Info: \"settings.bsp\" would be updated",
               "Info: \"settings.bsp\" line 1 would become: <BspGeneratedLocation>/n/proj/sw/bsp</BspGeneratedLocation>",
               "Info: \"settings.bsp\" line 2 would become: <SopcDesignFile>/n/proj/hw/x.sopcinfo</SopcDesignFile>",
               "Error, could not read \"create-this-bsp\" (permission denied); it was left as it is",
               "Info: could not found \"create-this-app\""}),
         said({"Info: moving \"/o\" to \"/n\"", "Update settings.bsp",
               "Error, could not read \"create-this-bsp\" (permission denied); it was left as it is",
               "Info: could not found \"create-this-app\""}),
         2,
         {{"settings.bsp", "<BspGeneratedLocation>/n/proj/sw/bsp</BspGeneratedLocation>\n"
                           "<SopcDesignFile>/n/proj/hw/x.sopcinfo</SopcDesignFile>\n"},
          {"settings.bsp.bakup", small_bsp().at("settings.bsp")}}},
        {"a link and a hard link in a directory others can write to: both told before the ending", "/n", "sw/bsp",
         small_bsp(),
         [](MemoryFs& fs) {
             fs.shared = true;
             fs.links.insert("create-this-bsp");
             fs.link_counts["settings.bsp"] = 2;
         },
         kAnyLayout,
         said({"Error, \"settings.bsp\" has other names (hard links), and other users can write to this directory; it "
               "was left as it is",
               "Error, \"create-this-bsp\" is a link, and other users can write to this directory; it was left as it is",
               "Info: no path in these files names a place that exists here or above; nothing was changed"}),
         said({"Error, \"settings.bsp\" has other names (hard links), and other users can write to this directory; it "
               "was left as it is",
               "Error, \"create-this-bsp\" is a link, and other users can write to this directory; it was left as it is",
               "Info: no path in these files names a place that exists here or above; nothing was changed"}),
         2, {}},
        {"a new place so long that no value can take it: not 'already here'", kLongRoot, "sw/bsp", small_bsp(), nullptr,
         kAnyLayout,
         said({"Info: moving \"/o\" to \"" + kLongRoot + "\"",
               "Info: \"settings.bsp\" line 1 left unchanged: its new value would be longer than 259 bytes",
               "Info: \"settings.bsp\" line 2 left unchanged: its new value would be longer than 259 bytes",
               "Info: \"create-this-bsp\" line 1 left unchanged: its new value would be longer than 259 bytes",
               "Info: \"create-this-bsp\" line 2 left unchanged: its new value would be longer than 259 bytes",
               "Error, no value could take the new place (its new form would pass 259 bytes); nothing was changed"}),
         said({"Info: moving \"/o\" to \"" + kLongRoot + "\"",
               "Info: \"settings.bsp\" line 1 left unchanged: its new value would be longer than 259 bytes",
               "Info: \"settings.bsp\" line 2 left unchanged: its new value would be longer than 259 bytes",
               "Info: \"create-this-bsp\" line 1 left unchanged: its new value would be longer than 259 bytes",
               "Info: \"create-this-bsp\" line 2 left unchanged: its new value would be longer than 259 bytes",
               "Error, no value could take the new place (its new form would pass 259 bytes); nothing was changed"}),
         1, {}},
        {"a Makefile with nothing to move: left alone, no backup", "/n", "sw/app", small_app(), nullptr, kAnyLayout,
         said({"Info: moving \"/o\" to \"/n\"", "Info: could not found \"settings.bsp\"",
               "Info: could not found \"create-this-bsp\"", "Info: \"create-this-app\" would be updated",
               "Info: \"create-this-app\" line 1 would become: BSP_DIR=/n/proj/sw/bsp",
               "Info: \"create-this-app\" line 2 would become: QUARTUS_PROJECT_DIR=/n/proj/hw/",
               "Info: \"Makefile\" would be left as it is"}),
         said({"Info: moving \"/o\" to \"/n\"", "Info: could not found \"settings.bsp\"",
               "Info: could not found \"create-this-bsp\"", "Update create-this-app",
               "Info: \"Makefile\" needs no change; it was left as it is"}),
         0,
         {{"create-this-app", "BSP_DIR=/n/proj/sw/bsp\nQUARTUS_PROJECT_DIR=/n/proj/hw/\n"},
          {"create-this-app.bakup", small_app().at("create-this-app")}}},
        {"settings.bsp regenerated at the new place: the script is moved all the same", "/n", "sw/bsp",
         {{"settings.bsp", "<BspGeneratedLocation>/n/proj/sw/bsp</BspGeneratedLocation>\n"
                           "<SopcDesignFile>/n/proj/hw/x.sopcinfo</SopcDesignFile>\n"},
          {"create-this-bsp", small_bsp().at("create-this-bsp")}},
         nullptr, kAnyLayout,
         said({"Info: moving \"/o\" to \"/n\"", "Info: \"settings.bsp\" would be left as it is",
               "Info: \"create-this-bsp\" would be updated",
               "Info: \"create-this-bsp\" line 1 would become: SOPC_DIR=/n/proj/hw/",
               "Info: \"create-this-bsp\" line 2 would become: SOPC_FILE=/n/proj/hw/x.sopcinfo",
               "Info: could not found \"create-this-app\""}),
         said({"Info: moving \"/o\" to \"/n\"", "Info: \"settings.bsp\" needs no change; it was left as it is",
               "Update create-this-bsp", "Info: could not found \"create-this-app\""}),
         0,
         {{"create-this-bsp", "SOPC_DIR=/n/proj/hw/\nSOPC_FILE=/n/proj/hw/x.sopcinfo\n"},
          {"create-this-bsp.bakup", small_bsp().at("create-this-bsp")}}},
        {"a lone-CR create-this-bsp in the run with no argument: kept whole, its lines named as an editor shows them",
         "/n", "sw/bsp", {{"create-this-bsp", "#!/bin/sh\rSOPC_DIR=/o/proj/hw/\rSOPC_FILE=/o/proj/hw/x.sopcinfo\r"}},
         nullptr, kNoArgument,
         said({"Info: could not found \"settings.bsp\"", "Info: \"create-this-bsp\" would be updated",
               "Info: \"create-this-bsp\" line 2" + kLoneCrKeptNote,
               "Info: \"create-this-bsp\" line 2 names a path that does not exist: /o/proj/hw/",
               "Info: \"create-this-bsp\" line 3 names a path that does not exist: /o/proj/hw/x.sopcinfo",
               "Info: could not found \"create-this-app\"",
               "Info: some paths above name nothing; \"treeshift --undo\" puts the files back, then \"treeshift "
               "--any-layout\" moves each path by the project's own layout"}),
         said({"Info: could not found \"settings.bsp\"", "Update create-this-bsp",
               "Info: \"create-this-bsp\" line 2" + kLoneCrKeptNote,
               "Info: \"create-this-bsp\" line 2 names a path that does not exist: /o/proj/hw/",
               "Info: \"create-this-bsp\" line 3 names a path that does not exist: /o/proj/hw/x.sopcinfo",
               "Info: could not found \"create-this-app\"",
               "Info: some paths above name nothing; \"treeshift --undo\" puts the files back, then \"treeshift "
               "--any-layout\" moves each path by the project's own layout"}),
         0,
         {{"create-this-bsp.bakup", "#!/bin/sh\rSOPC_DIR=/o/proj/hw/\rSOPC_FILE=/o/proj/hw/x.sopcinfo\r"}}},
        {"the top and the BSP folder both renamed, the design at the project's root: a tail of one component",
         "/home/u/dma2", "", dma_bsp(), nullptr, kAnyLayout,
         said({"Info: moving \"C:\\Users\\ann\\DMAFinal\" to \"/home/u/dma2\"", "Info: \"settings.bsp\" would be updated",
               "Info: \"settings.bsp\" line 1 would become: "
               "<BspGeneratedLocation>/home/u/dma2/software/bsp2</BspGeneratedLocation>",
               "Info: \"settings.bsp\" line 2 would become: <SopcDesignFile>/home/u/dma2/x.sopcinfo</SopcDesignFile>",
               "Info: \"create-this-bsp\" would be updated",
               "Info: \"create-this-bsp\" line 1 would become: SOPC_DIR=/home/u/dma2/",
               "Info: \"create-this-bsp\" line 2 would become: SOPC_FILE=/home/u/dma2/x.sopcinfo",
               "Info: could not found \"create-this-app\""}),
         said({"Info: moving \"C:\\Users\\ann\\DMAFinal\" to \"/home/u/dma2\"", "Update settings.bsp",
               "Update create-this-bsp", "Info: could not found \"create-this-app\""}),
         0,
         {{"settings.bsp", "<BspGeneratedLocation>/home/u/dma2/software/bsp2</BspGeneratedLocation>\n"
                           "<SopcDesignFile>/home/u/dma2/x.sopcinfo</SopcDesignFile>\n"},
          {"settings.bsp.bakup", dma_bsp().at("settings.bsp")},
          {"create-this-bsp", "SOPC_DIR=/home/u/dma2/\nSOPC_FILE=/home/u/dma2/x.sopcinfo\n"},
          {"create-this-bsp.bakup", dma_bsp().at("create-this-bsp")}},
         "/home/u/dma2/software/bsp2",
         {"/home", "/home/", "/home/u", "/home/u/", "/home/u/dma2", "/home/u/dma2/", "/home/u/dma2/x.sopcinfo",
          "/home/u/dma2/software", "/home/u/dma2/software/", "/home/u/dma2/software/bsp2",
          "/home/u/dma2/software/bsp2/"}},
        {"a copy beside another project that still stands: the value that points there stays", "/h/u/backup", "",
         {{"create-this-app", "BSP_DIR=/h/u/other/sw/bsp\nQUARTUS_PROJECT_DIR=/h/u/proj/hw/quartus/\n"}}, nullptr,
         kAnyLayout,
         said({"Info: moving \"/h/u\" to \"/h/u/backup\"", "Info: could not found \"settings.bsp\"",
               "Info: could not found \"create-this-bsp\"", "Info: \"create-this-app\" would be updated",
               "Info: \"create-this-app\" line 2 would become: QUARTUS_PROJECT_DIR=/h/u/backup/proj/hw/quartus/",
               "Info: \"create-this-app\" line 1 still names the old place: BSP_DIR=/h/u/other/sw/bsp",
               "Info: could not found \"Makefile\""}),
         said({"Info: moving \"/h/u\" to \"/h/u/backup\"", "Info: could not found \"settings.bsp\"",
               "Info: could not found \"create-this-bsp\"", "Update create-this-app",
               "Info: \"create-this-app\" line 1 still names the old place: BSP_DIR=/h/u/other/sw/bsp",
               "Info: could not found \"Makefile\""}),
         0,
         {{"create-this-app", "BSP_DIR=/h/u/other/sw/bsp\nQUARTUS_PROJECT_DIR=/h/u/backup/proj/hw/quartus/\n"},
          {"create-this-app.bakup", "BSP_DIR=/h/u/other/sw/bsp\nQUARTUS_PROJECT_DIR=/h/u/proj/hw/quartus/\n"}},
         "/h/u/backup/proj/sw/app",
         with_directories({"/h/u/proj/hw/quartus", "/h/u/other/sw/bsp", "/h/u/backup/proj/hw/quartus",
                           "/h/u/backup/proj/sw/app"})},
        {"an old place written as XML text, R&amp;D: the line that still names it is found", "/n", "sw/bsp",
         {{"settings.bsp", "<BspGeneratedLocation>/home/R&amp;D/proj/sw/bsp</BspGeneratedLocation>\n"
                           "<SopcDesignFile>/home/R&amp;D/proj/hw/x.sopcinfo</SopcDesignFile>\n"
                           "<Setting><Value>-I/home/R&amp;D/proj/sw/bsp/inc</Value></Setting>\n"},
          {"create-this-bsp", "SOPC_DIR=/home/R&D/proj/hw/\n"}},
         nullptr, kAnyLayout,
         said({"Info: moving \"/home/R&D\" to \"/n\"", "Info: \"settings.bsp\" would be updated",
               "Info: \"settings.bsp\" line 1 would become: <BspGeneratedLocation>/n/proj/sw/bsp</BspGeneratedLocation>",
               "Info: \"settings.bsp\" line 2 would become: <SopcDesignFile>/n/proj/hw/x.sopcinfo</SopcDesignFile>",
               "Info: \"settings.bsp\" line 3 still names the old place: "
               "<Setting><Value>-I/home/R&amp;D/proj/sw/bsp/inc</Value></Setting>",
               "Info: \"create-this-bsp\" would be updated",
               "Info: \"create-this-bsp\" line 1 would become: SOPC_DIR=/n/proj/hw/",
               "Info: could not found \"create-this-app\""}),
         said({"Info: moving \"/home/R&D\" to \"/n\"", "Update settings.bsp",
               "Info: \"settings.bsp\" line 3 still names the old place: "
               "<Setting><Value>-I/home/R&amp;D/proj/sw/bsp/inc</Value></Setting>",
               "Update create-this-bsp", "Info: could not found \"create-this-app\""}),
         0,
         {{"settings.bsp", "<BspGeneratedLocation>/n/proj/sw/bsp</BspGeneratedLocation>\n"
                           "<SopcDesignFile>/n/proj/hw/x.sopcinfo</SopcDesignFile>\n"
                           "<Setting><Value>-I/home/R&amp;D/proj/sw/bsp/inc</Value></Setting>\n"},
          {"settings.bsp.bakup", "<BspGeneratedLocation>/home/R&amp;D/proj/sw/bsp</BspGeneratedLocation>\n"
                                 "<SopcDesignFile>/home/R&amp;D/proj/hw/x.sopcinfo</SopcDesignFile>\n"
                                 "<Setting><Value>-I/home/R&amp;D/proj/sw/bsp/inc</Value></Setting>\n"},
          {"create-this-bsp", "SOPC_DIR=/n/proj/hw/\n"},
          {"create-this-bsp.bakup", "SOPC_DIR=/home/R&D/proj/hw/\n"}}},
    };
    for (const auto& c : cases) {
        const std::string cwd = c.cwd.empty() ? c.root + "/proj/" + c.dir : c.cwd;
        const auto prepared = [&](MemoryFs& fs) {
            fs.files = c.files;
            fs.elsewhere = c.disk.empty() ? small_tree_at(c.root) : c.disk;
            if (c.prepare) c.prepare(fs);
        };
        const auto run_in = [&](MemoryFs& fs, RunOptions mode, std::string& out) {
            StringConsole console;
            const int status = run(fs, console, query_for_posix(cwd), kPosixConventions, mode);
            EXPECT_EQ(fs.open_handles(), 0u) << c.note;
            out = console.text;
            return status;
        };
        MemoryFs fs;
        prepared(fs);
        const Files before = fs.files;
        std::string out;
        RunOptions dry = c.mode;
        dry.dry_run = true;
        EXPECT_EQ(run_in(fs, dry, out), c.status) << c.note;
        EXPECT_EQ(out, kBanner + c.dry) << c.note;
        EXPECT_EQ(fs.files, before) << c.note;
        EXPECT_EQ(writes_since(fs, 0), std::vector<std::string>{}) << c.note;

        EXPECT_EQ(run_in(fs, c.mode, out), c.status) << c.note;
        EXPECT_EQ(out, kBanner + c.out) << c.note;
        Files expected = before;
        for (const auto& [name, text] : c.changed) expected[name] = text;
        EXPECT_EQ(fs.files, expected) << c.note;

        // The rerun changes nothing.
        const std::size_t ops = fs.log().size();
        run_in(fs, c.mode, out);
        EXPECT_EQ(fs.files, expected) << c.note << out;
        std::vector<std::string> writes = writes_since(fs, ops);
        writes.erase(std::remove_if(writes.begin(), writes.end(),
                                    [](const std::string& op) { return op.rfind("lock_file ", 0) == 0; }),
                     writes.end());
        EXPECT_EQ(writes, std::vector<std::string>{}) << c.note << out;
    }
}

#if TREESHIFT_TEST_WINDOWS
// On Windows a settings.bsp that is UTF-8 beside a script in the code page,
// the old place not ASCII: the old root is matched in each file's own
// encoding, and every path the messages show is in the code page.
TEST(AnyLayout, UtfEightSettingsBesideACodePageScript) {
    const std::string in_utf8 = "J\xC3\xBCrgen", in_code_page = "J\xFCrgen";
    if (utf8_from_code_page(in_code_page) != in_utf8) GTEST_SKIP() << "the fixture's bytes are those of code page 1252";
    const Files before = {
        {"settings.bsp", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<BspGeneratedLocation>C:\\Users\\" + in_utf8 + "\\proj\\sw\\bsp</BspGeneratedLocation>\n"
                         "<SopcDesignFile>C:\\Users\\" + in_utf8 + "\\proj\\hw\\x.sopcinfo</SopcDesignFile>\n"
                         "<Value>-IC:\\Users\\" + in_utf8 + "\\proj\\sw\\bsp\\inc</Value>\n"},
        {"create-this-bsp", "SOPC_DIR=C:/Users/" + in_code_page + "/proj/hw/\n"
                            "SOPC_FILE=C:/Users/" + in_code_page + "/proj/hw/x.sopcinfo\n"},
    };
    MemoryFs fs;
    fs.files = before;
    fs.elsewhere = {"D:\\new\\proj", "D:\\new\\proj\\sw", "D:\\new\\proj\\sw\\bsp", "D:\\new\\proj\\hw",
                    "D:\\new\\proj\\hw\\", "D:\\new\\proj\\hw\\x.sopcinfo", "D:/new/proj/hw/",
                    "D:/new/proj/hw/x.sopcinfo"};
    StringConsole console;
    EXPECT_EQ(run(fs, console, query_for("D:\\new\\proj\\sw\\bsp"), kWindowsConventions, kAnyLayout), 0);
    EXPECT_EQ(console.text,
              kBanner + said({"Info: moving \"C:\\Users\\" + in_code_page + "\" to \"D:\\new\"", "Update settings.bsp",
                              "Info: \"settings.bsp\" line 4 still names the old place: <Value>-IC:\\Users\\" +
                                  in_code_page + "\\proj\\sw\\bsp\\inc</Value>",
                              "Update create-this-bsp", "Info: could not found \"create-this-app\""}));
    EXPECT_EQ(fs.files["settings.bsp"],
              as_written("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<BspGeneratedLocation>D:\\new\\proj\\sw\\bsp</BspGeneratedLocation>\n"
                         "<SopcDesignFile>D:\\new\\proj\\hw\\x.sopcinfo</SopcDesignFile>\n"
                         "<Value>-IC:\\Users\\" + in_utf8 + "\\proj\\sw\\bsp\\inc</Value>\n"));
    EXPECT_EQ(fs.files["create-this-bsp"], as_written("SOPC_DIR=D:/new/proj/hw/\nSOPC_FILE=D:/new/proj/hw/x.sopcinfo\n"));
}
#endif

// ---------------------------------------------------------------------------
// --undo


std::string restore_line(const std::string& file, const std::string& from) {
    return "Restore " + quoted(file) + " from " + quoted(from) + "\r\n";
}
std::string would_restore_line(const std::string& file) {
    return "Info: " + quoted(file) + " would be restored from " + quoted(file + ".bakup") + "\r\n";
}
std::string changed_line(const std::string& file) {
    return "Error, " + quoted(file) + " was changed after it was rebuilt, beyond its path lines; compare it with " +
           quoted(file + ".bakup") + " and put it back by hand\r\n";
}

// After a run in either mode, on either platform, --undo puts back every
// file the run changed, byte for byte as its backup holds it, and leaves no
// backup behind; --undo --dry-run first says so and touches nothing.
TEST(Undo, PutsBackWhatARunInEitherModeChanged) {
    const struct {
        const Layout& layout;
        const char* dir;
        RunOptions run;
    } cases[] = {
        {hw_quartus(), "sw/bsp", kNoArgument},
        {hw_quartus(), "sw/app", kNoArgument},
        {hw_quartus(), "sw/bsp", kAnyLayout},
        {hw_quartus(), "sw/app", kAnyLayout},
        {hw_quartus_on_windows(), "sw/bsp", kNoArgument},
        {hw_quartus_on_windows(), "sw/app", kAnyLayout},
        {layouts()[5], "", kAnyLayout},  // all four files in one directory
    };
    for (const auto& c : cases) {
        const Site site(c.layout, c.dir);
        const std::string where = site.where() + (c.run.any_layout ? ", --any-layout" : ", no argument");
        MemoryFs fs;
        site.set_up(fs);
        const Files originals = fs.files;
        std::string out;
        ASSERT_EQ(site.run_on(fs, out, c.run), 0) << where << out;
        ASSERT_NE(fs.files, originals) << where;

        std::string would = kBanner, restored = kBanner;
        for (const char* file : kStepFiles) {
            if (!originals.count(file)) continue;
            would += would_restore_line(file);
            restored += restore_line(file, std::string(file) + ".bakup");
        }
        const Files after_run = fs.files;
        const std::size_t ops = fs.log().size();
        EXPECT_EQ(site.run_on(fs, out, kUndoDry), 0) << where;
        EXPECT_EQ(out, would) << where;
        EXPECT_EQ(fs.files, after_run) << where;
        EXPECT_EQ(writes_since(fs, ops), std::vector<std::string>{}) << where;

        EXPECT_EQ(site.run_on(fs, out, kUndo), 0) << where;
        EXPECT_EQ(out, restored) << where;
        Files expected;
        for (const auto& [name, original] : originals) expected[name] = site.backup_of(original);
        EXPECT_EQ(fs.files, expected) << where;
    }
}

// A file that differs from its backup beyond its path lines was edited
// after the run: --undo keeps both and goes on with the next file. Only
// path lines, the ones either mode rewrites, may differ, in their ends too.
TEST(Undo, RefusesAFileEditedBeyondItsPathLines) {
    const struct {
        const char* note;
        std::string from, to;  // the edit of the rebuilt settings.bsp
        bool restored;
    } cases[] = {
        {"a path value set by hand", "hw/quartus/blinky.sopcinfo<", "hw/other.sopcinfo<", true},
        {"a path line's end changed", "</SopcDesignFile>\r\n", "</SopcDesignFile>\n", true},
        {"another setting edited", ">hal<", ">ucosii<", false},
        {"the line left to do by hand, done", "-I/home/old/", "-I/home/new/", false},
        {"a line added", "</BspSettings>", "</BspSettings>\n<!-- -->", false},
        {"a path line removed", "  <BspSettingsFile>settings.bsp</BspSettingsFile>\n", "", false},
        {"another line's end changed", "<BspType>hal</BspType>\n", "<BspType>hal</BspType>\r\n", false},
        {"the last line given an end, as an editor does", "</BspSettings>", "</BspSettings>\n", false},
    };
    const Site site(hw_quartus(), "sw/bsp");
    for (const auto& c : cases) {
        MemoryFs fs;
        site.set_up(fs);
        const Files originals = fs.files;
        std::string out;
        ASSERT_EQ(site.run_on(fs, out, kAnyLayout), 0) << out;
        std::string& settings = fs.files["settings.bsp"];
        const std::size_t at = settings.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.note;
        settings.replace(at, c.from.size(), c.to);
        const Files edited = fs.files;

        const std::size_t ops = fs.log().size();
        EXPECT_EQ(site.run_on(fs, out, kUndoDry), c.restored ? 0 : 2) << c.note;
        EXPECT_EQ(out, kBanner + (c.restored ? would_restore_line("settings.bsp") : changed_line("settings.bsp")) +
                           would_restore_line("create-this-bsp"))
            << c.note;
        EXPECT_EQ(fs.files, edited) << c.note;
        EXPECT_EQ(writes_since(fs, ops), std::vector<std::string>{}) << c.note;

        EXPECT_EQ(site.run_on(fs, out, kUndo), c.restored ? 0 : 2) << c.note;
        EXPECT_EQ(out, kBanner +
                           (c.restored ? restore_line("settings.bsp", "settings.bsp.bakup") : changed_line("settings.bsp")) +
                           restore_line("create-this-bsp", "create-this-bsp.bakup"))
            << c.note;
        EXPECT_EQ(fs.files["create-this-bsp"], originals.at("create-this-bsp")) << c.note;
        if (c.restored) {
            EXPECT_EQ(fs.files, originals) << c.note;
        } else {
            EXPECT_EQ(fs.files["settings.bsp"], edited.at("settings.bsp")) << c.note;
            EXPECT_EQ(fs.files["settings.bsp.bakup"], originals.at("settings.bsp")) << c.note;
        }
    }
}

// A file removed since the run comes back as its backup, renamed: nothing
// to copy, and no backup is left.
TEST(Undo, MissingFileIsItsBackupRenamed) {
    const Site site(hw_quartus(), "sw/bsp");
    MemoryFs fs;
    site.set_up(fs);
    const Files originals = fs.files;
    std::string out;
    ASSERT_EQ(site.run_on(fs, out, kNoArgument), 0);
    fs.files.erase("settings.bsp");
    const std::size_t ops = fs.log().size();
    EXPECT_EQ(site.run_on(fs, out, kUndo), 0);
    EXPECT_EQ(out, kBanner + restore_line("settings.bsp", "settings.bsp.bakup") +
                       restore_line("create-this-bsp", "create-this-bsp.bakup"));
    EXPECT_EQ(fs.files, originals);
    const std::vector<std::string> writes = writes_since(fs, ops);
    EXPECT_NE(std::find(writes.begin(), writes.end(), "rename settings.bsp.bakup settings.bsp"), writes.end());
    EXPECT_EQ(std::count_if(writes.begin(), writes.end(),
                            [](const std::string& op) { return op == "write settings.bsp"; }),
              0);
}

// A later run was interrupted: the .new it left holds what the file was
// before it, and putting that back is the file's undo. The older backup,
// the first run's, stays for an undo after that.
TEST(Undo, LeftoverOfAnInterruptedRunIsThatFilesUndo) {
    const Site site(hw_quartus(), "sw/bsp");
    MemoryFs fs;
    site.set_up(fs);
    const Files originals = fs.files;
    std::string out;
    ASSERT_EQ(site.run_on(fs, out, kNoArgument), 0);
    const std::string before_later_run = fs.files["settings.bsp"];
    fs.files["settings.bsp.bakup.new"] = before_later_run;
    fs.files["settings.bsp"] = before_later_run.substr(0, before_later_run.size() / 2);
    const Files left = fs.files;

    EXPECT_EQ(site.run_on(fs, out, kUndoDry), 0);
    EXPECT_EQ(out, kBanner +
                       "Info: \"settings.bsp.bakup.new\" is left by a run that did not finish; a run would "
                       "restore \"settings.bsp\" from it first\r\n" +
                       would_restore_line("create-this-bsp"));
    EXPECT_EQ(fs.files, left);

    EXPECT_EQ(site.run_on(fs, out, kUndo), 0);
    EXPECT_EQ(out, kBanner + restore_line("settings.bsp", "settings.bsp.bakup.new") +
                       restore_line("create-this-bsp", "create-this-bsp.bakup"));
    EXPECT_EQ(fs.files["settings.bsp"], before_later_run);
    EXPECT_EQ(fs.files["settings.bsp.bakup"], originals.at("settings.bsp"));
    EXPECT_EQ(fs.files.count("settings.bsp.bakup.new"), 0u);
    EXPECT_EQ(fs.files["create-this-bsp"], originals.at("create-this-bsp"));
    EXPECT_EQ(fs.files.size(), 3u);
}

// Nothing to undo ends well; a file without a backup is named, a name
// with neither is not.
TEST(Undo, FilesWithoutBackups) {
    const std::string none_has = "Info: no file here has a backup; nothing was changed\r\n";
    const struct {
        const char* note;
        Files files;
        std::string out;
        Files left;
    } cases[] = {
        {"a file and no backup: one line sums it up", {{"create-this-bsp", "SOPC_DIR=/o/hw/\n"}}, none_has,
         {{"create-this-bsp", "SOPC_DIR=/o/hw/\n"}}},
        {"a .tmp never held a whole backup: it goes, and there is none",
         {{"create-this-bsp", "SOPC_DIR=/o/hw/\n"}, {"create-this-bsp.bakup.tmp", "SOPC_"}}, none_has,
         {{"create-this-bsp", "SOPC_DIR=/o/hw/\n"}}},
        {"an empty directory", {}, none_has, {}},
        {"beside a file that has one, each file without is named",
         {{"settings.bsp", "<x/>\n"}, {"create-this-bsp", "SOPC_DIR=/n/hw/\n"}, {"create-this-bsp.bakup", "SOPC_DIR=/o/hw/\n"},
          {"create-this-app", "BSP_DIR=../b\n"}},
         "Info: \"settings.bsp\" has no backup here; it was left as it is\r\n"
         "Restore \"create-this-bsp\" from \"create-this-bsp.bakup\"\r\n"
         "Info: \"create-this-app\" has no backup here; it was left as it is\r\n",
         {{"settings.bsp", "<x/>\n"}, {"create-this-bsp", "SOPC_DIR=/o/hw/\n"}, {"create-this-app", "BSP_DIR=../b\n"}}},
    };
    for (const auto& c : cases) {
        MemoryFs fs;
        fs.files = c.files;
        StringConsole console;
        EXPECT_EQ(run(fs, console, query_for_posix("/p/any"), kPosixConventions, kUndo), 0) << c.note;
        EXPECT_EQ(console.text, kBanner + c.out) << c.note;
        EXPECT_EQ(fs.files, c.left) << c.note;
    }
}

// Only a regular file of one name, owned by the file's owner or by the
// acting user, and as private as the file where root acts or others can
// write, is taken as the backup: a planted one would hand its bytes to the
// file's readers. Each check says its own fault.
TEST(Undo, TakesOnlyAPlainBackupOfTheFilesOwner) {
    const auto refused = [](const std::string& why) {
        return "Error, \"create-this-bsp.bakup\" " + why + "; \"create-this-bsp\" was left as it is\r\n";
    };
    const auto as_root = [](MemoryFs& fs) { fs.identity = Identity{true, 0, 0, {}}; };
    const struct {
        const char* note;
        std::function<void(MemoryFs&)> set_up;
        std::string out;
    } cases[] = {
        {"a link", [](MemoryFs& fs) { fs.links.insert("create-this-bsp.bakup"); }, refused("is a link")},
        {"two names", [](MemoryFs& fs) { fs.link_counts["create-this-bsp.bakup"] = 2; },
         refused("has other names (hard links)")},
        {"another user's", [](MemoryFs& fs) { fs.owners["create-this-bsp.bakup"] = 2000; },
         refused("belongs to another user")},
        {"a directory", [](MemoryFs& fs) {
             fs.files.erase("create-this-bsp.bakup");
             fs.directories.insert("create-this-bsp.bakup");
         }, refused("is not a regular file")},
        {"the file's owner's, run by another user (root)",
         [&](MemoryFs& fs) {
             as_root(fs);
             fs.owners["create-this-bsp.bakup"] = fs.owners["create-this-bsp"] = 2000;
         },
         restore_line("create-this-bsp", "create-this-bsp.bakup")},
        {"root's own, planted beside another user's file: not the file's owner's",
         [&](MemoryFs& fs) {
             as_root(fs);
             fs.owners["create-this-bsp"] = 2000;
             fs.owners["create-this-bsp.bakup"] = 0;
         },
         refused("belongs to another user")},
        {"the owner's, but private where the file is not, under root",
         [&](MemoryFs& fs) {
             as_root(fs);
             fs.owners["create-this-bsp.bakup"] = fs.owners["create-this-bsp"] = 2000;
             fs.modes["create-this-bsp.bakup"] = 0600;
         },
         refused("is readable by fewer users than \"create-this-bsp\"")},
        {"the runner's own, private where the file is not, in its own directory: its own bytes",
         [](MemoryFs& fs) { fs.modes["create-this-bsp.bakup"] = 0600; },
         restore_line("create-this-bsp", "create-this-bsp.bakup")},
        {"a link at the file, in a directory others can write to",
         [](MemoryFs& fs) {
             fs.shared = true;
             fs.links.insert("create-this-bsp");
         },
         "Error, \"create-this-bsp\" is a link, and other users can write to this directory; it was left as it "
         "is\r\n"},
    };
    for (const auto& c : cases) {
        MemoryFs fs;
        fs.files = {{"create-this-bsp", "SOPC_DIR=/new/hw/\n"}, {"create-this-bsp.bakup", "SOPC_DIR=/old/hw/\n"}};
        c.set_up(fs);
        const Files before = fs.files;
        const bool restores = c.out.rfind("Restore ", 0) == 0;
        StringConsole console;
        EXPECT_EQ(run(fs, console, query_for_posix("/p/any"), kPosixConventions, kUndo), restores ? 0 : 2)
            << c.note;
        EXPECT_EQ(console.text, kBanner + c.out) << c.note;
        if (restores) {
            EXPECT_EQ(fs.files, (Files{{"create-this-bsp", "SOPC_DIR=/old/hw/\n"}})) << c.note;
        } else {
            EXPECT_EQ(fs.files, before) << c.note;
        }
    }
}

// An --undo run made to fail at each of its operations in turn: once, as a
// kill just before it, and as a power loss there (only what was synced
// stays). The next --undo ends with every file its original and no other
// name in the directory.
TEST(Undo, KilledOrCutOffAtAnyPointThenRunAgain) {
    const struct {
        const Layout& layout;
        const char* dir;
        RunOptions run;
    } cases[] = {
        {hw_quartus(), "sw/bsp", kAnyLayout},
        {hw_quartus(), "sw/app", kNoArgument},
    };
    for (const auto& c : cases) {
        const Site site(c.layout, c.dir);
        MemoryFs first;
        site.set_up(first);
        const Files originals = first.files;
        std::string out;
        ASSERT_EQ(site.run_on(first, out, c.run), 0);
        const Files after_run = first.files;

        MemoryFs clean;
        clean.files = after_run;
        ASSERT_EQ(site.run_on(clean, out, kUndo), 0) << out;
        ASSERT_EQ(clean.files, originals);
        cut_off_everywhere(site, [&](MemoryFs& fs) { fs.files = after_run; }, kUndo, clean.operations(),
                           {Ending::error, Ending::kill, Ending::power_loss}, originals, site.where());
    }
}

// ---------------------------------------------------------------------------
// --dry-run

// A run that did not finish left a .new: the dry run says a run would put it
// back first, right after the banner, and shows what follows from the
// .new's bytes, the ones the run would start from; the half-rebuilt file
// is not read for it. Nothing is touched.
TEST(DryRun, AfterAnInterruptedRunShowsWhatFollowsFromTheLeftover) {
    for (const Layout* layout : {&hw_quartus(), &hw_quartus_on_windows()}) {
        for (const RunOptions& mode : {RunOptions{false, false, true}, kAnyLayoutDry}) {
            const Site site(*layout, "sw/bsp");
            const std::string where = site.where() + (mode.any_layout ? ", --any-layout" : ", no argument");
            MemoryFs clean;
            site.set_up(clean);
            std::string shown;
            ASSERT_EQ(site.run_on(clean, shown, mode), 0) << where;

            MemoryFs fs;
            site.set_up(fs);
            const std::string original = fs.files["settings.bsp"];
            fs.files["settings.bsp.bakup.new"] = site.backup_of(original);
            // Half rebuilt, and naming another place: nothing may come from it.
            fs.files["settings.bsp"] = "<BspGeneratedLocation>/elsewhere/x/sw/bsp</BspGeneratedLocation>\n";
            const Files left = fs.files;
            std::string out;
            EXPECT_EQ(site.run_on(fs, out, mode), 0) << where;
            EXPECT_EQ(out, kBanner +
                               "Info: \"settings.bsp.bakup.new\" is left by a run that did not finish; a run "
                               "would restore \"settings.bsp\" from it first\r\n" +
                               shown.substr(kBanner.size()))
                << where;
            EXPECT_EQ(fs.files, left) << where;
            EXPECT_EQ(writes_since(fs, 0), std::vector<std::string>{}) << where;
        }
    }
}

// Where reading tells that a run would fail, the dry run ends as the run
// does: the run's error line, and its exit status. Nothing is touched.
TEST(DryRun, TellsTheErrorARunWouldMeet) {
    using Prepare = void (*)(MemoryFs&);
    const struct {
        const char* note;
        RunOptions mode;
        bool run_before;  // a run first, for its backups
        Prepare prepare;
    } cases[] = {
        {"a file that would change, open for reading only", kNoArgument, false,
         [](MemoryFs& fs) { fs.read_only.insert("create-this-bsp"); }},
        {"the same under --any-layout", kAnyLayout, false,
         [](MemoryFs& fs) { fs.read_only.insert("create-this-bsp"); }},
        {"a directory at the backup's name of a file that would change", kNoArgument, false,
         [](MemoryFs& fs) { fs.directories.insert("create-this-bsp.bakup"); }},
        {"--undo of a file open for reading only", kUndo, true,
         [](MemoryFs& fs) { fs.read_only.insert("create-this-bsp"); }},
        {"a leftover .new whose file is open for reading only", kNoArgument, false,
         [](MemoryFs& fs) {
             fs.files["create-this-bsp.bakup.new"] = fs.files["create-this-bsp"];
             fs.read_only.insert("create-this-bsp");
         }},
    };
    for (const auto& c : cases) {
        const Site site(hw_quartus(), "sw/bsp");
        const auto prepared = [&](MemoryFs& fs) {
            site.set_up(fs);
            std::string out;
            if (c.run_before) {
                ASSERT_EQ(site.run_on(fs, out, kNoArgument), 0) << out;
            }
            c.prepare(fs);
        };
        MemoryFs real_fs, dry_fs;
        prepared(real_fs);
        prepared(dry_fs);
        std::string real_out, dry_out;
        const int real_status = site.run_on(real_fs, real_out, c.mode);
        ASSERT_EQ(real_status, 2) << c.note << real_out;
        const std::size_t error = real_out.find("Error, ");
        ASSERT_NE(error, std::string::npos) << c.note;
        const std::string error_line = real_out.substr(error, real_out.find("\r\n", error) + 2 - error);

        RunOptions dry = c.mode;
        dry.dry_run = true;
        const Files before = dry_fs.files;
        const std::size_t ops = dry_fs.log().size();
        EXPECT_EQ(site.run_on(dry_fs, dry_out, dry), real_status) << c.note << dry_out;
        EXPECT_NE(dry_out.find(error_line), std::string::npos) << c.note << ": " << error_line << dry_out;
        EXPECT_EQ(dry_fs.files, before) << c.note;
        EXPECT_EQ(writes_since(dry_fs, ops), std::vector<std::string>{}) << c.note;
    }
}

// The lines a dry run says would change are the lines the run then changes,
// however far into a large file they stand, and so are its notes.
TEST(DryRun, ShowsEveryChangedLineOfALargeFile) {
    std::string comments;
    for (std::size_t i = 0; i < 4000; ++i) {
        comments += "# a comment line of the generated script, " + std::to_string(i) + "\n";
    }
    const std::string script = "SOPC_DIR=/home/old/proj/hw/quartus/\n" + comments +
                               "SOPC_FILE=/home/old/proj/hw/quartus/blinky.sopcinfo\n# made in /home/old/proj/sw/bsp\n";
    const std::size_t last = 4000 + 2;  // the SOPC_FILE line
    for (const RunOptions& mode : {RunOptions{false, false, true}, kAnyLayoutDry}) {
        const Site site(hw_quartus(), "sw/bsp");
        MemoryFs fs;
        site.set_up(fs);
        fs.files.erase("settings.bsp");
        fs.files["create-this-bsp"] = script;
        std::string dry;
        EXPECT_EQ(site.run_on(fs, dry, mode), 0);
        EXPECT_EQ(fs.files["create-this-bsp"], script);

        RunOptions real = mode;
        real.dry_run = false;
        std::string out;
        ASSERT_EQ(site.run_on(fs, out, real), 0) << out;
        const std::string& rebuilt = fs.files["create-this-bsp"];
        const std::string first = rebuilt.substr(0, rebuilt.find('\n'));
        std::size_t at = 0;
        for (std::size_t line = 1; line < last; ++line) at = rebuilt.find('\n', at) + 1;
        const std::string sopc_file = rebuilt.substr(at, rebuilt.find('\n', at) - at);
        EXPECT_NE(first, "SOPC_DIR=/home/old/proj/hw/quartus/");
        EXPECT_NE(dry.find(line_note("create-this-bsp", 1, " would become: ", first)), std::string::npos) << dry;
        EXPECT_NE(dry.find(line_note("create-this-bsp", last, " would become: ", sopc_file)), std::string::npos)
            << (mode.any_layout ? "--any-layout: " : "no argument: ") << dry;
        // Every note of the run, the dry run gives too.
        for (std::size_t from = out.find("Info: \"create-this-bsp\" line "); from != std::string::npos;
             from = out.find("Info: \"create-this-bsp\" line ", from + 1)) {
            const std::string note = out.substr(from, out.find("\r\n", from) + 2 - from);
            EXPECT_NE(dry.find(note), std::string::npos) << note;
        }
    }
}

}  // namespace
}  // namespace treeshift
