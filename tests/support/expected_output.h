// What the tool prints, as the tests expect it byte for byte.
//
// The texts below are the tool's messages as it words them, each line
// ending in CR LF, which is also what a run hands to an in-process console.
// What the built binary prints on standard output has the platform's line
// end instead; every test that compares that output compares with
// printed() or kPrintedLineEnd, so that the line end is written here alone.
#pragma once

#include <string>
#include <string_view>

namespace treeshift::testing {

// Whether the tests check the Windows build (run under Wine).
inline constexpr bool kWindowsBuild = TREESHIFT_TEST_WINDOWS != 0;

// The line end of each line the built tool prints: the Windows console's
// CR LF in the Windows build, LF on POSIX.
inline const std::string kPrintedLineEnd = kWindowsBuild ? "\r\n" : "\n";

// `messages`, as the tool words them, as the built tool prints them.
inline std::string printed(std::string_view messages) {
    std::string out;
    for (std::size_t at = 0; at < messages.size();) {
        const std::size_t end = messages.find("\r\n", at);
        out.append(messages.substr(at, end == std::string_view::npos ? end : end - at));
        if (end == std::string_view::npos) break;
        out.append(kPrintedLineEnd);
        at = end + 2;
    }
    return out;
}

inline const std::string kBanner =
    "\r\ntreeshift v20140503\r\nCopyright (c) 2014 the treeshift authors\r\n"
    "https://treeshift.example.org/\r\n\r\n";
inline const std::string kNoSettings = "Info: could not found \"settings.bsp\"\r\n";
inline const std::string kNoBspScript = "Info: could not found \"create-this-bsp\"\r\n";
inline const std::string kNoAppScript = "Info: could not found \"create-this-app\"\r\n";

}  // namespace treeshift::testing
