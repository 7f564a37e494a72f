// The built binary, run in project trees on the real disk: its output byte
// for byte, its exit status, and every file it leaves in the directory.
#include <set>

#include "support/project_tree.h"
#include "update/file_system.h"

#if TREESHIFT_TEST_WINDOWS
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace {

using namespace treeshift::testing;
using EndToEnd = ProjectTreeTest;

struct Sample {
    const char* name;
    std::string old_settings_root;  // as settings.bsp records it
    std::string old_script_root;    // as the scripts record it
};

const Sample kSamples[] = {
    {"generated-on-windows", "C:\\work\\old_site\\blinky\\", "C:/work/old_site/blinky/"},
    {"generated-on-linux", "/home/olduser/fpga/blinky/", "/home/olduser/fpga/blinky/"},
};

// A copy of a sample project at root/NAME/new_site/blinky.
fs::path move_sample(const fs::path& root, const Sample& s) {
    const fs::path moved = root / s.name / "new_site" / "blinky";
    fs::create_directories(moved.parent_path());
    fs::copy(fs::path(TREESHIFT_EXAMPLES) / s.name / "blinky", moved, fs::copy_options::recursive);
    return moved;
}

// The samples, moved: every recorded path now names the new place, every
// other byte is as it was (on Windows, with CR LF line ends); every backup
// is the original's bytes.
TEST_F(EndToEnd, SampleProjectsMoved) {
    for (const Sample& s : kSamples) {
        const fs::path moved = move_sample(root_, s);
        const std::string new_root = windows_form(moved) + "\\";
        const std::string new_script_root = replace_all(new_root, "\\", "/");
        // Windows keeps a value's backslashes; elsewhere only "/" names a path.
        const std::string new_settings_root =
            kWindowsBuild && s.old_settings_root[0] != '/' ? new_root : new_script_root;

        const fs::path bsp = moved / "sw" / "blinky_bsp";
        const auto bsp_before = snapshot(bsp);
        ProcessResult r = run_in(bsp);
        EXPECT_EQ(r.status, 0) << s.name;
        EXPECT_EQ(r.output, printed(kBanner + "Update settings.bsp\r\nUpdate create-this-bsp\r\n" + kNoAppScript));
        const auto bsp_after = snapshot(bsp);
        EXPECT_EQ(bsp_after.size(), 4u);
        for (const char* file : {"settings.bsp", "create-this-bsp"}) {
            const std::string& old_text = bsp_before.at(file);
            EXPECT_EQ(bsp_after.at(std::string(file) + ".bakup"), old_text) << file << ": the original, on every platform";
            // settings.bsp: the directory and the last separator before the
            // value's last component are the tool's, the rest the file's.
            const auto settings_value = [&](const std::string& root, const char* dir) {
                return root + dir + root.back();
            };
            std::string expected = replace_all(old_text, s.old_script_root, new_script_root);
            if (std::string(file) == "settings.bsp") {
                expected = old_text;
                for (const char* dir : {"sw", "hw"}) {
                    expected = replace_all(expected, settings_value(s.old_settings_root, dir),
                                           settings_value(new_settings_root, dir));
                }
            }
            EXPECT_EQ(bsp_after.at(file), native_copy(expected)) << s.name << " " << file;
        }

        const fs::path app = moved / "sw" / "blinky_app";
        const auto app_before = snapshot(app);
        r = run_in(app);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, printed(kBanner + kNoSettings + kNoBspScript +
                                    "Update create-this-app\r\nUpdate application Makefile\r\n"));
        const auto app_after = snapshot(app);
        for (const char* file : {"create-this-app", "Makefile"}) {
            const std::string& old_text = app_before.at(file);
            EXPECT_EQ(app_after.at(std::string(file) + ".bakup"), old_text);
            EXPECT_EQ(app_after.at(file), native_copy(replace_all(old_text, s.old_script_root, new_script_root)))
                << s.name << " " << file;
        }
    }
}

// The line end of every message, in one place for the -r tests below.
std::string line(const std::string& text) { return text + kPrintedLineEnd; }

// The whole moved project in one command, from its top: each directory as
// a run there alone leaves it, with one summary.
TEST_F(EndToEnd, WholeMovedProjectInOneCommand) {
    const std::string sep = kWindowsBuild ? "\\" : "/";
    for (const Sample& s : kSamples) {
        const fs::path moved = move_sample(root_ / "r", s);
        const fs::path twin = move_sample(root_ / "t", s);
        const ProcessResult r = run_in(moved, {"-r"});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output, printed(kBanner) + line("") + line("In \"sw" + sep + "blinky_app\":") + printed(kNoSettings + kNoBspScript) +
                                line("Update create-this-app") + line("Update application Makefile") + line("") +
                                line("In \"sw" + sep + "blinky_bsp\":") + line("Update settings.bsp") +
                                line("Update create-this-bsp") + printed(kNoAppScript) + line("") +
                                line("Info: directories: 2; changed: 2; unchanged: 0; with errors: 0"));
        for (const char* dir : {"blinky_app", "blinky_bsp"}) {
            run_in(twin / "sw" / dir);
            const auto alone = snapshot(twin / "sw" / dir);
            const auto walked = snapshot(moved / "sw" / dir);
            ASSERT_EQ(walked.size(), alone.size()) << dir;
            for (const auto& [name, data] : alone) {
                // The two copies differ only in where they lie.
                std::string expected = data;
                for (const auto& [from, to] : {std::pair{windows_form(root_ / "t"), windows_form(root_ / "r")},
                                               std::pair{replace_all(windows_form(root_ / "t"), "\\", "/"),
                                                         replace_all(windows_form(root_ / "r"), "\\", "/")}}) {
                    expected = replace_all(expected, from, to);
                }
                EXPECT_EQ(walked.at(name), expected) << s.name << " " << dir << "/" << name;
            }
        }
        const ProcessResult again = run_in(moved, {"-r", "--dry-run"});
        EXPECT_EQ(again.status, 0) << again.output;
        EXPECT_NE(again.output.find(line("Info: directories: 2; changed: 0; unchanged: 2; with errors: 0")),
                  std::string::npos) << again.output;
    }
}

