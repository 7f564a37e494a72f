// The real disk of this platform against the interface the file steps are
// written to: what each call answers for the cases the steps tell apart, in
// a fresh directory of each test's own, made the current directory.
#include "update/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#if TREESHIFT_TEST_WINDOWS
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "support/disk_files.h"
#include "update/file_steps.h"

namespace treeshift {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::remove_tree;
using testing::write_file;
using Handle = FileSystem::Handle;
using Links = FileSystem::Links;

constexpr bool kPosix = TREESHIFT_TEST_WINDOWS == 0;

class RealDisk : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        std::random_device seed;
        dir_ = fs::canonical(fs::temp_directory_path()) / ("treeshift-disk-" + std::to_string(seed()));
        fs::create_directories(dir_);
        fs::current_path(dir_);
        // Opened as a run opens it, for the directory's syncs; unlocked, so
        // that nothing holds it when it is removed.
        ASSERT_EQ(disk_.open_directory(false), IoErr::none);
        write_file("model", "m\n");
        model_ = open("model");
    }
    void TearDown() override {
        // Windows removes neither an open file's directory nor the current
        // directory.
        for (const Handle h : handles_) disk_.close(h);
        fs::current_path(previous_);
        remove_tree(dir_);
    }

    // A file the test made, opened for reading and writing.
    Handle open(const char* name) {
        Handle h = -1;
        bool writable = false;
        EXPECT_EQ(disk_.open_file(name, Links::follow, h, writable), IoErr::none) << name;
        EXPECT_TRUE(writable) << name;
        return keep(h);
    }

    Handle create(const char* name) {
        Handle h = -1;
        EXPECT_EQ(disk_.create_file(name, model_, runner_, h), IoErr::none) << name;
        return keep(h);
    }

    Handle keep(Handle h) {
        if (h != -1) handles_.push_back(h);
        return h;
    }

    void close(Handle h) {
        const auto kept = std::find(handles_.begin(), handles_.end(), h);
        if (kept == handles_.end()) return;  // never opened: a failure said so
        handles_.erase(kept);
        EXPECT_EQ(disk_.close(h), IoErr::none);
    }

    // Everything from `offset` to the end, read as the steps read it.
    std::string read_from(Handle h, std::uint64_t offset = 0) {
        std::string data;
        char buffer[4096];
        for (std::size_t got = 1; got != 0; offset += got) {
            if (disk_.read_at(h, offset, buffer, sizeof buffer, got) != IoErr::none) {
                ADD_FAILURE() << "read at " << offset;
                break;
            }
            data.append(buffer, got);
        }
        return data;
    }

    NameKind kind_of(const char* name) {
        NameKind kind = NameKind::other;
        EXPECT_EQ(disk_.look_up(name, kind), IoErr::none) << name;
        return kind;
    }

    std::uint64_t size_of(Handle h) {
        FileFacts facts;
        EXPECT_EQ(disk_.facts(h, facts), IoErr::none);
        return facts.size;
    }

    Disk disk_;
    fs::path previous_;
    fs::path dir_;
    std::vector<Handle> handles_;  // closed after the test, if it did not
    Handle model_ = -1;            // the file a created one takes after
    const Identity runner_ = disk_.runner();  // who the tests act as
};

// What the names of the tables below stand for, on every platform, and the
// links and pipe only POSIX makes here.
void make_names() {
    write_file("plain", "bytes\n");
    fs::create_directory("dir");
#if !TREESHIFT_TEST_WINDOWS
    fs::create_symlink("plain", "link");
    fs::create_symlink("nowhere", "dangling");
    fs::create_directory_symlink("dir", "dir-link");
    fs::create_symlink("loop", "loop");
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
#endif
}

