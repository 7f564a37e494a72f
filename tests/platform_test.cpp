// The platform layer: the current-directory query on the real current
// directory (Windows form, and the 260-byte buffer's limit), when the window
// waits for a key, and, on Windows, the console events held off while a
// file is rebuilt; the line end standard output gives each message line.
#include "run/platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "common/limits.h"
#include "support/disk_files.h"
#if TREESHIFT_TEST_WINDOWS
#include "run/platform_windows.h"
#endif

namespace treeshift {
namespace {

namespace fs = std::filesystem;
using testing::path_of_length;
using testing::remove_tree;
using testing::windows_form;

// A message line's CR LF becomes the console's line end; a CR or an LF of
// its own (a file's lone CR shown in a dry run) is kept as it is.
TEST(ConsoleLineEnd, EachCrLfBecomesTheLineEnd) {
    const struct {
        const char* text;
        const char* lf;
    } cases[] = {
        {"Update settings.bsp\r\n", "Update settings.bsp\n"},
        {"\r\ntreeshift\r\n\r\n", "\ntreeshift\n\n"},
        {"line 3 would become: A\rB\r\n", "line 3 would become: A\rB\n"},
        {"ends in CR\r\r\n", "ends in CR\r\n"},
        {"an LF\n alone\r\n", "an LF\n alone\n"},
        {"no end", "no end"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(with_line_end(c.text, "\n"), c.lf) << c.text;
        EXPECT_EQ(with_line_end(c.text, "\r\n"), c.text) << c.text;
    }
}

class CurrentDirectoryQuery : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        std::random_device seed;
        root_ = fs::canonical(fs::temp_directory_path()) / ("treeshift-cwd-" + std::to_string(seed()));
        fs::create_directories(root_);
    }
    void TearDown() override {
        fs::current_path(previous_);
        remove_tree(root_);
    }

    fs::path previous_;
    fs::path root_;
};

TEST_F(CurrentDirectoryQuery, AnsweredLikeTheWindowsQuery) {
    for (const std::size_t length : {std::size_t{40}, std::size_t{259}, std::size_t{260}, std::size_t{300}}) {
        const fs::path dir = path_of_length(root_, std::max(length, windows_form(root_).size() + 2));
        fs::create_directories(dir);
        const std::string expected = windows_form(dir);
        std::error_code entered;
        fs::current_path(dir, entered);
        if (entered) GTEST_SKIP() << "this system cannot enter a directory of " << length << " bytes";
        treeshift::CurrentDirectory cwd;
        query_current_directory(cwd);
        const unsigned result = cwd.result;
        if (expected.size() < PATH_LIMIT) {
            EXPECT_EQ(result, expected.size());
            EXPECT_EQ(std::string(cwd.ansi), expected);
        } else {
            // The size it would need; a failure (0) says the same to the
            // tool, and is what Wine answers.
            EXPECT_TRUE(result == expected.size() + 1 || result == 0) << result;
        }
    }
}

// The window stays open for a key only when it was made for the run and the
// run is alone in its console.
TEST(KeepWindowOpen, OnlyWhenTheWindowWasMadeForTheRun) {
    const unsigned long self = 4242, other = 77;
    const struct {
        unsigned attached;
        unsigned long owner;
        bool waits;
        const char* note;
    } cases[] = {
        {1, self, true, "started from Explorer"},
        {0, 0, false, "no console: output to a pipe or a file"},
        {2, self, false, "the run's window, shared with a process it started"},
        {2, other, false, "started from a console window's shell"},
        {5, other, false, "a pipeline in a console window"},
        {1, other, false, "alone in a console whose window is a terminal's (Wine's)"},
        {1, 0, false, "alone in a console without a window of its own"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(window_closes_with_run(c.attached, c.owner, self), c.waits) << c.note;
    }
}

// Each console event, and whether Windows ends the process as soon as its
// handler returns, so that the handler must hold while a file is rebuilt.
constexpr struct {
    unsigned long event;
    bool holds;
    const char* note;
} kEvents[] = {
    {kCtrlC, false, "Ctrl-C"},
    {kCtrlBreak, false, "Ctrl-Break"},
    {kCloseWindow, true, "the window closed"},
    {kLogoff, true, "logoff"},
    {kShutdown, true, "shutdown"},
};

TEST(ConsoleEvents, ThoseThatEndTheProcessOnReturnAreHeld) {
    for (const auto& e : kEvents) EXPECT_EQ(ends_process_on_return(e.event), e.holds) << e.note;
}

#if TREESHIFT_TEST_WINDOWS

std::atomic<int> ends{0};
std::atomic<bool> handler_returned{false};
std::atomic<bool> returned_before_end{false};

void record_end(unsigned) {
    returned_before_end = handler_returned.load();
    ++ends;
}

// The handler, called in process as Windows would call it, with an end
// that is counted and returns.
class ConsoleHandler : public ::testing::Test {
protected:
    void SetUp() override { previous_ = set_end_process(record_end); }
    void TearDown() override { set_end_process(previous_); }

    EndProcess previous_ = nullptr;
};

TEST_F(ConsoleHandler, BetweenStepsEndTheRunAtOnce) {
    for (const auto& e : kEvents) {
        ends = 0;
        on_console_event(e.event);
        EXPECT_EQ(ends.load(), 1) << e.note;
        EXPECT_FALSE(console_event_state().pending) << e.note;
    }
}

// While a file is rebuilt nothing ends the run; it ends once, when the last
// wait ends. After the window's close, a logoff or a shutdown Windows ends
// the process as soon as the handler returns, so that handler holds until
// the run has ended; the others return at once.
TEST_F(ConsoleHandler, DuringAStepWaitForItsEnd) {
    for (const auto& e : kEvents) {
        ends = 0;
        handler_returned = false;
        std::thread handler;
        {
            InterruptsWait outer;
            {
                InterruptsWait step;
                handler = std::thread([&] {
                    on_console_event(e.event);
                    handler_returned = true;
                });
                // Until the handler has either returned or settled to hold.
                ConsoleEventState state;
                while (!((state = console_event_state()).pending &&
                         (handler_returned || state.holding > 0))) {
                    std::this_thread::yield();
                }
                EXPECT_EQ(handler_returned.load(), !e.holds) << e.note;
                EXPECT_EQ(state.holding, e.holds ? 1 : 0) << e.note;
            }
            EXPECT_EQ(ends.load(), 0) << e.note << ": ended while a wait still lives";
        }
        handler.join();
        EXPECT_EQ(ends.load(), 1) << e.note;
        EXPECT_EQ(returned_before_end.load(), !e.holds) << e.note;
        EXPECT_EQ(console_event_state().holding, 0) << e.note;
        EXPECT_FALSE(console_event_state().pending) << e.note;
    }
}

#endif  // TREESHIFT_TEST_WINDOWS

}  // namespace
}  // namespace treeshift