#if !TREESHIFT_TEST_WINDOWS
// On POSIX the moved project works afterwards: the scripts still parse and
// keep their "#!" line, each line keeps its own end, and the backups are
// the originals, byte for byte and mode for mode.
TEST_F(EndToEnd, MovedProjectStillWorksOnPosix) {
    const auto lines_of = [](const std::string& text) {
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t lf = text.find('\n', at);
            const std::size_t end = lf == std::string::npos ? text.size() : lf + 1;
            lines.push_back(text.substr(at, end - at));
            at = end;
        }
        return lines;
    };
    const auto ends_in_crlf = [](const std::string& line) {
        return line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0;
    };
    for (const Sample& s : kSamples) {
        const fs::path moved = move_sample(root_, s);
        const bool crlf_sample = std::string(s.name) == "generated-on-windows";
        for (const char* dir : {"blinky_bsp", "blinky_app"}) {
            const fs::path d = moved / "sw" / dir;
            const auto before = snapshot(d);
            std::map<std::string, fs::perms> modes;
            for (const auto& [name, data] : before) modes[name] = fs::status(d / name).permissions();
            ASSERT_EQ(run_in(d).status, 0) << s.name << " " << dir;
            for (const auto& [name, original] : before) {
                const std::string where = std::string(s.name) + " " + dir + "/" + name;
                const std::string now = read_file(d / name);
                EXPECT_EQ(read_file(d / (name + ".bakup")), original) << where;
                EXPECT_EQ(fs::status(d / (name + ".bakup")).permissions(), modes[name]) << where;
                const auto old_lines = lines_of(original), new_lines = lines_of(now);
                ASSERT_EQ(new_lines.size(), old_lines.size()) << where;
                for (std::size_t i = 0; i < old_lines.size(); ++i) {
                    EXPECT_EQ(ends_in_crlf(new_lines[i]), ends_in_crlf(old_lines[i])) << where << " line " << i + 1;
                }
                if (!crlf_sample) {
                    EXPECT_EQ(now.find('\r'), std::string::npos) << where;
                }
                if (name.rfind("create-this-", 0) == 0) {
                    EXPECT_EQ(new_lines[0], old_lines[0]) << where;
                    // The LF sample's scripts parse; the CR LF sample's are
                    // for a Windows shell, and parse here exactly as before.
                    const auto parses = [&](const std::string& script) {
                        return run_process("/bin/bash", {"-n", script}, d.string()).status;
                    };
                    EXPECT_EQ(parses(name), crlf_sample ? parses(name + ".bakup") : 0) << where;
                }
            }
            if (before.count("settings.bsp")) {
                EXPECT_EQ(read_file(d / "settings.bsp").find('\\'), std::string::npos) << "no backslash paths";
            }
        }
    }
}

// A file of mixed line ends: each line keeps its own, rewritten ones too;
// an LF added to a last line that had none is a plain one.
TEST_F(EndToEnd, MixedLineEndsKeptLineByLineOnPosix) {
    const std::string original = "#!/bin/sh\nSOPC_DIR=C:/o/hw/\r\nA=1\r\nSOPC_FILE=C:/o/hw/s.sopcinfo\nB\rC\r\nSOPC_DIR=x";
    const fs::path dir = project_dir({{"create-this-bsp", original}});
    ASSERT_EQ(run_in(dir).status, 0);
    const std::string hw = windows_form(root_ / "proj") + "\\hw\\";
    const std::string fw = replace_all(hw, "\\", "/");
    EXPECT_EQ(read_file(dir / "create-this-bsp"),
              "#!/bin/sh\nSOPC_DIR=" + fw + "\r\nA=1\r\nSOPC_FILE=" + fw + "s.sopcinfo\nB\rC\r\nSOPC_DIR=" + fw + "\n");
    EXPECT_EQ(read_file(dir / "create-this-bsp.bakup"), original);
}
#endif

// Bytes of a file that would drive the terminal (retitle the window, move
// the cursor up and erase the "Error, " line above) reach it only as \xHH:
// in the missing-path and "would become" lines, and in a refused argument.
TEST_F(EndToEnd, ControlBytesReachTheTerminalOnlyEscaped) {
    constexpr bool kPosix = TREESHIFT_TEST_WINDOWS == 0;
    const std::string controls = "\x1b]0;title\x07\x1b[1A\x1b[2K\r\x7f\xc2\x9b";
    const fs::path dir = project_dir({{"create-this-app", "BSP_DIR=/x/sw/b" + controls + "\n"}});
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--dry-run"}, {}, {"--undo"}, {"-" + controls}}) {
        const ProcessResult r = run_in(dir, args);
        // A Windows console in its code page shows the 8-bit controls as
        // characters: they are escaped on POSIX alone.
        if (args.size() == 1 && args[0][1] == '\x1b') {
            EXPECT_NE(r.output.find(kPosix ? "\\x0D\\x7F\\xC2\\x9B" : "\\x0D\\x7F\xc2\x9b"), std::string::npos)
                << r.output;
        }
        std::string output = replace_all(r.output, "\r\n", "\n");
        const bool no_control =
            std::none_of(output.begin(), output.end(), [](char c) {
                const auto b = static_cast<unsigned char>(c);
                return (b < 0x20 && b != '\n' && b != '\t') || b == 0x7f;
            });
        EXPECT_TRUE(no_control) << r.output;
        if (kPosix) {
            EXPECT_EQ(output.find("\xc2\x9b"), std::string::npos) << "a C1 control in UTF-8";
        }
        if (args.size() == 1 && args[0] == "--undo") continue;  // quotes no line
        // A rewritten value ends at a lone CR; a quoted argument keeps all.
        EXPECT_NE(output.find("\\x1B]0;title\\x07\\x1B[1A\\x1B[2K"), std::string::npos) << r.output;
    }
}