TEST_F(RealDisk, OpenFileTakesOnlyARegularFile) {
    make_names();
    struct Case {
        const char* name;
        Links links;
        IoErr expected;
        bool posix_only;
        const char* note;
    };
    const Case cases[] = {
        {"plain", Links::refuse, IoErr::none, false, "a regular file, for reading and writing"},
        {"missing", Links::follow, IoErr::not_found, false, "the only answer that means absent"},
        {"dir", Links::follow, IoErr::is_directory, false, "told apart from a refusal"},
        {"link", Links::refuse, IoErr::is_link, true, "refused where others may plant links"},
        {"link", Links::follow, IoErr::none, true, "elsewhere the user's own link is taken"},
        {"dangling", Links::refuse, IoErr::is_link, true, "a planted link to a name yet to come"},
        {"dir-link", Links::refuse, IoErr::is_link, true, "a link, whatever it points at"},
        {"dir-link", Links::follow, IoErr::is_directory, true, "followed, it is a directory"},
        {"pipe", Links::follow, IoErr::not_regular, true, "and the open does not wait for a writer"},
        {"loop", Links::follow, IoErr::link_loop, true, "followed, it reaches no file"},
        {"loop", Links::refuse, IoErr::is_link, true, "refused, it is a link like any other"},
    };
    for (const Case& c : cases) {
        if (c.posix_only && !kPosix) continue;
        Handle h = -1;
        bool writable = false;
        const IoErr err = disk_.open_file(c.name, c.links, h, writable);
        EXPECT_EQ(err, c.expected) << c.name << ": " << c.note;
        if (err == IoErr::none) {
            EXPECT_TRUE(writable) << c.name;
            EXPECT_EQ(read_from(keep(h)), "bytes\n") << c.name;
            close(h);
        }
    }
}

