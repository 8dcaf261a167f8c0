// What naming a download costs when the Downloads folder already holds the name and all
// 999 numbered alternatives, beside the 1,000 metadata queries that answer must make.
// Measured, never asserted.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "downloads/unique_path.hpp"

namespace {

// A temporary folder holding "mezcla.wav" and "mezcla (1).wav" ... "mezcla (999).wav".
struct CrowdedFolder {
  CrowdedFolder() {
    char pattern[] = "/tmp/tarvo-bench-XXXXXX";
    folder = mkdtemp(pattern);
    paths.push_back(folder + "/mezcla.wav");
    for (int n = 1; n <= tarvo::app::kMaxNumberedName; ++n) {
      paths.push_back(folder + "/mezcla (" + std::to_string(n) + ").wav");
    }
    for (const auto& path : paths) std::fclose(std::fopen(path.c_str(), "w"));
  }
  ~CrowdedFolder() {
    for (const auto& path : paths) std::remove(path.c_str());
    std::remove(folder.c_str());
  }
  std::string folder;
  std::vector<std::string> paths;
};

CrowdedFolder& crowded() {
  static CrowdedFolder folder;
  return folder;
}

void BM_UniquePathAllTaken(benchmark::State& state) {
  const std::string& folder = crowded().folder;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tarvo::app::unique_path(folder, "mezcla.wav"));
  }
}
BENCHMARK(BM_UniquePathAllTaken);

// The floor: the same 1,000 questions to the file system, names made in advance.
void BM_ThousandMetadataQueries(benchmark::State& state) {
  const auto& paths = crowded().paths;
  for (auto _ : state) {
    for (const auto& path : paths) {
      struct stat metadata {};
      benchmark::DoNotOptimize(::stat(path.c_str(), &metadata));
    }
  }
}
BENCHMARK(BM_ThousandMetadataQueries);

}  // namespace