// An argument the tool does not know starts nothing: the user asked for
// something else. No file is opened, no backup written, no lock taken.
TEST_F(EndToEnd, UnknownArgumentsTouchNothing) {
    const fs::path dir = project_dir({{"create-this-app", "BSP_DIR=C:/o/sw/b\n"}, {"Makefile", "all:\r\n"}});
    const auto before = snapshot(dir);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-v"}, {"--dry-run", "settings.bsp"}, {"-n"}, {"--undo", "--any-layout"}}) {
        const ProcessResult r = run_in(dir, args);
        EXPECT_EQ(r.status, 1) << args.back();
        EXPECT_EQ(r.output.rfind(printed(kBanner + "Error, "), 0), 0u) << r.output;
        EXPECT_EQ(r.output.find(kPrintedLineEnd, printed(kBanner).size()) + kPrintedLineEnd.size(), r.output.size())
            << "one line: " << r.output;
        EXPECT_EQ(snapshot(dir), before) << args.back();
    }
}

// A request for help or the version, wherever it stands among the
// arguments, prints and opens no file: not even for reading. Of several
// such requests the first decides.
TEST_F(EndToEnd, HelpAndVersionTouchNothing) {
    const std::string version = printed("treeshift v20140503\r\n");
    const struct {
        std::vector<std::string> args;
        bool help;  // else the version line alone
    } requests[] = {
        {{"--help"}, true},    {{"-h"}, true},          {{"/?"}, true},
        {{"x", "-h"}, true},   {{"--help", "--bogus"}, true},
        {{"--version"}, false}, {{"--undo", "--version", "-h"}, false},
        {{"-h", "--version"}, true},
    };
    for (const auto& request : requests) {
        const std::vector<std::string>& args = request.args;
        const fs::path dir = project_dir({{"settings.bsp", "<BspGeneratedLocation>C:\\o\\sw\\b</BspGeneratedLocation>\n"},
                                          {"create-this-bsp", "SOPC_DIR=C:/o/hw/\n"},
                                          {"create-this-bsp.bakup", "the first run's backup\n"}},
                                         "help" + std::to_string(&request - requests));
        const auto before = snapshot(dir);
        const auto accessed = fs::last_write_time(dir);
        const ProcessResult r = run_in(dir, args);
        EXPECT_EQ(r.status, 0) << args.back();
        if (request.help) {
            EXPECT_EQ(r.output.rfind(printed(kBanner + "Usage: treeshift "), 0), 0u) << args.back() << r.output;
            EXPECT_NE(r.output.find("--undo"), std::string::npos);
        } else {
            EXPECT_EQ(r.output, version) << args.back();
        }
        EXPECT_EQ(snapshot(dir), before) << args.back();
        EXPECT_EQ(fs::last_write_time(dir), accessed);
    }
}

// The help, banner included, fits a console of 24 lines of 80 columns,
// and every line of it ends with the platform's line end.
TEST_F(EndToEnd, HelpFitsAConsole) {
    const ProcessResult r = run_in(root_, {"--help"});
    ASSERT_EQ(r.status, 0);
    std::size_t lines = 0;
    for (std::size_t at = 0; at < r.output.size(); ++lines) {
        const std::size_t end = r.output.find(kPrintedLineEnd, at);
        ASSERT_NE(end, std::string::npos) << "a last line without its end: " << r.output.substr(at);
        const std::string line = r.output.substr(at, end - at);
        EXPECT_LT(line.size(), 80u) << line;
        EXPECT_EQ(line.find('\r'), std::string::npos) << line;
        at = end + kPrintedLineEnd.size();
    }
    EXPECT_LE(lines, 24u) << r.output;
}

// A file's modification and access times at the platform's resolution,
// asked of the system itself: nanoseconds on POSIX, 100 ns under Windows.
// Under Wine the access time is left out: Wine reads a few bytes of a file
// when the tool first asks for its attributes, which gives the original the
// time of the run as its access time before the tool has read a byte.
struct Times {
    long long modified = 0, accessed = 0;
    bool operator==(const Times& o) const {
        return modified == o.modified && (kWindowsBuild || accessed == o.accessed);
    }
};

std::ostream& operator<<(std::ostream& out, const Times& t) {
    return out << "modified " << t.modified << ", accessed " << t.accessed;
}

#if TREESHIFT_TEST_WINDOWS
// 3 May 2014 in 100 ns since 1601, with every digit of the fraction set.
const Times kLongAgo{130435344001234567LL, 130435344007654321LL};

HANDLE attributes_of(const fs::path& path) {
    return ::CreateFileW(path.wstring().c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
}

long long units(const FILETIME& t) {
    return static_cast<long long>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

FILETIME filetime(long long u) {
    const auto bits = static_cast<unsigned long long>(u);
    return FILETIME{static_cast<DWORD>(bits & 0xffffffffu), static_cast<DWORD>(bits >> 32)};
}

Times times_of(const fs::path& path) {
    const HANDLE h = attributes_of(path);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << path;
    FILETIME accessed{}, modified{};
    EXPECT_TRUE(::GetFileTime(h, nullptr, &accessed, &modified)) << path;
    ::CloseHandle(h);
    return {units(modified), units(accessed)};
}

void set_times(const fs::path& path, const Times& t) {
    const HANDLE h = attributes_of(path);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    const FILETIME accessed = filetime(t.accessed), modified = filetime(t.modified);
    EXPECT_TRUE(::SetFileTime(h, nullptr, &accessed, &modified)) << path;
    ::CloseHandle(h);
}
#else
// 3 May 2014 in nanoseconds since 1970, with every digit of the fraction set.
const Times kLongAgo{1399111200123456789LL, 1399111207987654321LL};

constexpr long long kBillion = 1000000000;

Times times_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
#ifdef __APPLE__
    const struct timespec &m = st.st_mtimespec, &a = st.st_atimespec;
#else
    const struct timespec &m = st.st_mtim, &a = st.st_atim;
#endif
    return {m.tv_sec * kBillion + m.tv_nsec, a.tv_sec * kBillion + a.tv_nsec};
}

void set_times(const fs::path& path, const Times& t) {
    const struct timespec both[2] = {{static_cast<time_t>(t.accessed / kBillion), static_cast<long>(t.accessed % kBillion)},
                                     {static_cast<time_t>(t.modified / kBillion), static_cast<long>(t.modified % kBillion)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), both, 0), 0) << path;
}
#endif

