// Strings as byte sources, sinks and console, for tests of the pure parts.
#pragma once

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "run/console.h"
#include "update/line_pass.h"
#include "update/text_io.h"

namespace treeshift::testing {

class StringSource final : public ByteSource {
public:
    explicit StringSource(std::string_view data,
                          std::size_t chunk = std::numeric_limits<std::size_t>::max())
        : data_(data), chunk_(chunk) {}
    IoErr read(char* buffer, std::size_t capacity, std::size_t& got) override {
        got = std::min({capacity, chunk_, data_.size() - pos_});
        std::memcpy(buffer, data_.data() + pos_, got);
        pos_ += got;
        return IoErr::none;
    }

private:
    std::string_view data_;
    std::size_t chunk_;
    std::size_t pos_ = 0;
};

class StringSink final : public ByteSink {
public:
    std::string data;
    IoErr write(const char* bytes, std::size_t size) override {
        data.append(bytes, size);
        return IoErr::none;
    }
};

class StringConsole final : public Console {
public:
    std::string text;
    bool write(std::string_view bytes) override {
        text.append(bytes);
        return true;
    }
};

// Collects the notes of a pass as "LINE: why" and "LINE path VALUE" lines.
class NoteList final : public NoteSink {
public:
    std::string text;
    std::string paths;
    void kept_line(std::size_t line, const char* why) override {
        text += std::to_string(line) + ": " + why + "\n";
    }
    void path_in_line(std::size_t line, std::string_view, std::string_view value) override {
        paths += std::to_string(line) + " path " + std::string(value) + "\n";
    }
};

}  // namespace treeshift::testing
