// What preparing the web cache folder costs at a start, with 20,000 files in 200 folders:
// the first start looks through all of it, a later one reads the mark that look left.
// Measured, never asserted; the files stay in the page cache (a warm start).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "shell/private_folder.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 100;

// A temporary cache laid out as the engine's: records spread over many small folders.
struct FullCache {
  FullCache() {
    std::string pattern = (fs::temp_directory_path() / "tarvo-bench-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    folder = root / "es.tarvorecords.studios";
    for (int f = 0; f < kFolders; ++f) {
      const fs::path records = folder / "WebKitCache/Version 16/Records" / std::to_string(f);
      fs::create_directories(records);
      for (int n = 0; n < kFilesPerFolder; ++n) {
        std::ofstream(records / ("registro-" + std::to_string(n))) << "cabeceras y cuerpo";
      }
    }
  }
  ~FullCache() { fs::remove_all(root); }
  fs::path root, folder;
};

FullCache& cache() {
  static FullCache made;
  return made;
}

void prepare(benchmark::State& state, const fs::path& folder) {
  const auto ready = tarvo::shell::prepare_private_folder(folder, {});
  if (!ready || !ready->set_aside.empty()) state.SkipWithError("the cache was not taken");
}

// The first start, or any start once the folder changed: the whole tree looked through.
void BM_PrepareLooksThroughTheCache(benchmark::State& state) {
  const fs::path& folder = cache().folder;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(folder / ".verificada");
    state.ResumeTiming();
    prepare(state, folder);
  }
}
BENCHMARK(BM_PrepareLooksThroughTheCache)->Unit(benchmark::kMillisecond);

// A later start: the mark is read, nothing else.
void BM_PrepareTrustsTheMark(benchmark::State& state) {
  const fs::path& folder = cache().folder;
  prepare(state, folder);
  for (auto _ : state) prepare(state, folder);
}
BENCHMARK(BM_PrepareTrustsTheMark)->Unit(benchmark::kMicrosecond);

}  // namespace