// A backup keeps its original's modification and access times, to the
// platform's resolution, so that it sorts and compares by time as the
// original did; the rebuilt file has the time of the run. --undo gives the
// file back with the backup's times: as it was before the run.
TEST_F(EndToEnd, BackupKeepsTheOriginalsTimes) {
    const fs::path dir = project_dir({{"create-this-bsp", "SOPC_DIR=C:/o/hw/\nSOPC_FILE=C:/o/hw/s.sopcinfo\n"},
                                      {"settings.bsp", "<BspGeneratedLocation>C:\\o\\sw\\bsp</BspGeneratedLocation>\n"}});
    for (const char* name : {"create-this-bsp", "settings.bsp"}) set_times(dir / name, kLongAgo);
    const Times original = times_of(dir / "create-this-bsp");
    ASSERT_EQ(original, kLongAgo) << "the disk keeps times to the platform's resolution";

    ProcessResult r = run_in(dir);
    ASSERT_EQ(r.status, 0) << r.output;
    for (const char* name : {"create-this-bsp", "settings.bsp"}) {
        EXPECT_EQ(times_of(dir / (std::string(name) + ".bakup")), kLongAgo) << name;
        EXPECT_GT(times_of(dir / name).modified, kLongAgo.modified) << name << " is rebuilt now";
    }

    r = run_in(dir, {"--undo"});
    ASSERT_EQ(r.status, 0) << r.output;
    for (const char* name : {"create-this-bsp", "settings.bsp"}) {
        EXPECT_FALSE(fs::exists(dir / (std::string(name) + ".bakup"))) << name;
        EXPECT_EQ(times_of(dir / name), kLongAgo) << name << " after --undo";
    }
}

// A dry run reads every file and writes none: each keeps its times, the
// access time too (on POSIX, where the reads could move it).
TEST_F(EndToEnd, DryRunKeepsEveryTime) {
    const fs::path dir = project_dir({{"create-this-bsp", "SOPC_DIR=C:/o/hw/\nSOPC_FILE=C:/o/hw/s.sopcinfo\n"},
                                      {"settings.bsp", "<BspGeneratedLocation>C:\\o\\sw\\bsp</BspGeneratedLocation>\n"}});
    const std::vector<std::vector<std::string>> dry_runs = {
        {"--dry-run"}, {"--any-layout", "--dry-run"}, {"-r", "--any-layout", "--dry-run"}};
    for (const auto& args : dry_runs) {
        for (const char* name : {"create-this-bsp", "settings.bsp"}) set_times(dir / name, kLongAgo);
        const ProcessResult r = run_in(dir, args);
        ASSERT_EQ(r.status, 0) << r.output;
        for (const char* name : {"create-this-bsp", "settings.bsp"}) {
            EXPECT_EQ(times_of(dir / name), kLongAgo) << name << " after " << args.front();
        }
    }
}

// The second run changes nothing: the first run's backup, the only copy of
// the original, stays.
TEST_F(EndToEnd, SecondRunKeepsTheOriginalInTheBackup) {
    const std::string original = "SOPC_DIR=C:/o/hw/\nSOPC_FILE=C:/o/hw/s.sopcinfo";
    const fs::path dir = project_dir({{"create-this-bsp", original}});
    run_in(dir);
    const auto first = snapshot(dir);
    const ProcessResult r = run_in(dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find(printed("Info: \"create-this-bsp\" already points at this place; it and its "
                                    "backup were left as they are\r\n")),
              std::string::npos)
        << r.output;
    EXPECT_EQ(snapshot(dir), first);
    EXPECT_EQ(first.at("create-this-bsp.bakup"), original);
}

// Bytes a C runtime's text mode would change or stop at: CR LF (must not
// become CR CR LF), a lone CR, Ctrl-Z and NUL, on every platform's disk.
TEST_F(EndToEnd, LineEndsControlZAndNulSurvive) {
    using namespace std::string_literals;
    const std::string original = "#!/bin/sh\r\nA=1\x1a" "B\rC\nD\0E\r\nSOPC_DIR=x\r\nlast\r"s;
    const fs::path dir = project_dir({{"create-this-bsp", original}});
    const ProcessResult r = run_in(dir);
    EXPECT_EQ(r.status, 0);
    const std::string hw = replace_all(windows_form(root_ / "proj"), "\\", "/") + "/hw/";
    EXPECT_EQ(read_file(dir / "create-this-bsp.bakup"), original);
    EXPECT_EQ(read_file(dir / "create-this-bsp"),
              native_copy("#!/bin/sh\r\nA=1\x1a" "B\rC\nD\0E\r\nSOPC_DIR="s + hw + "\r\nlast\r"));
}

// The directory limit on the real current directory: 259 bytes in Windows
// form are taken, 260 are not, and then nothing is touched.
// Where no process starts in so long a directory, the longest one that
// can be entered (258 bytes) is run, and the query's limit is tested in
// process.
TEST_F(EndToEnd, DirectoryLengthLimit) {
    const std::vector<std::size_t> lengths = can_start_processes_in_long_directories()
                                                 ? std::vector<std::size_t>{259, 260}
                                                 : std::vector<std::size_t>{258};
    for (const std::size_t length : lengths) {
        const fs::path sw = root_ / ("len" + std::to_string(length)) / "sw";
        const std::size_t used = windows_form(sw).size() + 1;
        ASSERT_LT(used + 20, length) << "temporary directory too deep for this test";
        const fs::path dir = path_of_length(sw, length);
        ASSERT_EQ(windows_form(dir).size(), length);
        fs::create_directories(dir);
        fs::create_directories(sw.parent_path() / "hw");
        write_file(dir / "create-this-bsp", "SOPC_DIR=C:/o/hw/\n");
        const ProcessResult r = run_in(dir);
        if (length <= 259) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.output, printed(kBanner + kNoSettings + "Update create-this-bsp\r\n" + kNoAppScript));
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.output, printed(kBanner + "Error, directory buffer to small!\r\n"));
            EXPECT_EQ(snapshot(dir).size(), 1u);
        }
    }
}

