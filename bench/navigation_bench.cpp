// How long the navigation policy takes to classify a URL (it runs inside every navigation
// decision of the web view). Measured, never asserted.
#include <benchmark/benchmark.h>

#include <vector>

#include "app/navigation.hpp"

namespace {

void BM_IsInternal(benchmark::State& state) {
  std::vector<tarvo::url::Url> urls;
  for (const char* text :
       {"https://app.tarvorecords.es/dashboard/projects?id=42",
        "https://cdn.app.tarvorecords.es/assets/index-3f9a.js", "https://js.stripe.com/v3/",
        "https://abcd.supabase.co/auth/v1/token", "https://www.youtube.com/watch?v=dQw4w9WgXcQ",
        "tarvo://localhost/", "about:blank", "mailto:estudio@tarvorecords.es"}) {
    urls.push_back(*tarvo::url::parse(text));
  }
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tarvo::app::is_internal(urls[i], "app.tarvorecords.es"));
    i = (i + 1) % urls.size();
  }
}
BENCHMARK(BM_IsInternal);

}  // namespace