TEST_F(RealDisk, FileThatCannotBeWrittenOpensForReading) {
    write_file("read-only", "kept\n");
    fs::permissions("read-only", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    if (std::ofstream("read-only", std::ios::app)) {
        fs::permissions("read-only", fs::perms::owner_write, fs::perm_options::add);
        GTEST_SKIP() << "this user writes read-only files (root, or Wine run by root)";
    }
    Handle h = -1;
    bool writable = true;
    ASSERT_EQ(disk_.open_file("read-only", Links::follow, h, writable), IoErr::none);
    keep(h);
    EXPECT_FALSE(writable);
    EXPECT_EQ(read_from(h), "kept\n");
    EXPECT_NE(disk_.write_at(h, 0, "x", 1), IoErr::none) << "the handle takes no writes";
    close(h);
    EXPECT_EQ(read_file("read-only"), "kept\n");
    fs::permissions("read-only", fs::perms::owner_write, fs::perm_options::add);
}

#if TREESHIFT_TEST_WINDOWS
// Another program holding the file, as an editor does: how much it shares
// decides what the run may do.
TEST_F(RealDisk, FileHeldByAnotherProgram) {
    struct Case {
        DWORD share;
        IoErr expected;
        bool writable;
        const char* note;
    };
    const Case cases[] = {
        {FILE_SHARE_READ | FILE_SHARE_WRITE, IoErr::none, true, "an editor that shares: updated"},
        {FILE_SHARE_READ, IoErr::none, false, "shared for reading only: read, not written"},
        {0, IoErr::denied, false, "shared with no one: refused, not taken for absent"},
    };
    write_file("held", "bytes\n");
    for (const Case& c : cases) {
        const HANDLE other = ::CreateFileA("held", GENERIC_READ, c.share, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE) << c.note;
        Handle h = -1;
        bool writable = !c.writable;
        const IoErr err = disk_.open_file("held", Links::follow, h, writable);
        EXPECT_EQ(err, c.expected) << c.note;
        if (err == IoErr::none) {
            EXPECT_EQ(writable, c.writable) << c.note;
            EXPECT_EQ(read_from(keep(h)), "bytes\n") << c.note;
            close(h);
        }
        EXPECT_EQ(kind_of("held"), NameKind::other) << c.note << ": still seen";
        ASSERT_TRUE(::CloseHandle(other));
    }
}
#endif

TEST_F(RealDisk, CreateFileNeverOverANameThatExists) {
    make_names();
    struct Case {
        const char* name;
        bool posix_only;
        const char* note;
    };
    const Case cases[] = {
        {"plain", false, "an old file is not emptied"},
        {"dir", false, "nor a directory taken"},
        {"link", true, "nor a link written through"},
        {"dangling", true, "nor a link's target made"},
    };
    for (const Case& c : cases) {
        if (c.posix_only && !kPosix) continue;
        Handle h = -1;
        EXPECT_EQ(disk_.create_file(c.name, model_, runner_, h), IoErr::name_taken) << c.name << ": " << c.note;
    }
    EXPECT_EQ(read_file("plain"), "bytes\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status("nowhere")));

    const Handle h = create("new");
    EXPECT_EQ(size_of(h), 0u);
    EXPECT_EQ(read_from(h), "");
    EXPECT_EQ(disk_.write_at(h, 0, "ok", 2), IoErr::none) << "open for writing";
    EXPECT_EQ(read_from(h), "ok") << "and for reading";
    close(h);
}

#if !TREESHIFT_TEST_WINDOWS
// A backup's permission bits are its file's, exactly, less the bits that
// would make a program run as someone else.
TEST_F(RealDisk, CreatedFileTakesTheBitsOfItsModel) {
    struct Case {
        mode_t model;
        mode_t expected;
        const char* note;
    };
    const Case cases[] = {
        {0644, 0644, "a plain file"},
        {0755, 0755, "a script stays runnable"},
        {0660, 0660, "not narrowed to the umask"},
        {0600, 0600, "a private file stays private"},
        {04755, 0755, "never setuid"},
        {02750, 0750, "never setgid"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(::fchmod(model_, c.model), 0);
        Handle h = -1;
        ASSERT_EQ(disk_.create_file("copy", model_, runner_, h), IoErr::none) << c.note;
        // Root gives them once the copy is whole; anyone else at once.
        ASSERT_EQ(disk_.hand_over(h, model_, runner_), IoErr::none) << c.note;
        close(keep(h));
        struct stat st;
        ASSERT_EQ(::stat("copy", &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected) << std::oct << c.model << ": " << c.note;
        EXPECT_EQ(st.st_uid, ::geteuid()) << c.note;
        ASSERT_EQ(disk_.remove("copy"), IoErr::none);
    }
}
#endif

TEST_F(RealDisk, BytesRoundTripAtOffsets) {
    const Handle h = create("data");
    ASSERT_EQ(disk_.write_at(h, 0, "hello, world", 12), IoErr::none);
    ASSERT_EQ(disk_.write_at(h, 7, "disk!", 5), IoErr::none);
    EXPECT_EQ(read_from(h), "hello, disk!");
    EXPECT_EQ(read_from(h, 7), "disk!");
    EXPECT_EQ(read_from(h, 12), "") << "at the end";
    EXPECT_EQ(read_from(h, 400), "") << "past the end";

    char piece[3];
    std::size_t got = 0;
    ASSERT_EQ(disk_.read_at(h, 1, piece, sizeof piece, got), IoErr::none);
    EXPECT_EQ(std::string(piece, got), "ell") << "no more than asked for";

    ASSERT_EQ(disk_.truncate(h, 5), IoErr::none);
    EXPECT_EQ(read_from(h), "hello");
    ASSERT_EQ(disk_.truncate(h, 8), IoErr::none);
    EXPECT_EQ(read_from(h), std::string("hello\0\0\0", 8)) << "extended with zeros";
    ASSERT_EQ(disk_.write_at(h, 10, "!", 1), IoErr::none);
    EXPECT_EQ(read_from(h), std::string("hello\0\0\0\0\0!", 11)) << "a write past the end";
    EXPECT_EQ(size_of(h), 11u);
    ASSERT_EQ(disk_.sync(h), IoErr::none);
    close(h);
    EXPECT_EQ(read_file("data"), std::string("hello\0\0\0\0\0!", 11)) << "on the disk as written";
}

// Offsets and sizes are 64-bit through every call: the high half is not
// dropped. The file is extended, never written out there, so it costs no
// space where the file system leaves holes, and no time where it does not.
TEST_F(RealDisk, OffsetsPastFourGibibytes) {
    constexpr std::uint64_t kFar = std::uint64_t{1} << 32;
    const Handle h = create("big");
    ASSERT_EQ(disk_.write_at(h, 0, "head", 4), IoErr::none);
    ASSERT_EQ(disk_.truncate(h, kFar + 8), IoErr::none);
    EXPECT_EQ(size_of(h), kFar + 8);
    char tail[16];
    std::size_t got = 0;
    ASSERT_EQ(disk_.read_at(h, kFar, tail, sizeof tail, got), IoErr::none);
    EXPECT_EQ(std::string(tail, got), std::string(8, '\0')) << "read at 4 GiB, not at 0";
    ASSERT_EQ(disk_.truncate(h, 4), IoErr::none);
    EXPECT_EQ(read_from(h), "head");
    close(h);
}

// The rebuild reads the backup through the handle that wrote it, after the
// backup's rename: the handle follows the file, also over a name that held
// another one.
TEST_F(RealDisk, RenameOverAnotherFileWhileOpen) {
    write_file("f.bakup", "the last run's backup\n");
    const Handle h = create("f.bakup.new");
    ASSERT_EQ(disk_.write_at(h, 0, "original\n", 9), IoErr::none);
    ASSERT_EQ(disk_.sync(h), IoErr::none);
    ASSERT_EQ(disk_.rename("f.bakup.new", "f.bakup"), IoErr::none);
    ASSERT_EQ(disk_.sync_directory(), IoErr::none);
    EXPECT_EQ(kind_of("f.bakup.new"), NameKind::none);
    EXPECT_EQ(read_from(h), "original\n") << "the handle follows the file to its new name";
    ASSERT_EQ(disk_.write_at(h, 9, "more\n", 5), IoErr::none);
    close(h);
    EXPECT_EQ(read_file("f.bakup"), "original\nmore\n");
}

TEST_F(RealDisk, RenameRefusals) {
    write_file("from", "f\n");
    fs::create_directory("dir");
    EXPECT_EQ(disk_.rename("missing", "to"), IoErr::not_found);
    EXPECT_EQ(disk_.rename("from", "dir"), IoErr::is_directory) << "no file replaces a directory";
    EXPECT_EQ(read_file("from"), "f\n");
    EXPECT_EQ(kind_of("dir"), NameKind::directory);
}

TEST_F(RealDisk, RemoveTakesTheName) {
    write_file("old", "o\n");
    write_file("open", "still open\n");
    fs::create_directory("dir");
    EXPECT_EQ(disk_.remove("old"), IoErr::none);
    EXPECT_EQ(kind_of("old"), NameKind::none);
    EXPECT_EQ(disk_.remove("old"), IoErr::not_found);
    EXPECT_NE(disk_.remove("dir"), IoErr::none) << "a directory is not a file's name";
    EXPECT_EQ(kind_of("dir"), NameKind::directory);

    // A leftover is removed while the run still has it open.
    const Handle h = open("open");
    EXPECT_EQ(disk_.remove("open"), IoErr::none);
    EXPECT_EQ(read_from(h), "still open\n");
    close(h);
    EXPECT_EQ(kind_of("open"), NameKind::none);
}

#if !TREESHIFT_TEST_WINDOWS
// A link planted at a backup name is replaced or removed, never written
// through: what it points at stays as it was.
TEST_F(RealDisk, RenameAndRemoveTakeALinkItself) {
    write_file("victim", "someone else's\n");
    write_file("backup.new", "original\n");
    fs::create_symlink("victim", "backup");
    fs::create_symlink("victim", "backup.tmp");
    ASSERT_EQ(disk_.rename("backup.new", "backup"), IoErr::none);
    ASSERT_EQ(disk_.remove("backup.tmp"), IoErr::none);
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status("backup")));
    EXPECT_EQ(read_file("backup"), "original\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status("backup.tmp")));
    EXPECT_EQ(read_file("victim"), "someone else's\n");
}
#endif

TEST_F(RealDisk, LookUpTellsWhatStandsAtAName) {
    make_names();
    struct Case {
        const char* name;
        NameKind expected;
        bool posix_only;
        const char* note;
    };
    const Case cases[] = {
        {"missing", NameKind::none, false, "nothing"},
        {"plain", NameKind::other, false, "a file"},
        {"dir", NameKind::directory, false, "a directory: a backup cannot replace it"},
        {"dir-link", NameKind::other, true, "a link to a directory is a link, not followed"},
        {"dangling", NameKind::other, true, "a link to nothing is still something"},
        {"pipe", NameKind::other, true, "looked at, not opened"},
    };
    for (const Case& c : cases) {
        if (c.posix_only && !kPosix) continue;
        EXPECT_EQ(kind_of(c.name), c.expected) << c.name << ": " << c.note;
    }
}

// The two-directory case: one file under two names, reached by two runs.
TEST_F(RealDisk, SecondLockOnAFileIsBusy) {
    write_file("f", "0123456789");
    fs::create_hard_link("f", "g");
    const Handle first = open("f");
    const Handle second = open("f");
    const Handle other_name = open("g");
    ASSERT_EQ(disk_.lock_file(first), IoErr::none);
    EXPECT_EQ(disk_.lock_file(second), IoErr::busy);
    EXPECT_EQ(disk_.lock_file(other_name), IoErr::busy) << "the lock is the file's, not its name's";

    // The lock keeps other runs out, not reads and writes: an editor or a
    // build may read the file meanwhile, through a handle of its own.
    EXPECT_EQ(read_from(second), "0123456789");
    EXPECT_EQ(disk_.write_at(second, 0, "ab", 2), IoErr::none);
    EXPECT_EQ(read_file("f"), "ab23456789");

    close(first);
    EXPECT_EQ(disk_.lock_file(second), IoErr::none) << "gone with the handle that held it";
    close(second);
    close(other_name);
}

TEST_F(RealDisk, FactsOfAnOpenFile) {
    write_file("f", "twelve bytes");
    write_file("other", "");
    const Handle h = open("f");
    const Handle other = open("other");
    FileFacts facts;
    ASSERT_EQ(disk_.facts(h, facts), IoErr::none);
    EXPECT_EQ(facts.size, 12u);
    EXPECT_EQ(facts.links, 1u);
    EXPECT_EQ(facts.owner, disk_.runner().user);
    FileFacts theirs;
    ASSERT_EQ(disk_.facts(other, theirs), IoErr::none);
    EXPECT_EQ(facts.owner, theirs.owner) << "two files of one user";

    fs::create_hard_link("f", "second-name");
    ASSERT_EQ(disk_.facts(h, facts), IoErr::none);
    EXPECT_EQ(facts.links, 2u) << "asked again, of the same handle";
    close(h);
    close(other);
}

TEST_F(RealDisk, CloneCopiesOrSaysItCannot) {
    write_file("from", "the file's bytes\n");
    const Handle from = open("from");
    const Handle to = create("to");
    const IoErr err = disk_.clone(from, to);
    if (!kPosix) {
        EXPECT_EQ(err, IoErr::unsupported) << "the backup has other line ends there";
    }
    if (err == IoErr::none) {
        EXPECT_EQ(read_from(to), "the file's bytes\n");
    } else {
        EXPECT_EQ(err, IoErr::unsupported) << "the caller copies then";
        EXPECT_EQ(size_of(to), 0u) << "left empty for the copy";
    }
    close(from);
    close(to);
}

// One run at a time in a directory, also within one process, until the
// object that took it is gone.
TEST_F(RealDisk, DirectoryIsTakenByOneRun) {
    Disk second;
    {
        Disk first;
        ASSERT_EQ(first.open_directory(true), IoErr::none);
        Identity acting = first.runner();
        DirectoryFacts facts;
        facts.shared = true;
        ASSERT_EQ(first.act_for_directory(acting, facts), IoErr::none);
        EXPECT_FALSE(facts.shared) << "made by this user, for this user";
        EXPECT_EQ(first.sync_directory(), IoErr::none);
        EXPECT_EQ(second.open_directory(true), IoErr::busy);
        Disk dry_run;
        EXPECT_EQ(dry_run.open_directory(false), IoErr::none) << "takes no lock, waits for none";
    }
    EXPECT_EQ(second.open_directory(true), IoErr::none);
}

#if !TREESHIFT_TEST_WINDOWS
// Who else may write to the directory, told from the directory itself.
TEST_F(RealDisk, SharedDirectory) {
    struct stat own;
    ASSERT_EQ(::stat(".", &own), 0);
    const bool root = ::geteuid() == 0;
    struct Case {
        mode_t mode;
        bool other_group;  // its group is not the runner's primary group
        bool other_owner;
        bool shared;
        const char* note;
    };
    const Case cases[] = {
        {0755, false, false, false, "the runner's own"},
        {0757, false, false, true, "anyone may write"},
        {0775, false, false, false, "the runner's primary group: a private user group"},
        {0775, true, false, true, "a group of others may write"},
        {0755, true, false, false, "another group that may not write"},
        {0755, false, true, true, "another user's"},
    };
    for (const Case& c : cases) {
        if ((c.other_owner || c.other_group) && !root) continue;  // only root gives a directory away
        ASSERT_EQ(::chmod(".", c.mode), 0);
        ASSERT_EQ(::chown(".", c.other_owner ? 65534 : ::geteuid(),
                          c.other_group ? ::getegid() + 1 : ::getegid()),
                  0);
        Disk disk;
        ASSERT_EQ(disk.open_directory(true), IoErr::none) << c.note;
        // Not root for another user's directory: this process must not
        // take that user's identity.
        Identity acting = c.other_owner ? Identity{true, 4242, 4242, {}} : disk.runner();
        DirectoryFacts facts;
        facts.shared = !c.shared;
        ASSERT_EQ(disk.act_for_directory(acting, facts), IoErr::none) << c.note;
        EXPECT_EQ(facts.shared, c.shared) << std::oct << c.mode << ": " << c.note;
    }
    ASSERT_EQ(::chown(".", own.st_uid, own.st_gid), 0);
    ASSERT_EQ(::chmod(".", own.st_mode & 07777), 0);
}
#endif

#if !TREESHIFT_TEST_WINDOWS
// Root where others can write follows no link of another user's on the way
// to a name: what such a link points at would tell what lies in a place
// only root may look into.
TEST_F(RealDisk, ExistsFollowsOnlyTheActingUsersLinksWhenAsked) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a link to another user";
    fs::create_directories("real/dir");
    write_file("real/dir/file", "");
    fs::create_directory_symlink("real", "own");
    fs::create_directory_symlink("real", "theirs");
    fs::create_symlink("../theirs/dir", "real/back");
    ASSERT_EQ(::lchown("theirs", 1234, 1234), 0);
    const struct {
        const char* path;
        bool trusting, distrusting;
        const char* note;
    } cases[] = {
        {"real/dir/file", true, true, "no link on the way"},
        {"own/dir/file", true, true, "the acting user's own link"},
        {"theirs/dir/file", true, false, "another user's link names nothing"},
        {"own/back/file", true, false, "another user's link reached through an own one"},
        {"own/../real/dir/file", true, true, "\"..\" after a link climbs from where it points"},
        {"real/missing", false, false, "nothing there"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(disk_.exists(c.path, false, runner_, false), c.trusting) << c.note;
        EXPECT_EQ(disk_.exists(c.path, false, runner_, true), c.distrusting) << c.note;
        const std::string absolute = (dir_ / c.path).string();
        EXPECT_EQ(disk_.exists(absolute.c_str(), false, runner_, true), c.distrusting) << c.note << " (absolute)";
    }
}
#endif

#if !TREESHIFT_TEST_WINDOWS
// A file with holes, in a directory only its user writes to: its backup
// keeps the holes, and is the file's bytes all the same.
TEST_F(RealDisk, BackupKeepsHoles) {
    constexpr std::uint64_t kHole = std::uint64_t{64} << 20;
    write_file("create-this-bsp", "SOPC_DIR=C:/old/hw/\n");
    {
        std::fstream f("create-this-bsp", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(kHole));
        f << "the end\n";
    }
    const std::string original = read_file("create-this-bsp");
    const ProjectDirs dirs{"/new/sw/", "/new/hw/"};
    StepRequest request;
    request.file = "create-this-bsp";
    request.rules = bsp_script_rules();
    request.dirs = &dirs;
    request.context.acting = Identity{true, 4242, 4242, {}};  // not root: holes are the owner's own
    ASSERT_EQ(update_file(disk_, request).outcome, StepResult::Outcome::done);
    EXPECT_TRUE(read_file("create-this-bsp.bakup") == original);
    struct stat st;
    ASSERT_EQ(::stat("create-this-bsp.bakup", &st), 0);
    EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, kHole / 2) << "the hole was written out";
}
#endif

TEST_F(RealDisk, ExistsTakesUtf8Names) {
    fs::create_directory("dir");
    write_file(fs::u8path("caf\xc3\xa9"), "");
    EXPECT_TRUE(disk_.exists("caf\xc3\xa9", true, runner_, false)) << "a name beyond ASCII";
    EXPECT_TRUE(disk_.exists("dir", false, runner_, false)) << "a directory counts";
    EXPECT_FALSE(disk_.exists("missing", false, runner_, false));
    EXPECT_FALSE(disk_.exists("missing", true, runner_, false));
}

}  // namespace
}  // namespace treeshift