// A directory another run holds, through the platform's own lock (taken
// here by this process, for as long as `disk` lives): the run touches
// nothing.
TEST_F(EndToEnd, DirectoryHeldByAnotherRunTouchesNothing) {
    const fs::path dir = project_dir({{"create-this-bsp", "SOPC_DIR=C:/o/hw/\n"},
                                      {"create-this-bsp.bakup", "the last run's backup\n"}});
    const fs::path here = fs::current_path();
    fs::current_path(dir);
    treeshift::Disk disk;
    const treeshift::IoErr held = disk.open_directory(true);
    fs::current_path(here);
    ASSERT_EQ(held, treeshift::IoErr::none);
    const auto before = snapshot(dir);
    const ProcessResult r = run_in(dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output, printed(kBanner + "Error, another run of treeshift is working in this directory; "
                                          "no file was touched\r\n"));
    EXPECT_EQ(snapshot(dir), before);
}

TEST_F(EndToEnd, WrongProjectStructureTouchesNothing) {
    const fs::path dir = root_ / "proj" / "software" / "app";
    fs::create_directories(dir);
    write_file(dir / "create-this-app", "BSP_DIR=C:/o/sw/b\n");
    write_file(dir / "Makefile", "all:\n");
    const auto before = snapshot(dir);
    const ProcessResult r = run_in(dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, printed(kBanner + "Error, wrong project structure!\r\nInfo: for a project laid out otherwise, "
                                          "run \"treeshift --any-layout\" here\r\n"));
    EXPECT_EQ(snapshot(dir), before);
}

// What a dry run must leave as it found it, beyond the bytes: each entry's
// mode and modification time, and the directory's own.
std::map<std::string, std::pair<fs::perms, fs::file_time_type>> entry_facts(const fs::path& dir) {
    std::map<std::string, std::pair<fs::perms, fs::file_time_type>> facts;
    facts["."] = {fs::status(dir).permissions(), fs::last_write_time(dir)};
    for (const auto& entry : fs::directory_iterator(dir)) {
        facts[entry.path().filename().string()] = {entry.status().permissions(), fs::last_write_time(entry.path())};
    }
    return facts;
}

// What --dry-run shows is what the run then does: in the moved sample, the
// "would become" lines of its two directories are exactly the lines the
// run changes, seven in all, with no argument and with --any-layout. Until
// the run, every file's bytes, mode and modification time and the
// directory's names are as they were.
TEST_F(EndToEnd, DryRunShowsTheLinesTheRunThenChanges) {
    const Sample& linux_sample = kSamples[1];
    for (const std::vector<std::string>& mode : {std::vector<std::string>{}, {"--any-layout"}}) {
        const std::string mode_name = mode.empty() ? "no argument" : mode[0];
        const fs::path moved = move_sample(root_ / (mode.empty() ? "plain" : "any"), linux_sample);
        std::set<std::string> shown, changed;  // "DIR/FILE line N: TEXT"
        for (const char* dir : {"blinky_bsp", "blinky_app"}) {
            const fs::path d = moved / "sw" / dir;
            const auto before = snapshot(d);
            const auto facts = entry_facts(d);
            std::vector<std::string> args = mode;
            args.push_back("--dry-run");
            const ProcessResult dry = run_in(d, args);
            EXPECT_EQ(dry.status, 0) << mode_name << " " << dir << dry.output;
            const std::string would = " would become: ";
            for (std::size_t at = 0; (at = dry.output.find(would, at)) != std::string::npos; at += would.size()) {
                const std::size_t start = dry.output.rfind("Info: \"", at) + 7;
                const std::size_t file_end = dry.output.find('"', start);
                const std::size_t end = dry.output.find(kPrintedLineEnd, at);
                shown.insert(std::string(dir) + "/" + dry.output.substr(start, file_end - start) +
                             dry.output.substr(file_end + 1, at - file_end - 1) + ": " +
                             dry.output.substr(at + would.size(), end - at - would.size()));
            }
            EXPECT_EQ(snapshot(d), before) << mode_name << " " << dir;
            EXPECT_EQ(entry_facts(d), facts) << mode_name << " " << dir;

            ASSERT_EQ(run_in(d, mode).status, 0) << mode_name << " " << dir;
            const auto after = snapshot(d);
            for (const auto& [name, original] : before) {
                const auto old_lines = lines_without_ends(original);
                const auto new_lines = lines_without_ends(after.at(name));
                ASSERT_EQ(new_lines.size(), old_lines.size()) << name;
                for (std::size_t i = 0; i < old_lines.size(); ++i) {
                    if (new_lines[i] != old_lines[i]) {
                        changed.insert(std::string(dir) + "/" + name + " line " + std::to_string(i + 1) + ": " + new_lines[i]);
                    }
                }
            }
        }
        EXPECT_EQ(shown, changed) << mode_name;
        EXPECT_EQ(changed.size(), 7u) << mode_name;
    }
}

// A run that did not finish left settings.bsp.bakup.new: the dry run names
// it right after the banner, shows what a run would change starting from
// its bytes, not the half-rebuilt file's, and touches nothing, the leftover
// included.
TEST_F(EndToEnd, DryRunAfterAnInterruptedRun) {
    const fs::path d = move_sample(root_, kSamples[1]) / "sw" / "blinky_bsp";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--dry-run"}, {"--any-layout", "--dry-run"}}) {
        const ProcessResult clean = run_in(d, args);
        ASSERT_EQ(clean.status, 0);
        const std::string original = read_file(d / "settings.bsp");
        write_file(d / "settings.bsp.bakup.new", original);
        write_file(d / "settings.bsp", original.substr(0, original.size() / 3));
        const auto before = snapshot(d);
        const auto facts = entry_facts(d);
        const ProcessResult r = run_in(d, args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, printed(kBanner +
                                    "Info: \"settings.bsp.bakup.new\" is left by a run that did not finish; a run "
                                    "would restore \"settings.bsp\" from it first\r\n") +
                                clean.output.substr(printed(kBanner).size()))
            << args[0];
        EXPECT_EQ(snapshot(d), before);
        EXPECT_EQ(entry_facts(d), facts);
        fs::remove(d / "settings.bsp.bakup.new");
        write_file(d / "settings.bsp", original);
    }
}

