// Parse throughput on the kinds of URL the program sees: the studio's pages, partner
// pages, app-local pages, links handed out, and an internationalised host.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "url/url.hpp"

namespace {

// Two benchmarks below walk the whole list in each iteration, so a new entry lengthens their time
// per iteration; the items per second stay the figure to compare. The two addresses with non-ASCII
// letters bring in the host and path conversions that the plain ones skip.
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
  // Summed before the timed loop, so the byte count costs the measurement nothing.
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
      // The serialised string is built only from a successful parse; a URL that failed would still
      // count as an item, with an empty string in its place.
      benchmark::DoNotOptimize(parsed ? parsed->href() : std::string());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kTypicalUrls.size()));
}
BENCHMARK(BM_ParseAndSerialise);

void BM_ParseRelativeToBase(benchmark::State& state) {
  // Parsed once outside the loop, so an iteration times only the resolving of the relative
  // reference: against /dashboard/activity it gives /payments/invoice-42?download=1. Taking the
  // address of the base relies on this parse having succeeded.
  const auto base = tarvo::url::parse("https://app.tarvorecords.es/dashboard/activity?x=1");
  for (auto _ : state) {
    benchmark::DoNotOptimize(tarvo::url::parse("../payments/invoice-42?download=1", &*base));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseRelativeToBase);

}  // namespace

// Parse time against input length: a non-ASCII host, a path and a query of n bytes. Each
// should grow in a straight line; a host of n bytes once took time growing with n squared.
static std::string url_with(const std::string& where, std::size_t bytes) {
  std::string filler;
  // Each round adds three bytes, a two-byte letter and a dot, so the host is many one-letter
  // labels that each need converting. Asking for 1024 bytes takes 342 rounds and gives 1026.
  if (where == "host") {
    while (filler.size() < bytes) filler += "\xc3\xa9.";
    return "https://" + filler + "/";
  }
  while (filler.size() < bytes) filler += "ab/";
  return where == "path" ? "https://app.tarvorecords.es/" + filler
                         : "https://app.tarvorecords.es/?" + filler;
}

static void BM_ParseLongHost(benchmark::State& state) {
  const std::string input = url_with("host", static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(tarvo::url::parse(input));
  // Counts the n bytes asked for, leaving out the fixed prefix and the filler's overshoot of at
  // most two bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
// Seven lengths, from 1 KiB to 4 MiB, each four times the last: linear parsing takes about four
// times as long at each step, quadratic about sixteen.
BENCHMARK(BM_ParseLongHost)->RangeMultiplier(4)->Range(1 << 10, 4 << 20)->Unit(benchmark::kMillisecond);

static void BM_ParseLongPath(benchmark::State& state) {
  const std::string input = url_with("path", static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(tarvo::url::parse(input));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ParseLongPath)->RangeMultiplier(4)->Range(1 << 10, 4 << 20)->Unit(benchmark::kMillisecond);

static void BM_ParseLongQuery(benchmark::State& state) {
  const std::string input = url_with("query", static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(tarvo::url::parse(input));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ParseLongQuery)->RangeMultiplier(4)->Range(1 << 10, 4 << 20)->Unit(benchmark::kMillisecond);
