#include "update/walk.h"

#include <algorithm>
#include <vector>

namespace treeshift {

namespace {

using Handle = FileSystem::Handle;

// A subdirectory as the listing named it.
struct Subdirectory {
    std::string name;
    EntryKind kind;
    IoErr problem;
    std::string order;  // sorted by, where not by the name
    const std::string& key() const { return order.empty() ? name : order; }
};

// One directory on the walk's path: its kept handle, and the
// subdirectories still to be walked.
struct Level {
    Handle dir;
    std::string rel;
    std::vector<Subdirectory> below;
    std::size_t next = 0;
};

// Hears the listing: whether the directory is one to run in, and its
// subdirectories. Names that begin with "." below the start are the state
// of version control and editors: never walked, nor even named.
class Listing final : public EntrySink {
public:
    explicit Listing(WalkVisitor& visitor) : visitor_(visitor) {}
    void entry(const char* name, EntryKind kind, IoErr problem, const std::string& order) override {
        const WalkVisitor::Take take = visitor_.takes(name);
        if (take == WalkVisitor::Take::yes) certain = true;
        if (take == WalkVisitor::Take::maybe) maybe = true;
        if (kind == EntryKind::other || name[0] == '.') return;
        below.push_back({name, kind, problem, order});
    }
    bool certain = false;
    bool maybe = false;
    std::vector<Subdirectory> below;

private:
    WalkVisitor& visitor_;
};

class Walk {
public:
    Walk(FileSystem& fs, WalkVisitor& visitor, const WalkRules& rules)
        : fs_(fs), visitor_(visitor), rules_(rules) {}

    void run() {
        Handle start = -1;
        WalkFacts facts;
        if (IoErr err = fs_.open_start(start, facts); err != IoErr::none) {
            visitor_.unreadable(".", err);
            return;
        }
        start_ = facts;
        take(start, ".");
        while (!path_.empty()) {
            Level& level = path_.back();
            if (level.next == level.below.size()) {
                fs_.close_directory(level.dir);  // only read: nothing to report
                path_.pop_back();
                continue;
            }
            const Subdirectory sub = std::move(level.below[level.next++]);
            const std::string rel = level.rel == "." ? sub.name : level.rel + rules_.separator + sub.name;
            step_into(level.dir, sub, rel);
        }
    }

private:
    void step_into(Handle parent, const Subdirectory& sub, const std::string& rel) {
        if (sub.kind == EntryKind::directory_link) return visitor_.not_entered(rel, NotEntered::link);
        if (sub.problem != IoErr::none) return visitor_.unreadable(rel, sub.problem);
        Handle dir = -1;
        WalkFacts facts;
        const IoErr err = fs_.open_below(parent, sub.name.c_str(), dir, facts);
        // Listed as a directory, a link when opened: swapped meanwhile.
        if (err == IoErr::is_link) return visitor_.not_entered(rel, NotEntered::link);
        // Gone since the listing: nothing to walk, nothing to say.
        if (err == IoErr::not_found) return;
        if (err != IoErr::none) return visitor_.unreadable(rel, err);
        NotEntered why;
        bool refused = false;
        if (facts.device != start_.device) {
            why = NotEntered::other_file_system;
            refused = true;
        } else if (rules_.owners == WalkRules::Owners::start_owner && facts.owner != start_.owner) {
            why = NotEntered::other_owner;
            refused = true;
        }
        if (refused) {
            fs_.close_directory(dir);
            return visitor_.not_entered(rel, why);
        }
        take(dir, rel);
    }

    // Lists the open directory, runs in it where it is one to, and puts it
    // on the path with its subdirectories; or closes it where it cannot be
    // read.
    void take(Handle dir, const std::string& rel) {
        Listing listing(visitor_);
        IoErr err = fs_.list(dir, listing);
        if (err == IoErr::none && (listing.certain || listing.maybe)) {
            err = fs_.enter(dir);
            if (err == IoErr::none) visitor_.visit(rel, listing.certain);
        }
        if (err != IoErr::none) {
            fs_.close_directory(dir);
            return visitor_.unreadable(rel, err);
        }
        std::sort(listing.below.begin(), listing.below.end(),
                  [](const Subdirectory& a, const Subdirectory& b) { return a.key() < b.key(); });
        path_.push_back({dir, rel, std::move(listing.below)});
    }

    FileSystem& fs_;
    WalkVisitor& visitor_;
    const WalkRules& rules_;
    WalkFacts start_;
    std::vector<Level> path_;
};

}  // namespace

void walk(FileSystem& fs, WalkVisitor& visitor, const WalkRules& rules) { Walk(fs, visitor, rules).run(); }

}  // namespace treeshift