// The way out of a run in the wrong mode, for a design below hw/quartus:
// the run with no argument writes hw/, says the paths name nothing and
// points at --undo and --any-layout; --undo gives back the originals byte
// for byte and no backup is left; --any-layout then writes the paths of the
// project's own layout, each naming what it named before.
TEST_F(EndToEnd, WrongModeUndoneThenAnyLayout) {
    const fs::path proj = root_ / "proj";
    fs::create_directories(proj / "hw" / "quartus");
    write_file(proj / "hw" / "quartus" / "blinky.sopcinfo", "<design/>\n");
    const std::map<std::string, std::map<std::string, std::string>> originals = {
        {"bsp",
         {{"settings.bsp",
           "<?xml version=\"1.0\"?>\n<BspSettings>\n"
           "  <BspGeneratedLocation>C:\\old\\proj\\sw\\bsp</BspGeneratedLocation>\n"
           "  <SopcDesignFile>C:\\old\\proj\\hw\\quartus\\blinky.sopcinfo</SopcDesignFile>\n</BspSettings>\n"},
          {"create-this-bsp",
           "#!/bin/sh\nSOPC_DIR=C:/old/proj/hw/quartus/\nSOPC_FILE=C:/old/proj/hw/quartus/blinky.sopcinfo\nBSP_DIR=.\n"}}},
        {"app",
         {{"create-this-app", "#!/bin/sh\nBSP_DIR=C:/old/proj/sw/bsp\nQUARTUS_PROJECT_DIR=C:/old/proj/hw/quartus/\n"},
          {"Makefile", "BSP_ROOT_DIR := ../bsp/\nQUARTUS_PROJECT_DIR := C:/old/proj/hw/quartus/\nall:\n"}}},
    };
    for (const auto& [dir, files] : originals) project_dir(files, dir);
    const std::string pointer =
        printed("Info: some paths above name nothing; \"treeshift --undo\" puts the files back, then "
                "\"treeshift --any-layout\" moves each path by the project's own layout\r\n");

    const fs::path bsp = proj / "sw" / "bsp";
    ProcessResult r = run_in(bsp);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("names a path that does not exist"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.substr(r.output.size() - std::min(r.output.size(), pointer.size())), pointer) << r.output;
    EXPECT_EQ(run_in(proj / "sw" / "app").status, 0);
    EXPECT_EQ(read_file(bsp / "create-this-bsp").find("/hw/quartus/"), std::string::npos) << "the wrong mode writes hw/";

    for (const auto& [dir, files] : originals) {
        const fs::path d = proj / "sw" / dir;
        r = run_in(d, {"--undo"});
        EXPECT_EQ(r.status, 0) << dir << r.output;
        std::map<std::string, std::string> expected;
        for (const auto& [name, text] : files) {
            // The original bytes, LF line ends and all, on Windows too.
            expected[name] = text;
            EXPECT_NE(r.output.find(printed("Restore \"" + name + "\" from \"" + name + ".bakup\"\r\n")), std::string::npos)
                << r.output;
        }
        EXPECT_EQ(snapshot(d), expected) << dir;
    }

    const std::string scripts_root = replace_all(windows_form(root_), "\\", "/");
    const std::string settings_root = kWindowsBuild ? windows_form(root_) : scripts_root;
    const auto in_settings = [&](const std::string& rest) {
        return settings_root + replace_all("/" + rest, "/", kWindowsBuild ? "\\" : "/");
    };
    const std::map<std::string, std::string> moved = {
        {"settings.bsp",
         "<?xml version=\"1.0\"?>\n<BspSettings>\n  <BspGeneratedLocation>" + in_settings("proj/sw/bsp") +
             "</BspGeneratedLocation>\n  <SopcDesignFile>" + in_settings("proj/hw/quartus/blinky.sopcinfo") +
             "</SopcDesignFile>\n</BspSettings>\n"},
        {"create-this-bsp", "#!/bin/sh\nSOPC_DIR=" + scripts_root + "/proj/hw/quartus/\nSOPC_FILE=" + scripts_root +
                                "/proj/hw/quartus/blinky.sopcinfo\nBSP_DIR=.\n"},
        {"create-this-app", "#!/bin/sh\nBSP_DIR=" + scripts_root + "/proj/sw/bsp\nQUARTUS_PROJECT_DIR=" + scripts_root +
                                "/proj/hw/quartus/\n"},
        {"Makefile", "BSP_ROOT_DIR := ../bsp/\nQUARTUS_PROJECT_DIR := " + scripts_root + "/proj/hw/quartus/\nall:\n"},
    };
    const std::string new_root = kWindowsBuild ? windows_form(root_) : root_.string();
    for (const auto& [dir, files] : originals) {
        const fs::path d = proj / "sw" / dir;
        r = run_in(d, {"--any-layout"});
        EXPECT_EQ(r.status, 0) << dir << r.output;
        const std::string old_root = dir == "bsp" ? "C:\\old" : "C:/old";
        EXPECT_NE(r.output.find(printed("Info: moving \"" + old_root + "\" to \"" + new_root + "\"\r\n")), std::string::npos)
            << r.output;
        EXPECT_EQ(r.output.find("does not exist"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("still names the old place"), std::string::npos) << r.output;
        for (const auto& [name, text] : files) {
            EXPECT_EQ(read_file(d / name), native_copy(moved.at(name))) << name;
            EXPECT_EQ(read_file(d / (name + ".bakup")), text) << name;
        }
    }
}

}  // namespace

