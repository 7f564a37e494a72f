#include "run/messages.h"

namespace treeshift {

const char* const kBanner[5] = {
    "\r\n",
    "treeshift v20140503\r\n",
    "Copyright (c) 2014 the treeshift authors\r\n",
    "https://treeshift.example.org/\r\n",
    "\r\n",
};

const char* const kDirectoryBufferTooSmall = "Error, directory buffer to small!\r\n";
const char* const kWrongProjectStructure = "Error, wrong project structure!\r\n";
const char* const kUnmappableDirectory =
    "Error, the current directory holds a character that the system's code page cannot "
    "write; move the project to a place named in that code page\r\n";

const char* const kPressAKey = "Press a key to close this window.\r\n";

namespace {

std::string quoted(const char* name) { return std::string("\"") + name + "\""; }

}  // namespace

std::string file_error_message(const StepResult& result, const char* file,
                               const char* backup) {
    std::string text = "Error, could not ";
    text += result.while_reading ? "read " : "write ";
    text += quoted(result.failed_file);
    text += " (";
    text += describe(result.error);
    text += "); ";
    switch (result.outcome) {
        case StepResult::Outcome::damaged:
            text += quoted(file) + " may be incomplete, its original is kept in " + quoted(backup);
            break;
        case StepResult::Outcome::restored:
            text += quoted(file) + " was restored from " + quoted(backup);
            break;
        default:
            text += quoted(file) + " left unchanged";
            break;
    }
    return text + "\r\n";
}

std::string lock_error_message(IoErr error) {
    if (error == IoErr::busy) {
        return std::string("Error, ") + describe(error) + "; no file was touched\r\n";
    }
    return std::string("Error, could not take the directory for this run (") + describe(error) +
           "); no file was touched\r\n";
}

std::string kept_line_message(const char* file, std::size_t line, const char* why) {
    return "Info: " + quoted(file) + " line " + std::to_string(line) +
           " left unchanged: " + why + "\r\n";
}

std::string missing_path_message(const char* file, std::size_t line, std::string_view value) {
    return "Info: " + quoted(file) + " line " + std::to_string(line) +
           " names a path that does not exist: " + std::string(value) + "\r\n";
}

std::string unsafe_place_message(std::string_view dir) {
    return "Info: the new place \"" + std::string(dir) +
           "\" holds a blank or a character that the generated scripts cannot take; "
           "they may fail there\r\n";
}

const char* const kUsage =
    "Usage: treeshift\r\n"
    "\r\n"
    "Run it with no arguments in a BSP or application directory of a project\r\n"
    "tree that was moved or copied (PROJECT/sw/NAME, beside PROJECT/hw). It\r\n"
    "points the paths recorded in settings.bsp, create-this-bsp, create-this-app\r\n"
    "and the Makefile at the new place, each after saving the file as\r\n"
    "FILE.bakup (settings.bsp.bakup, ...).\r\n"
    "\r\n"
    "Exit status: 0 the run reached its end; 1 the directory is not below a\r\n"
    "project's sw directory, nothing touched; 2 a file could not be read or\r\n"
    "written (see the \"Error, \" lines), or another run holds the directory.\r\n"
    "\r\n"
    "To undo a run, copy each FILE.bakup back over its FILE.\r\n";

}  // namespace treeshift
