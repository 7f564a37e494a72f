// Throughput of the tool's passes, in MB/s of input: the backup copy and the
// rewrite pass in memory, and a whole run in a BSP directory on disk.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "run/console.h"
#include "run/platform.h"
#include "common/project_dirs.h"
#include "run/run_sequence.h"
#include "support/directory_query.h"
#include "support/string_io.h"
#include "update/file_system.h"
#include "update/line_pass.h"
#include "update/rules.h"
#include "update/text_io.h"

namespace {

using namespace treeshift;
using namespace treeshift::testing;
namespace fs = std::filesystem;

// A settings file of about `size` bytes: the two claimed elements, then
// setting elements, one per line, LF line ends as a generator writes them.
std::string settings_file(std::size_t size) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BspSettings>\n"
        "  <BspGeneratedLocation>C:\\old\\proj\\sw\\my_bsp</BspGeneratedLocation>\n"
        "  <SopcDesignFile>C:\\old\\proj\\hw\\system.sopcinfo</SopcDesignFile>\n";
    for (int i = 0; text.size() < size; ++i) {
        text += "  <Setting><Name>hal.setting_" + std::to_string(i) + "</Name><Value>v</Value></Setting>\n";
    }
    return text + "</BspSettings>\n";
}

std::string script_file(std::size_t size) {
    std::string text = "#!/bin/bash\nSOPC_DIR=C:/old/proj/hw/\nSOPC_FILE=C:/old/proj/hw/system.sopcinfo\n";
    for (int i = 0; text.size() < size; ++i) text += "echo \"step " + std::to_string(i) + " of the script\"\n";
    return text;
}

const std::string& big_settings() {
    static const std::string text = settings_file(100u << 20);
    return text;
}

void BM_BackupCopy(benchmark::State& state) {
    const std::string& input = big_settings();
    for (auto _ : state) {
        StringSource source(input);
        StringSink sink;
        sink.data.reserve(input.size() * 105 / 100);
        benchmark::DoNotOptimize(copy_as_text(source, sink));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_BackupCopy)->Unit(benchmark::kMillisecond);

void BM_RewriteSettings(benchmark::State& state) {
    const std::string& input = big_settings();
    const ProjectDirs dirs{"D:\\new\\proj\\sw\\", "D:\\new\\proj\\hw\\"};
    for (auto _ : state) {
        StringSource source(input);
        StringSink sink;
        sink.data.reserve(input.size() * 105 / 100);
        NoteList notes;
        benchmark::DoNotOptimize(rewrite_lines(source, sink, DirectoryRules(settings_rules(), dirs), LineEnds::crlf, notes));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_RewriteSettings)->Unit(benchmark::kMillisecond);

class Silent final : public Console {
public:
    bool write(std::string_view) override { return true; }
};

// A whole run on the real disk, backups synced, in a BSP directory of the
// given settings and script sizes (in KiB).
void BM_WholeRunInBspDirectory(benchmark::State& state) {
    const std::string settings = settings_file(static_cast<std::size_t>(state.range(0)) << 10);
    const std::string script = script_file(static_cast<std::size_t>(state.range(1)) << 10);
    const fs::path dir = fs::temp_directory_path() / "treeshift-bench" / "proj" / "sw" / "bsp";
    fs::create_directories(dir);
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    const std::string cwd = [&] {
        std::string text = dir.string();
        for (char& c : text) c = c == '/' ? '\\' : c;
        return text;
    }();
    Silent console;
    for (auto _ : state) {
        state.PauseTiming();
        std::ofstream("settings.bsp", std::ios::binary) << settings;
        std::ofstream("create-this-bsp", std::ios::binary) << script;
        state.ResumeTiming();
        Disk disk;  // a run's own, as in the tool: its lock goes with it
        if (run(disk, console, query_for(cwd), native_conventions()) != kExitDone) {
            state.SkipWithError("run failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (settings.size() + script.size())));
    fs::current_path(previous);
    fs::remove_all(dir.parent_path().parent_path().parent_path());
}
BENCHMARK(BM_WholeRunInBspDirectory)
    ->Args({40, 10})              // a typical BSP directory, about 50 KB
    ->Args({128 << 10, 32 << 10}) // 128 MB and 32 MB
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
