// Where the run's messages go: standard output, or a string in tests.
#pragma once

#include <string_view>

namespace treeshift {

class Console {
public:
    virtual ~Console() = default;
    // Passes the bytes on as they are; false when they could not be.
    virtual bool write(std::string_view text) = 0;
};

// Standard output, flushed after every message so that each one is out
// before the step it announces runs.
class StandardOutput final : public Console {
public:
    bool write(std::string_view text) override;
};

}  // namespace treeshift