namespace {

using namespace treeshift::testing;
using PathCheck = ProjectTreeTest;

struct Layout {
    const char* note;
    std::vector<std::string> hw_files;     // below proj/, created before the runs
    std::string app_script;                // create-this-app's text
    std::vector<std::string> expected;     // "FILE line N VALUE" of every path note, in order
};

// Small moved trees: the notes name exactly the lines whose paths name
// nothing after the rebuild, with their line numbers, rewritten and kept
// lines alike.
TEST_F(PathCheck, NotesNameTheLinesWhosePathsNameNothing) {
    const std::string app_script = "BSP_DIR=C:/old/proj/sw/bsp\nQUARTUS_PROJECT_DIR=C:/old/proj/hw/\n";
    const std::vector<Layout> layouts = {
        {"hw holds the design file", {"hw/sys.sopcinfo"}, app_script, {}},
        {"the design file lies below hw/quartus", {"hw/quartus/sys.sopcinfo"}, app_script,
         {"settings.bsp line 3 {hw}sys.sopcinfo", "create-this-bsp line 3 {hw/}sys.sopcinfo"}},
        {"no hw directory", {}, app_script,
         {"settings.bsp line 3 {hw}sys.sopcinfo", "create-this-bsp line 2 {hw/}",
          "create-this-bsp line 3 {hw/}sys.sopcinfo", "create-this-app line 2 {hw/}",
          "Makefile line 1 {hw/}"}},
        {"a stale QUARTUS_PROJECT_DIR is kept, and named", {"hw/sys.sopcinfo"},
         "BSP_DIR=C:/old/proj/sw/bsp\nQUARTUS_PROJECT_DIR=C:/old/elsewhere/ # set by hand\n",
         {"create-this-app line 2 C:/old/elsewhere/ # set by hand"}},
        {"a BSP_DIR made by the shell is not looked at", {"hw/sys.sopcinfo"},
         "#!/bin/sh\nBSP_DIR=\"${TOP}/bsp\"\n", {}},
    };
    int n = 0;
    for (const Layout& layout : layouts) {
        const fs::path proj = root_ / std::to_string(++n) / "proj";
        fs::create_directories(proj / "sw" / "bsp");
        fs::create_directories(proj / "sw" / "app");
        for (const std::string& file : layout.hw_files) {
            fs::create_directories((proj / file).parent_path());
            write_file(proj / file, "<design/>\n");
        }
        write_file(proj / "sw" / "bsp" / "settings.bsp",
                   "<?xml version=\"1.0\"?>\n"
                   "<BspGeneratedLocation>C:\\old\\proj\\sw\\bsp</BspGeneratedLocation>\n"
                   "<SopcDesignFile>C:\\old\\proj\\hw\\sys.sopcinfo</SopcDesignFile>\n");
        write_file(proj / "sw" / "bsp" / "create-this-bsp",
                   "#!/bin/sh\nSOPC_DIR=C:/old/proj/hw/\nSOPC_FILE=C:/old/proj/hw/sys.sopcinfo\n");
        write_file(proj / "sw" / "app" / "create-this-app", layout.app_script);
        write_file(proj / "sw" / "app" / "Makefile", "QUARTUS_PROJECT_DIR := C:/old/proj/hw/\n");

        std::string notes;
        for (const char* dir : {"bsp", "app"}) {
            const ProcessResult r = run_in(proj / "sw" / dir);
            EXPECT_EQ(r.status, 0) << layout.note;
            for (std::size_t at = 0; (at = r.output.find("Info: \"", at)) != std::string::npos;) {
                const std::size_t end = r.output.find(kPrintedLineEnd, at);
                notes += r.output.substr(at, end - at) + "\n";
                at = end;
            }
        }
        const std::string hw = windows_form(proj) + "\\hw";
        std::string expected;
        for (std::string line : layout.expected) {
            line = replace_all(line, "{hw}", (kWindowsBuild ? hw : replace_all(hw, "\\", "/")) +
                                                 (kWindowsBuild ? "\\" : "/"));
            line = replace_all(line, "{hw/}", replace_all(hw, "\\", "/") + "/");
            const std::size_t file_end = line.find(' ');
            const std::size_t value = line.find(' ', line.find("line ") + 5);
            expected += "Info: \"" + line.substr(0, file_end) + "\" " +
                        line.substr(file_end + 1, value - file_end - 1) +
                        " names a path that does not exist: " + line.substr(value + 1) + "\n";
        }
        // The kept BSP_DIR line of the last layout is named for its reason.
        if (layout.app_script.find("${TOP}") != std::string::npos) {
            expected = "Info: \"create-this-app\" line 2 left unchanged: its value holds no \"/sw/\" "
                       "(a relative value needs no repair)\n";
        }
        EXPECT_EQ(notes, expected) << layout.note;
    }
}

// A new place with a blank: the user is told once, right after the
// banner, and the run goes on.
TEST_F(PathCheck, PlaceWithABlankIsNamed) {
    const fs::path dir = root_ / "my projects" / "proj" / "sw" / "bsp";
    fs::create_directories(dir);
    write_file(dir / "create-this-bsp", "SOPC_DIR=C:/o/hw/\n");
    const ProcessResult r = run_in(dir);
    EXPECT_EQ(r.status, 0);
    const std::string parent = windows_form(dir.parent_path()) + "\\";
    const std::string shown = kWindowsBuild ? parent : replace_all(parent, "\\", "/");
    EXPECT_EQ(r.output.rfind(printed(kBanner + "Info: the new place \"" + shown + "\""), 0), 0u) << r.output;
    EXPECT_NE(r.output.find("cannot take"), std::string::npos);
    EXPECT_NE(r.output.find(printed("Update create-this-bsp\r\n")), std::string::npos);
}

}  // namespace

#if TREESHIFT_TEST_WINDOWS
#include <windows.h>

