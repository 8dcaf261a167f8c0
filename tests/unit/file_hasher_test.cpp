#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

#include "shell/gtk/downloads/file_hasher.hpp"

namespace tarvo::shell::gtk {
namespace {

// Stands for what a hash's callback keeps alive in the program (the download, its web
// view's objects): those may only be released on the main thread.
struct MainThreadOnly {
  MainThreadOnly(std::atomic<int>* elsewhere, std::atomic<int>* all)
      : released_elsewhere(elsewhere), released(all) {}
  MainThreadOnly(const MainThreadOnly&) = delete;
  MainThreadOnly& operator=(const MainThreadOnly&) = delete;
  std::thread::id main = std::this_thread::get_id();
  std::atomic<int>* released_elsewhere;
  std::atomic<int>* released;
  ~MainThreadOnly() {
    if (std::this_thread::get_id() != main) ++*released_elsewhere;
    ++*released;
  }
};

// The worker's last hold on a task can outlast the main thread's: whatever the task
// carries must not die with it there. Many hashes at once, on two busy cores, make that
// order common enough to see.
TEST(FileHasher, CallbackAndWhatItHoldsDieOnTheMainThread) {
  gchar* path = nullptr;
  const int file = g_file_open_tmp("hasher-XXXXXX", &path, nullptr);
  ASSERT_GE(file, 0);
  ::close(file);
  std::atomic<int> released_elsewhere = 0;
  std::atomic<int> released = 0;
  constexpr int kRounds = 100;
  constexpr int kAtOnce = 100;
  for (int round = 0; round < kRounds; ++round) {
    int answered = 0;
    const int released_before = released;
    for (int i = 0; i < kAtOnce; ++i) {
      auto held = std::make_shared<MainThreadOnly>(&released_elsewhere, &released);
      hash_file(path, DigestAlgorithm::kSha256, [held, &answered](auto digest) {
        EXPECT_TRUE(digest.has_value());
        ++answered;
      });
    }
    const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while ((answered < kAtOnce || released - released_before < kAtOnce) &&
           g_get_monotonic_time() < deadline) {
      g_main_context_iteration(nullptr, FALSE);
    }
    ASSERT_EQ(answered, kAtOnce);
    ASSERT_EQ(released - released_before, kAtOnce);
  }
  EXPECT_EQ(released_elsewhere, 0);
  ::unlink(path);
  g_free(path);
}

}  // namespace
}  // namespace tarvo::shell::gtk
