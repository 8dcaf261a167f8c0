// Parse throughput on the kinds of URL the program sees: the studio's pages, partner
// pages, app-local pages, links handed out, and an internationalised host.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "url/url.hpp"

namespace {

const std::vector<std::string> kTypicalUrls = {
    "https://app.tarvorecords.es/?app=desktop",
    "https://app.tarvorecords.es/dashboard/calendar",
    "https://app.tarvorecords.es/dashboard/payments?status=open&page=2#top",
    "https://checkout.stripe.com/c/pay/cs_live_a1B2c3D4e5F6g7H8#fidkdWxOYHwnPyd1blpxYHZxWjA0",
    "https://accounts.google.com/o/oauth2/v2/auth?client_id=123.apps.googleusercontent.com",
    "https://abcdefghijkl.supabase.co/storage/v1/object/sign/mixes/master%20final.wav?token=x",
    "tarvo://localhost/index.html",
    "http://localhost:1420/",
    "mailto:estudio@tarvorecords.es",
    "https://tarvorecords.es/mezcla-y-master-online",
    "https://münchen.example/straße",
    "about:blank",
};

void BM_ParseTypicalMix(benchmark::State& state) {
  std::size_t bytes = 0;
  for (const auto& url : kTypicalUrls) bytes += url.size();
  for (auto _ : state) {
    for (const auto& url : kTypicalUrls) benchmark::DoNotOptimize(tarvo::url::parse(url));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kTypicalUrls.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ParseTypicalMix);

void BM_ParseAndSerialise(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& url : kTypicalUrls) {
      const auto parsed = tarvo::url::parse(url);
      benchmark::DoNotOptimize(parsed ? parsed->href() : std::string());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kTypicalUrls.size()));
}
BENCHMARK(BM_ParseAndSerialise);

void BM_ParseRelativeToBase(benchmark::State& state) {
  const auto base = tarvo::url::parse("https://app.tarvorecords.es/dashboard/activity?x=1");
  for (auto _ : state) {
    benchmark::DoNotOptimize(tarvo::url::parse("../payments/invoice-42?download=1", &*base));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseRelativeToBase);

}  // namespace