namespace {

using namespace treeshift::testing;
using WindowsConsole = ProjectTreeTest;

// The directory as it really is: a character the code page lacks stops the
// run before any file is opened; one it has goes into the scripts in the
// code page and into a UTF-8 settings.bsp in UTF-8.
TEST_F(WindowsConsole, DirectoryNamesBeyondAscii) {
    if (::GetACP() != 1252) GTEST_SKIP() << "the cases are written for code page 1252, not " << ::GetACP();
    const std::string settings =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<BspGeneratedLocation>C:\\o\\sw\\bsp</BspGeneratedLocation>\n";
    const std::string script = "SOPC_DIR=C:/o/hw/\n";
    const struct {
        const wchar_t* name;
        const char* ansi;  // the name in code page 1252, for a name it has
        const char* utf8;
    } cases[] = {
        {L"\u0141ukasz", nullptr, nullptr},
        {L"\u65e5\u672c", nullptr, nullptr},
        {L"M\u00fcller", "M\xfcller", "M\xc3\xbcller"},
    };
    for (const auto& c : cases) {
        const fs::path proj = root_ / c.name / "proj";
        const fs::path dir = proj / "sw" / "bsp";
        fs::create_directories(dir);
        fs::create_directories(proj / "hw");
        write_file(dir / "settings.bsp", settings);
        write_file(dir / "create-this-bsp", script);
        const auto before = snapshot(dir);
        const ProcessResult r = run_in(dir);
        if (c.ansi == nullptr) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.output.rfind(printed(kBanner + "Error, the current directory holds a character"), 0), 0u)
                << r.output;
            EXPECT_EQ(snapshot(dir), before);
            continue;
        }
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output, printed(kBanner + "Update settings.bsp\r\nUpdate create-this-bsp\r\n" + kNoAppScript))
            << "every path names a real directory, the UTF-8 one too";
        const std::string root = windows_form(root_);
        EXPECT_EQ(read_file(dir / "settings.bsp"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<BspGeneratedLocation>" + root + "\\" +
                      c.utf8 + "\\proj\\sw\\bsp</BspGeneratedLocation>\r\n");
        EXPECT_EQ(read_file(dir / "create-this-bsp"),
                  "SOPC_DIR=" + replace_all(root, "\\", "/") + "/" + c.ansi + "/proj/hw/\r\n");
    }
}

// -r on Windows: names are taken in any case of letters and in the order of
// their UTF-16 code units; a name the code page lacks, or a path of
// MAX_PATH or more, is an error for its directory, and the walk goes on.
TEST_F(WindowsConsole, RecursiveWalkOfWindowsNames) {
    if (::GetACP() != 1252) GTEST_SKIP() << "the cases are written for code page 1252, not " << ::GetACP();
    const fs::path sw = root_ / "top" / "sw";
    fs::create_directories(root_ / "top" / "hw");
    const std::wstring long_name(250, L'd');
    for (const std::wstring& name : {std::wstring(L"M\u00fcller"), long_name, std::wstring(L"\u65e5\u672c")}) {
        fs::create_directories(sw / name);
        write_file(sw / name / "create-this-bsp", "SOPC_DIR=C:/o/hw/\n");
    }
    fs::create_directories(sw / "upper");
    write_file(sw / "upper" / "SETTINGS.BSP", "<BspGeneratedLocation>C:\\o\\sw\\upper</BspGeneratedLocation>\n");
    const ProcessResult r = run_in(root_ / "top", {"-r"});
    EXPECT_EQ(r.status, 2) << r.output;
    const std::string long_rel = "sw\\" + std::string(250, 'd');
    EXPECT_EQ(r.output,
              kBanner + line("") + line("In \"sw\\M\xfcller\":") + kNoSettings + line("Update create-this-bsp") +
                  kNoAppScript + line("") +
                  line("Error, could not read directory \"" + long_rel +
                       "\" (its path is longer than 259 characters); nothing below it was changed") +
                  line("") + line("In \"sw\\upper\":") + line("Update settings.bsp") + kNoBspScript + kNoAppScript +
                  line("") +
                  line("Error, could not read directory \"sw\\??\" (its name has characters the code page has no "
                       "byte for); nothing below it was changed") +
                  line("") + line("Info: directories: 4; changed: 2; unchanged: 0; with errors: 2") +
                  line("Info: with errors: \"" + long_rel + "\", \"sw\\??\""));
    EXPECT_EQ(read_file(sw / L"\u65e5\u672c" / "create-this-bsp"), "SOPC_DIR=C:/o/hw/\n");
    EXPECT_EQ(read_file(sw / long_name / "create-this-bsp"), "SOPC_DIR=C:/o/hw/\n");
}

// -r on Windows enters no link to a directory: a symbolic link is a name
// surrogate, refused by its reparse tag, and what it points at is untouched.
TEST_F(WindowsConsole, RecursiveWalkEntersNoLink) {
    const fs::path top = root_ / "top", outside = root_ / "outside";
    fs::create_directories(top / "sw" / "bsp");
    fs::create_directories(outside);
    write_file(top / "sw" / "bsp" / "create-this-bsp", "SOPC_DIR=C:/o/hw/\n");
    write_file(outside / "create-this-bsp", "SOPC_DIR=C:/o/hw/\n");
    std::error_code ec;
    fs::create_directory_symlink(outside, top / "sw" / "linked", ec);
    if (ec) GTEST_SKIP() << "no directory links here: " << ec.message();
    const ProcessResult r = run_in(top, {"-r"});
    EXPECT_NE(r.output.find(line("Info: \"sw\\linked\" is a link; it was not entered")), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(line("Info: directories: 1; changed: 1; unchanged: 0; with errors: 0")), std::string::npos)
        << r.output;
    EXPECT_EQ(snapshot(outside), (std::map<std::string, std::string>{{"create-this-bsp", "SOPC_DIR=C:/o/hw/\n"}}));
}

// A file another program holds open, sharing reading and writing as an
// editor does, is found and updated.
TEST_F(WindowsConsole, FileHeldOpenByAnotherProgramIsUpdated) {
    const fs::path dir = project_dir({{"create-this-bsp", "SOPC_DIR=C:/o/hw/\n"}});
    fs::create_directories(root_ / "proj" / "hw");
    const HANDLE held = ::CreateFileW((dir / "create-this-bsp").wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const ProcessResult r = run_in(dir);
    ::CloseHandle(held);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, printed(kBanner + kNoSettings + "Update create-this-bsp\r\n" + kNoAppScript));
    EXPECT_EQ(read_file(dir / "create-this-bsp"),
              "SOPC_DIR=" + replace_all(windows_form(root_ / "proj"), "\\", "/") + "/hw/\r\n");
}

}  // namespace
#endif
