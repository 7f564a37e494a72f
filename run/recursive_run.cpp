#include "run/recursive_run.h"

#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "common/ascii.h"
#include "common/limits.h"
#include "run/messages.h"
#include "update/layout_rules.h"

namespace treeshift {

namespace {

// The four files' names, and the ones a run takes a directory by.
constexpr const char* kFiles[] = {"settings.bsp", "create-this-bsp", "create-this-app", "Makefile"};
constexpr const char* kBackup = ".bakup";
constexpr const char* kLeftover = ".bakup.new";

// Bytes of the Makefile read at a time while its keys are looked for: the
// look at a large one stays within this much memory.
constexpr std::size_t kScanBlock = 64 * 1024;

bool same_name(std::string_view a, std::string_view b, bool ignore_case) {
    return ignore_case ? ascii_equal_folded(a, b) : a == b;
}

// Whether `name` is FILE followed by `suffix` for one of the four files.
bool names_with_suffix(std::string_view name, const char* suffix, bool ignore_case) {
    const std::size_t n = std::strlen(suffix);
    if (name.size() <= n || !same_name(name.substr(name.size() - n), suffix, ignore_case)) return false;
    name.remove_suffix(n);
    for (const char* file : kFiles) {
        if (same_name(name, file, ignore_case)) return true;
    }
    return false;
}

// Whether one of the Makefile's lines sets BSP_ROOT_DIR or
// QUARTUS_PROJECT_DIR as --any-layout finds a key, so that the walk takes
// the directories --any-layout takes: a key that a recipe line or a comment
// only mentions takes none. Read in blocks; lines end at an LF or a CR, as
// an editor counts them (the empty line between a CR and its LF sets
// nothing). Only each line's first LINE_TEXT_MAX bytes are kept: the key
// starts the line. A file that cannot be read holds none.
bool holds_key(FileSystem& fs, const char* file) {
    FileSystem::Handle handle = -1;
    bool writable = false;
    if (fs.open_file(file, FileSystem::Links::refuse, handle, writable) != IoErr::none) return false;
    std::string block(kScanBlock, '\0');
    std::string line;
    std::uint64_t offset = 0;
    bool found = false;
    while (!found) {
        std::size_t got = 0;
        const bool end = fs.read_at(handle, offset, &block[0], kScanBlock, got) != IoErr::none || got == 0;
        offset += got;
        for (std::size_t i = 0; i < got && !found; ++i) {
            const char c = block[i];
            if (c == '\n' || c == '\r') {
                found = sets_a_makefile_key(line);
                line.clear();
            } else if (line.size() < LINE_TEXT_MAX) {
                line += c;
            }
        }
        if (end) {
            found = found || sets_a_makefile_key(line);
            break;
        }
    }
    fs.close(handle);  // only read
    return found;
}

// The files this run took, by device and inode: the directory that took
// each first, and its name there.
class TakenFiles final : public FileClaims {
public:
    explicit TakenFiles(char separator) : separator_(separator) {}
    void in_directory(const std::string& rel) { directories_.push_back(rel); }
    bool claim(const FileFacts& facts, const char* file, std::string& first) override {
        const std::size_t here = directories_.size() - 1;
        const auto [it, fresh] = taken_.try_emplace({facts.device, facts.inode}, here, file);
        if (fresh || (it->second.first == here && it->second.second == file)) return true;
        const std::string& dir = directories_[it->second.first];
        first = dir == "." ? it->second.second : dir + separator_ + it->second.second;
        return false;
    }

private:
    char separator_;
    std::vector<std::string> directories_;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::pair<std::size_t, std::string>> taken_;
};

class RecursiveRun final : public WalkVisitor {
public:
    RecursiveRun(FileSystem& fs, Console& out, DirectoryNames& names, const Conventions& conventions,
                 const RunOptions& options)
        : fs_(fs), out_(out), names_(names), conventions_(conventions), options_(options),
          taken_(separator()) {}

    char separator() const { return conventions_.slash_only_paths ? '/' : '\\'; }

    Take takes(const char* name) override {
        const bool blind = conventions_.names_ignore_case;
        if (options_.undo) {
            return names_with_suffix(name, kBackup, blind) || names_with_suffix(name, kLeftover, blind) ? Take::yes
                                                                                                      : Take::no;
        }
        if (names_with_suffix(name, kLeftover, blind)) return Take::yes;
        for (std::size_t i = 0; i < 3; ++i) {
            if (same_name(name, kFiles[i], blind)) return Take::yes;
        }
        if (options_.any_layout && same_name(name, kFiles[3], blind)) return Take::maybe;
        return Take::no;
    }

    void visit(const std::string& rel, bool certain) override {
        // Named as the run would open it: on Windows in any case of letters.
        if (!certain && !holds_key(fs_, kFiles[3])) return;
        print(directory_header(rel));
        taken_.in_directory(rel);
        const DirectoryRun r = run_directory(fs_, out_, names_.current(rel), conventions_, options_, &taken_);
        wrong_structure_ = wrong_structure_ || r.wrong_structure;
        paths_missing_ = paths_missing_ || r.paths_missing;
        worst_ = std::max(worst_, r.status);
        if (r.status != kExitDone) {
            with_errors_.push_back(rel);
        } else if (r.changed) {
            ++changed_;
        } else {
            ++unchanged_;
        }
    }

    void not_entered(const std::string& rel, NotEntered why) override {
        const char* const reasons[] = {kIsALink, kOnAnotherFileSystem, kOfAnotherUser};
        print(kBlankLine + not_a_directory_to_enter_message(rel, reasons[static_cast<int>(why)]));
        // Another user's directory is one the run leaves as it is.
        if (why == NotEntered::other_owner) ++unchanged_;
    }

    void unreadable(const std::string& rel, IoErr error) override {
        print(kBlankLine + unreadable_directory_message(rel, fs_.reason(error)));
        worst_ = kExitFileError;
        with_errors_.push_back(rel);
    }

    int end() {
        const std::size_t all = changed_ + unchanged_ + with_errors_.size();
        if (all == 0) {
            print(kBlankLine);
            print(kNoDirectoryHere);
        } else {
            print(kBlankLine + directories_summary(all, changed_, unchanged_, with_errors_.size()));
            if (!with_errors_.empty()) print(with_errors_message(with_errors_));
        }
        if (wrong_structure_) print(kTryAnyLayout);
        if (paths_missing_) print(kUndoThenAnyLayout);
        return unwritten_ && worst_ == kExitDone ? kExitFileError : worst_;
    }

    void print(const std::string& text) {
        if (!out_.write(text)) unwritten_ = true;
    }
    void unwritten() { unwritten_ = true; }

private:
    FileSystem& fs_;
    Console& out_;
    DirectoryNames& names_;
    const Conventions& conventions_;
    const RunOptions& options_;
    TakenFiles taken_;
    std::size_t changed_ = 0;
    std::size_t unchanged_ = 0;
    std::vector<std::string> with_errors_;
    bool wrong_structure_ = false;
    bool paths_missing_ = false;
    bool unwritten_ = false;
    int worst_ = kExitDone;
};

}  // namespace

int run_recursive(FileSystem& fs, Console& out, DirectoryNames& names, const Conventions& conventions,
                  const RunOptions& options, WalkRules::Owners owners) {
    RecursiveRun run(fs, out, names, conventions, options);
    if (!print_banner(out)) run.unwritten();
    WalkRules rules;
    rules.separator = run.separator();
    rules.owners = owners;
    walk(fs, run, rules);
    return run.end();
}

}  // namespace treeshift
