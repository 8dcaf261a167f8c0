// Checking a delivered master against the server's digest: how long hashing a 2 GiB file
// takes (SHA-256 and SHA-512, read a piece at a time), and how long the main loop goes
// unserved meanwhile, when the hashing runs on the worker the program uses. The file is
// written once and is in the page cache, as a file just downloaded is. Measured, never
// asserted.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "shell/gtk/downloads/file_hasher.hpp"

namespace {

using tarvo::shell::DigestAlgorithm;

constexpr std::size_t kFileBytes = std::size_t{2} << 30;

// A temporary 2 GiB file of varied bytes.
struct Master {
  Master() {
    char pattern[] = "/tmp/tarvo-digest-bench-XXXXXX";
    const int file = mkstemp(pattern);
    path = pattern;
    std::vector<unsigned char> piece(std::size_t{1} << 20);
    for (std::size_t i = 0; i < piece.size(); ++i)
      piece[i] = static_cast<unsigned char>(i * 31 % 251);
    for (std::size_t written = 0; written < kFileBytes; written += piece.size()) {
      piece[0] = static_cast<unsigned char>(written >> 20);
      if (write(file, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) break;
    }
    close(file);
  }
  ~Master() { std::remove(path.c_str()); }
  std::string path;
};

Master& master() {
  static Master file;
  return file;
}

long max_resident_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_HashFile(benchmark::State& state) {
  const auto algorithm = static_cast<DigestAlgorithm>(state.range(0));
  const std::string& path = master().path;  // written before the clock starts
  for (auto _ : state) {
    benchmark::DoNotOptimize(tarvo::shell::gtk::hash_file_now(path, algorithm));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
  state.counters["max_rss_MiB"] = static_cast<double>(max_resident_kib()) / 1024;
}
BENCHMARK(BM_HashFile)
    ->Arg(static_cast<int>(DigestAlgorithm::kSha256))
    ->Arg(static_cast<int>(DigestAlgorithm::kSha512))
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// The main loop ticks every 10 ms while the worker hashes: the longest gap between two
// ticks is how long the window would not answer.
void BM_MainLoopWhileHashing(benchmark::State& state) {
  double longest_gap_ms = 0;
  const std::string& path = master().path;
  for (auto _ : state) {
    struct Watch {
      GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
      gint64 last = g_get_monotonic_time();
      double longest_ms = 0;
    } watch;
    tarvo::shell::gtk::hash_file(path, DigestAlgorithm::kSha256,
                                 [&watch](auto) { g_main_loop_quit(watch.loop); });
    const guint ticker = g_timeout_add(
        10,
        [](gpointer data) -> gboolean {
          auto* w = static_cast<Watch*>(data);
          const gint64 now = g_get_monotonic_time();
          w->longest_ms = std::max(w->longest_ms, (now - w->last) / 1000.0);
          w->last = now;
          return G_SOURCE_CONTINUE;
        },
        &watch);
    g_main_loop_run(watch.loop);
    g_source_remove(ticker);
    g_main_loop_unref(watch.loop);
    longest_gap_ms = std::max(longest_gap_ms, watch.longest_ms);
  }
  state.counters["longest_tick_gap_ms"] = longest_gap_ms;
}
BENCHMARK(BM_MainLoopWhileHashing)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
