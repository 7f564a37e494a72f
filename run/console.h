// Where the run's messages go: standard output, or a string in tests.
#pragma once

#include <string>
#include <string_view>

namespace treeshift {

class Console {
public:
    virtual ~Console() = default;
    // Passes the bytes on as they are; false when they could not be.
    virtual bool write(std::string_view text) = 0;
};

// `text` (messages, each line ending in CR LF as the Windows console has
// them) with each CR LF as `line_end`.
std::string with_line_end(std::string_view text, std::string_view line_end);

// Standard output, flushed after every message so that each one is out
// before the step it announces runs. Each line ends as the platform's
// terminals, pipes and logs expect (console_line_end()): a script that
// reads the messages on POSIX finds no CR at the end of every line.
class StandardOutput final : public Console {
public:
    bool write(std::string_view text) override;
};

}  // namespace treeshift
