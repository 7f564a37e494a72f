// A small project moved from /o/proj to ROOT/proj, as several tests build
// it: a BSP and an application directory below sw/, the design in hw/.
#pragma once

#include <map>
#include <set>
#include <string>

namespace treeshift {
namespace testing {

// The BSP's files, made at /o/proj/sw/bsp.
inline std::map<std::string, std::string> small_bsp() {
    return {{"settings.bsp",
             "<BspGeneratedLocation>/o/proj/sw/bsp</BspGeneratedLocation>\n"
             "<SopcDesignFile>/o/proj/hw/x.sopcinfo</SopcDesignFile>\n"},
            {"create-this-bsp", "SOPC_DIR=/o/proj/hw/\nSOPC_FILE=/o/proj/hw/x.sopcinfo\n"}};
}

// The application's files, made at /o/proj/sw/app.
inline std::map<std::string, std::string> small_app() {
    return {{"create-this-app", "BSP_DIR=/o/proj/sw/bsp\nQUARTUS_PROJECT_DIR=/o/proj/hw/\n"},
            {"Makefile", "BSP_ROOT_DIR := ../bsp/\nQUARTUS_PROJECT_DIR := ../../hw/\n"}};
}

// The project's tree standing at `root`, each directory also with a "/"
// at its end, and the Makefile's relative values from the application.
inline std::set<std::string> small_tree_at(const std::string& root) {
    std::set<std::string> names;
    for (const char* path : {"", "/proj", "/proj/hw", "/proj/hw/x.sopcinfo", "/proj/sw", "/proj/sw/bsp", "/proj/sw/app"}) {
        names.insert(root + path);
        names.insert(root + path + "/");
    }
    names.insert({"../bsp/", "../../hw/"});
    return names;
}

}  // namespace testing
}  // namespace treeshift
