// What the tool prints, as the tests expect it byte for byte.
#pragma once

#include <string>

namespace treeshift::testing {

// Whether the tests check the Windows build (run under Wine).
inline constexpr bool kWindowsBuild = TREESHIFT_TEST_WINDOWS != 0;

inline const std::string kBanner =
    "\r\ntreeshift v20140503\r\nCopyright (c) 2014 the treeshift authors\r\n"
    "https://treeshift.example.org/\r\n\r\n";
inline const std::string kNoSettings = "Info: could not found \"settings.bsp\"\r\n";
inline const std::string kNoBspScript = "Info: could not found \"create-this-bsp\"\r\n";
inline const std::string kNoAppScript = "Info: could not found \"create-this-app\"\r\n";

}  // namespace treeshift::testing
