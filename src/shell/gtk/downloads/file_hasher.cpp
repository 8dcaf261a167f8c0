#include "shell/gtk/downloads/file_hasher.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace tarvo::shell::gtk {

namespace {

// Large enough that the system calls cost nothing beside the hashing, small enough to
// stay in the cache.
constexpr std::size_t kPieceBytes = 1 << 20;

struct Job {
  std::string path;
  DigestAlgorithm algorithm;
  HashDone done;
  std::optional<std::vector<std::uint8_t>> digest;
};

void hash_in_thread(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<Job*>(data);
  try {
    job->digest = hash_file_now(job->path, job->algorithm);
  } catch (...) {
    job->digest.reset();  // out of memory: unreadable, as far as the caller knows
  }
  g_task_return_boolean(task, TRUE);
}

void on_hashed(GObject*, GAsyncResult* result, gpointer) {
  auto* job = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
  // The worker may hold the task last and free the job on its thread: the callback, and
  // the download and page objects it keeps, must go here, on the main thread.
  const HashDone done = std::move(job->done);
  job->done = nullptr;
  done(std::move(job->digest));
}

}  // namespace

std::optional<std::vector<std::uint8_t>> hash_file_now(const std::string& path,
                                                       DigestAlgorithm algorithm) {
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return std::nullopt;
  (void)::posix_fadvise(file, 0, 0, POSIX_FADV_SEQUENTIAL);
  const GChecksumType type =
      algorithm == DigestAlgorithm::kSha256 ? G_CHECKSUM_SHA256 : G_CHECKSUM_SHA512;
  GChecksum* checksum = g_checksum_new(type);
  const auto piece = std::make_unique<std::uint8_t[]>(kPieceBytes);
  bool complete = false;
  for (;;) {
    const ssize_t count = ::read(file, piece.get(), kPieceBytes);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      complete = count == 0;
      break;
    }
    g_checksum_update(checksum, piece.get(), static_cast<gsize>(count));
  }
  ::close(file);
  std::optional<std::vector<std::uint8_t>> digest;
  if (complete) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(g_checksum_type_get_length(type)));
    gsize length = bytes.size();
    g_checksum_get_digest(checksum, bytes.data(), &length);
    bytes.resize(length);
    digest = std::move(bytes);
  }
  g_checksum_free(checksum);
  return digest;
}

void hash_file(std::string path, DigestAlgorithm algorithm, HashDone done) {
  GTask* task = g_task_new(nullptr, nullptr, on_hashed, nullptr);
  g_task_set_task_data(task, new Job{std::move(path), algorithm, std::move(done), std::nullopt},
                       [](gpointer job) { delete static_cast<Job*>(job); });
  g_task_run_in_thread(task, hash_in_thread);
  g_object_unref(task);  // the task keeps itself until its result is delivered
}

}  // namespace tarvo::shell::gtk
