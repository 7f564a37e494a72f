#include "run/messages.h"

namespace treeshift {

const char* const kBanner[5] = {
    "\r\n",
    "treeshift v20140503\r\n",
    "Copyright (c) 2014 the treeshift authors\r\n",
    "https://treeshift.example.org/\r\n",
    "\r\n",
};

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

}  // namespace treeshift
