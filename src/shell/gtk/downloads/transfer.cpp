#include "shell/gtk/downloads/transfer.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "downloads/answer_cookie.hpp"
#include "downloads/digest.hpp"
#include "downloads/download_text.hpp"
#include "downloads/reserved_file.hpp"
#include "downloads/unique_path.hpp"
#include "downloads/unverified_file.hpp"
#include "shell/gtk/downloads/download_outcome.hpp"
#include "shell/gtk/downloads/file_hasher.hpp"
#include "url/url.hpp"

namespace tarvo::shell::gtk {

int move_without_replacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  (void)::unlink(from.c_str());
  return 0;
}

namespace {

using downloads::Interruption;
using downloads::Verdict;
using Clock = std::chrono::steady_clock;

// Reads of 64 KiB: the copy from the socket and the copy into the file then stay in the
// processor's cache. Measured with bench/download_rate.py, 1 MiB reads took 3x as long.
constexpr std::size_t kBufferBytes = 64 * 1024;
// Reads in one turn of the main loop while bytes keep arriving: the loop's own cost per
// turn (a poll, the display connection's checks, a source made and freed) is paid once per
// 1 MiB instead of once per read, and the window still gets a turn every millisecond or so.
constexpr int kReadsPerTurn = 16;
// Below the window's own work (input, the page's frames, layout and redraw, all at higher
// priorities): over a fast link the socket is always readable, and reads at the default
// priority left the window unpainted for as long as the download lasted.
constexpr int kReadPriority = G_PRIORITY_DEFAULT_IDLE;
constexpr int kMaxRedirects = 20;
constexpr int kRenameTries = 3;
constexpr auto kProgressEvery = std::chrono::milliseconds(250);
// How often bytes are written through to the disk and the record kept: a crash or a power
// cut loses at most this much of the transfer, and the disk is not asked to flush per read.
constexpr auto kSyncEvery = std::chrono::seconds(2);
// The disk is asked to start writing each such stretch as soon as it has arrived, without
// waiting for it: the write-through before the file takes its name then waits for the last
// stretch instead of the whole file, and a large file does not pile up in memory unwritten.
constexpr std::uint64_t kWritebackBytes = 8 * 1024 * 1024;

downloads::Answer answer_of(SoupMessage* message) {
  SoupMessageHeaders* headers = soup_message_get_response_headers(message);
  downloads::Answer answer;
  answer.status = static_cast<int>(soup_message_get_status(message));
  answer.content_range = header_field(headers, "Content-Range");
  answer.etag = header_field(headers, "ETag");
  answer.last_modified = header_field(headers, "Last-Modified");
  answer.accept_ranges = header_field(headers, "Accept-Ranges");
  answer.content_encoding = header_field(headers, "Content-Encoding");
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
    answer.content_length =
        static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
  }
  return answer;
}

std::optional<Digest> declared_by(SoupMessage* message) {
  return declared_digest_in(soup_message_get_response_headers(message),
                            static_cast<int>(soup_message_get_status(message)));
}

// What the worker does once the body has ended: the bytes to the disk itself, then the
// digest, if the server declared one.
struct Check {
  int fd;
  std::string path;
  std::optional<Digest> digest;
};

// How the check ended: a disk that would not take the bytes is no digest's fault.
enum CheckResult : gssize { kChecked = 0, kMismatch = 1, kNotOnDisk = 2 };

void check_in_thread(GTask* task, gpointer, gpointer data, GCancellable*) {
  const auto* check = static_cast<Check*>(data);
  if (::fdatasync(check->fd) != 0) return g_task_return_int(task, kNotOnDisk);
  const bool match = !check->digest ||
                     hash_file_now(check->path, check->digest->algorithm) == check->digest->value;
  g_task_return_int(task, match ? kChecked : kMismatch);
}

void sync_folder_in_thread(GTask* task, gpointer, gpointer data, GCancellable*) {
  const int fd = ::open(static_cast<const char*>(data), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    (void)::fsync(fd);
    ::close(fd);
  }
  g_task_return_boolean(task, TRUE);
}

void sync_in_thread(GTask* task, gpointer, gpointer data, GCancellable*) {
  g_task_return_boolean(task, ::fdatasync(*static_cast<int*>(data)) == 0);
}

// A stretch of the file the disk is to start writing.
struct Writeback {
  int fd;
  std::uint64_t from;
  std::uint64_t length;
};

void writeback_in_thread(GTask* task, gpointer, gpointer data, GCancellable*) {
  const auto* stretch = static_cast<Writeback*>(data);
  // Errors show at the write-through, which still covers every byte.
  (void)::sync_file_range(stretch->fd, static_cast<off_t>(stretch->from),
                          static_cast<off_t>(stretch->length), SYNC_FILE_RANGE_WRITE);
  g_task_return_boolean(task, TRUE);
}

}  // namespace

// The link of one async call back to its transfer, which may be gone by its end; the read
// buffer lives as long as the call that fills it.
struct Transfer::Step {
  std::weak_ptr<Transfer> transfer;
  std::shared_ptr<std::vector<std::uint8_t>> buffer;
};

Transfer::Transfer(std::uint64_t id, downloads::PendingDownload record, Network network,
                   Listener& listener)
    : id_(id), record_(std::move(record)), network_(std::move(network)), listener_(listener) {}

Transfer::~Transfer() {
  stop_request();
  if (retry_source_ != 0) g_source_remove(retry_source_);
  if (fd_ >= 0) ::close(fd_);
}

void* Transfer::step() { return new Step{weak_from_this(), nullptr}; }

ReservedFile reserved_file_of(const std::string& path, const downloads::Reservation& reservation) {
  return {path, static_cast<dev_t>(reservation.device), static_cast<ino_t>(reservation.inode),
          timespec{static_cast<time_t>(reservation.changed_seconds),
                   static_cast<long>(reservation.changed_nanoseconds)}};
}

ReservedFile Transfer::reserved_file() const {
  return reserved_file_of(record_.final_path, record_.reservation);
}

void move_partial(downloads::PendingDownload& record, const std::string& final_path) {
  if (final_path == record.final_path) return;
  const std::string from = downloads::partial_path_of(record.final_path);
  if (move_without_replacing(from, downloads::partial_path_of(final_path)) != 0) {
    (void)::unlink(from.c_str());
    record.bytes = 0;
    record.validator = {};
  }
  record.final_path = final_path;
}

void Transfer::move_to(const std::string& final_path, const downloads::Reservation& reservation) {
  move_partial(record_, final_path);
  record_.reservation = reservation;
}

void Transfer::start() {
  if (record_.given_up) {
    on_disk_ = synced_ = record_.bytes;
    phase_ = Phase::kGivenUp;
    return;
  }
  if (!open_partial()) return;
  if (record_.paused) return set_phase(Phase::kPaused);
  early_try_ = false;
  ask();
}

bool Transfer::open_partial() {
  const std::string partial = downloads::partial_path_of(record_.final_path);
  // Never through a link: the partial file is the program's own, in the Downloads folder.
  fd_ = ::open(partial.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    finish(errno == ENOSPC ? DownloadFailure::kDiskFull : DownloadFailure::kWrite);
    return false;
  }
  // Bytes past those known to be on the disk may be what a power cut left: not trusted.
  const auto size = static_cast<std::uint64_t>(info.st_size);
  on_disk_ = record_.validator.empty() ? 0 : std::min(size, record_.bytes);
  if (::ftruncate(fd_, static_cast<off_t>(on_disk_)) != 0 ||
      ::lseek(fd_, static_cast<off_t>(on_disk_), SEEK_SET) < 0) {
    finish(DownloadFailure::kWrite);
    return false;
  }
  synced_ = writeback_from_ = on_disk_;
  ++file_version_;  // bytes written from here on are not those a sync started earlier saw
  resumable_ = !record_.validator.empty();
  budget_ = downloads::RetryBudget(on_disk_);
  return true;
}

downloads::PendingDownload Transfer::record() const {
  downloads::PendingDownload kept = record_;
  kept.bytes = synced_;
  return kept;
}

void Transfer::set_phase(Phase phase) {
  phase_ = phase;
  tell_progress(true);
}

void Transfer::tell_progress(bool now) {
  const auto time = Clock::now();
  if (!now && time - last_told_ < kProgressEvery) return;
  last_told_ = time;
  listener_.progressed(*this);
}

void Transfer::keep_record() { listener_.record_changed(*this); }

void Transfer::stop_request() {
  if (cancellable_) g_cancellable_cancel(cancellable_.get());
  cancellable_ = GRef<GCancellable>::adopt(g_cancellable_new());
  body_.reset();
  message_.reset();
}

// ---- asking

void Transfer::ask() {
  stop_request();
  set_phase(Phase::kConnecting);
  address_ = record_.url;
  redirects_ = 0;
  answered_ = false;
  // Only bytes of a known version can be carried on; others are fetched again whole.
  asked_ =
      downloads::Asked{resumable_ && on_disk_ > 0 ? on_disk_ : 0, record_.validator, record_.total};
  send_with_cookies();
}

// The user's cookies for the address, HttpOnly ones included, as the engine would send.
// A pause or a cancel while they are looked up cancels this request's own cancellable
// (stop_request makes a new one for the next), so the answer is then dropped unsent.
void Transfer::send_with_cookies() {
  if (!network_.cookies) return send("");
  struct Lookup {
    std::weak_ptr<Transfer> transfer;
    GRef<GCancellable> cancellable;
  };
  webkit_cookie_manager_get_cookies(
      network_.cookies, address_.c_str(), cancellable_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Lookup> link(static_cast<Lookup*>(data));
        GList* cookies = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source),
                                                                  result, nullptr);
        GSList* list = nullptr;
        for (GList* it = cookies; it != nullptr; it = it->next)
          list = g_slist_append(list, it->data);
        gchar* field = list != nullptr ? soup_cookies_to_cookie_header(list) : nullptr;
        const std::string cookie_header = field != nullptr ? field : "";
        g_free(field);
        g_slist_free(list);
        g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        if (auto self = link->transfer.lock();
            self && !g_cancellable_is_cancelled(link->cancellable.get())) {
          self->send(cookie_header);
        }
      },
      new Lookup{weak_from_this(), GRef<GCancellable>::retain(cancellable_.get())});
}

void Transfer::send(std::string cookie_header) {
  message_ = GRef<SoupMessage>::adopt(soup_message_new("GET", address_.c_str()));
  if (!message_) return finish(DownloadFailure::kServer);
  SoupMessage* message = message_.get();
  // Each hop of a redirect is judged here, as the window judges a page's.
  soup_message_set_flags(message, SOUP_MESSAGE_NO_REDIRECT);
  SoupMessageHeaders* headers = soup_message_get_request_headers(message);
  if (!cookie_header.empty())
    soup_message_headers_replace(headers, "Cookie", cookie_header.c_str());
  if (!record_.referrer.empty()) {
    soup_message_headers_replace(headers, "Referer", record_.referrer.c_str());
  }
  soup_message_headers_replace(headers, "Accept", "*/*");
  if (asked_->offset > 0) {
    const std::string range = "bytes=" + std::to_string(asked_->offset) + "-";
    soup_message_headers_replace(headers, "Range", range.c_str());
    soup_message_headers_replace(headers, "If-Range", asked_->validator.if_range().c_str());
  }
  soup_session_send_async(
      network_.session, message, G_PRIORITY_DEFAULT, cancellable_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Step> link(static_cast<Step*>(data));
        GError* error = nullptr;
        GInputStream* body = soup_session_send_finish(SOUP_SESSION(source), result, &error);
        auto self = link->transfer.lock();
        if (self && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) && self->message_) {
          self->on_answer(self->message_.get(), body, error);
        }
        if (body != nullptr) g_object_unref(body);
        if (error != nullptr) g_error_free(error);
      },
      step());
}

void Transfer::take_cookies(SoupMessage* message) {
  if (!network_.cookies) return;
  // Cookies whose Domain does not fit the address are already left out here.
  GSList* cookies = soup_cookies_from_response(message);
  const bool over_https = g_strcmp0(g_uri_get_scheme(soup_message_get_uri(message)), "https") == 0;
  for (GSList* it = cookies; it != nullptr; it = it->next) {
    auto* cookie = static_cast<SoupCookie*>(it->data);
    const char* domain = soup_cookie_get_domain(cookie);
    const char* path = soup_cookie_get_path(cookie);
    const downloads::AnswerCookie seen{soup_cookie_get_name(cookie),
                                       soup_cookie_get_secure(cookie) != FALSE,
                                       domain != nullptr && domain[0] != '.', path ? path : ""};
    if (!downloads::may_keep_cookie(seen, over_https)) continue;
    webkit_cookie_manager_add_cookie(network_.cookies, cookie, nullptr, nullptr, nullptr);
  }
  g_slist_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
}

bool Transfer::follow_redirect(SoupMessage* message) {
  const guint status = soup_message_get_status(message);
  if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) {
    return false;
  }
  const char* location =
      soup_message_headers_get_one(soup_message_get_response_headers(message), "Location");
  gchar* resolved = location != nullptr ? g_uri_resolve_relative(address_.c_str(), location,
                                                                 G_URI_FLAGS_NONE, nullptr)
                                        : nullptr;
  const auto target = url::parse(resolved != nullptr ? resolved : "");
  g_free(resolved);
  if (!target || (target->scheme() != "http" && target->scheme() != "https") ||
      ++redirects_ > kMaxRedirects) {
    finish(DownloadFailure::kServer);
    return true;
  }
  // Where the window would not go, the download does not either (judged, never opened).
  if (network_.navigation && !network_.navigation(*target, NavigationCause::kDownload)) {
    finish(DownloadFailure::kCancelled);
    return true;
  }
  address_ = target->href();
  stop_request();
  set_phase(Phase::kConnecting);
  send_with_cookies();
  return true;
}

void Transfer::on_answer(SoupMessage* message, GInputStream* body, GError* error) {
  if (error != nullptr) {
    // A certificate the system does not trust is refused, and asking again will not help;
    // a handshake cut short (a server restarting) is tried again like any lost connection.
    const downloads::ConnectionError seen{
        g_error_matches(error, G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE) != FALSE,
        soup_message_get_tls_peer_certificate_errors(message) != 0};
    return interrupted(downloads::interruption_of(seen));
  }
  answered_ = true;
  take_cookies(message);
  if (follow_redirect(message)) return;
  const downloads::Judgement judgement = downloads::judge_answer(*asked_, answer_of(message));
  switch (judgement.verdict) {
    case Verdict::kRetry:
      stop_request();
      return retry_later(judgement.failure);
    case Verdict::kFail: {
      const guint status = soup_message_get_status(message);
      wants_credentials_ = status == 401 || status == 407;
      // Forbidden the rest (a sign-in that ran out): asking again by itself will not help,
      // but the bytes so far wait for Reintentar once the user has signed in again. Other
      // refusals (a file gone, a server that will not serve ranges) end the download, and
      // Reintentar asks for the whole file; credentials are the engine's to ask for.
      if (asked_->offset > 0 && status == 403) return give_up(judgement.failure);
      return finish(judgement.failure);
    }
    case Verdict::kComplete:
      stop_request();
      return body_complete();
    case Verdict::kAskWhole:
      // The bytes on disk belong to another version, or the answer does not fit them.
      if (!start_over()) return;
      resumable_ = false;
      return ask();
    case Verdict::kStartOver: {
      const bool lost = on_disk_ > 0;
      // The whole of the very version asked about: the server does not serve ranges.
      const bool no_ranges =
          !judgement.resumable || asked_->offset == 0 || judgement.validator == asked_->validator;
      if (!start_over()) return;
      if (lost && no_ranges) {
        never_ranges_ = true;
        // Told once: such a server costs the bytes on disk at every cut.
        if (!std::exchange(told_start_over_, true)) listener_.started_over(*this);
      }
      break;
    }
    case Verdict::kAppend:
      break;
  }
  body_ = GRef<GInputStream>::retain(body);
  resumable_ = judgement.resumable && !never_ranges_;
  record_.validator = resumable_ ? judgement.validator : downloads::Validator{};
  record_.total = judgement.total;
  if (auto declared = declared_by(message)) record_.digest = std::move(declared);
  // Which version the bytes on disk are is kept before any of them is written.
  keep_record();
  set_phase(Phase::kReceiving);
  read_more();
}

bool Transfer::start_over() {
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) < 0) {
    finish(DownloadFailure::kWrite);
    return false;
  }
  on_disk_ = 0;
  synced_ = 0;
  writeback_from_ = 0;
  ++file_version_;
  record_.validator = {};
  record_.total.reset();
  record_.digest.reset();
  return true;
}

// ---- the body

void Transfer::read_more() {
  if (!buffer_ptr_) buffer_ptr_ = std::make_shared<std::vector<std::uint8_t>>(kBufferBytes);
  GInputStream* stream = body_.get();
  auto* pollable = G_IS_POLLABLE_INPUT_STREAM(stream) ? G_POLLABLE_INPUT_STREAM(stream) : nullptr;
  if (pollable == nullptr || !g_pollable_input_stream_can_poll(pollable)) return read_async();
  // What has arrived is taken now, read by read, for a turn of the main loop at most.
  for (int reads = 0; reads < kReadsPerTurn; ++reads) {
    GError* error = nullptr;
    const gssize read = g_pollable_input_stream_read_nonblocking(
        pollable, buffer_ptr_->data(), buffer_ptr_->size(), cancellable_.get(), &error);
    if (read < 0 && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
      g_error_free(error);
      return wait_for_bytes(pollable);
    }
    const bool more = took(read > 0 ? static_cast<gsize>(read) : 0, error, read == 0);
    if (error != nullptr) g_error_free(error);
    if (!more || body_.get() != stream) return;
  }
  // The next turn reads on. Not a wait on the socket: the last read may have taken the
  // body's last bytes, and then only a read, not the socket, tells that the body has ended.
  struct NextTurn {
    std::weak_ptr<Transfer> transfer;
    GRef<GCancellable> attempt;  // cancelled once this body is no longer read
  };
  g_idle_add_full(
      kReadPriority,
      [](gpointer data) {
        const auto* next = static_cast<NextTurn*>(data);
        auto self = next->transfer.lock();
        if (self && !g_cancellable_is_cancelled(next->attempt.get())) self->read_more();
        return G_SOURCE_REMOVE;
      },
      new NextTurn{weak_from_this(), GRef<GCancellable>::retain(cancellable_.get())},
      [](gpointer data) { delete static_cast<NextTurn*>(data); });
}

// Reads on once bytes are there (at once, at the next turn, when some already are).
void Transfer::wait_for_bytes(GPollableInputStream* pollable) {
  GSource* source = g_pollable_input_stream_create_source(pollable, cancellable_.get());
  g_source_set_priority(source, kReadPriority);
  GPollableSourceFunc ready = [](GObject* ready_stream, gpointer data) -> gboolean {
    auto self = static_cast<Step*>(data)->transfer.lock();
    if (self && self->body_.get() == G_INPUT_STREAM(ready_stream) &&
        !g_cancellable_is_cancelled(self->cancellable_.get())) {
      self->read_more();
    }
    return G_SOURCE_REMOVE;
  };
  // GLib's way of giving a source a callback of another type: through a plain function.
  g_source_set_callback(source, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(ready)),
                        step(), [](gpointer data) { delete static_cast<Step*>(data); });
  g_source_attach(source, g_main_context_get_thread_default());
  g_source_unref(source);
}

// For a stream that cannot say whether bytes are waiting: one read at a time.
void Transfer::read_async() {
  g_input_stream_read_async(
      body_.get(), buffer_ptr_->data(), buffer_ptr_->size(), kReadPriority, cancellable_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Step> link(static_cast<Step*>(data));
        GError* error = nullptr;
        const gssize read = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
        auto self = link->transfer.lock();
        if (self && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) &&
            self->body_.get() == G_INPUT_STREAM(source) &&
            self->took(read > 0 ? static_cast<gsize>(read) : 0, error, read == 0)) {
          self->read_more();
        }
        if (error != nullptr) g_error_free(error);
      },
      new Step{weak_from_this(), buffer_ptr_});
}

bool Transfer::write_out(const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd_, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const Interruption why =
          errno == ENOSPC || errno == EDQUOT ? Interruption::kDiskFull : Interruption::kWrite;
      interrupted(why);
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
    on_disk_ += static_cast<std::uint64_t>(written);
  }
  return true;
}

bool Transfer::took(gsize bytes, GError* error, bool at_end) {
  if (bytes > 0 && !write_out(buffer_ptr_->data(), bytes)) return false;
  start_writeback();
  tell_progress(false);
  if (Clock::now() - last_synced_ > kSyncEvery) sync_now();
  if (error != nullptr) {
    interrupted(Interruption::kNetwork);
    return false;
  }
  if (!at_end) return true;
  // The end of the body: whole only if it is as long as the server said.
  stop_request();
  if (record_.total && on_disk_ != *record_.total) {
    interrupted(Interruption::kNetwork);
    return false;
  }
  body_complete();
  return false;
}

// Handing bytes to the disk can wait for the disk's queue (measured: up to a third of a
// second on a busy disk): done by a worker, one stretch at a time, while reads go on.
void Transfer::start_writeback() {
  if (writing_back_ || on_disk_ - writeback_from_ < kWritebackBytes) return;
  const int fd = ::dup(fd_);
  if (fd < 0) return;
  writing_back_ = true;
  GTask* task = g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult*, gpointer data) {
        std::unique_ptr<Step> link(static_cast<Step*>(data));
        if (auto self = link->transfer.lock()) self->writing_back_ = false;
      },
      step());
  g_task_set_task_data(task, new Writeback{fd, writeback_from_, on_disk_ - writeback_from_},
                       [](gpointer data) {
                         auto* stretch = static_cast<Writeback*>(data);
                         ::close(stretch->fd);
                         delete stretch;
                       });
  g_task_run_in_thread(task, writeback_in_thread);
  g_object_unref(task);
  writeback_from_ = on_disk_;
}

void Transfer::sync_now() {
  if (syncing_ || fd_ < 0) return;
  syncing_ = true;
  last_synced_ = Clock::now();
  const std::uint64_t reached = on_disk_;
  const int fd = ::dup(fd_);
  if (fd < 0) {
    syncing_ = false;
    return;
  }
  struct Sync {
    std::weak_ptr<Transfer> transfer;
    std::uint64_t reached;
    std::uint64_t version;
  };
  GTask* task = g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Sync> sync(static_cast<Sync*>(data));
        const bool synced = g_task_propagate_boolean(G_TASK(result), nullptr);
        auto self = sync->transfer.lock();
        if (!self) return;
        self->syncing_ = false;
        // Bytes written meanwhile are not vouched for by this sync, and none at all of a
        // file emptied meanwhile to start over: those it wrote through were the old one's.
        if (synced && sync->version == self->file_version_ && sync->reached <= self->on_disk_ &&
            self->synced_ <= sync->reached) {
          self->synced_ = sync->reached;
          self->keep_record();
        }
      },
      new Sync{weak_from_this(), reached, file_version_});
  g_task_set_task_data(task, new int(fd), [](gpointer data) {
    ::close(*static_cast<int*>(data));
    delete static_cast<int*>(data);
  });
  g_task_run_in_thread(task, sync_in_thread);
  g_object_unref(task);
}

// ---- interruptions

void Transfer::interrupted(Interruption interruption) {
  stop_request();
  // What arrived before the cut is written through, to be carried on from whatever comes.
  sync_now();
  // A full disk is for the user to mend: the bytes so far wait for Reintentar, once there
  // is room, instead of being fetched again.
  if (interruption == Interruption::kDiskFull) return give_up(DownloadFailure::kDiskFull);
  if (!downloads::worth_retrying(interruption)) return finish(downloads::failure_of(interruption));
  retry_later(downloads::failure_of(interruption));
}

void Transfer::retry_later(DownloadFailure failure) {
  last_failure_ = failure;
  const bool online =
      network_.monitor == nullptr || g_network_monitor_get_network_available(network_.monitor);
  if (!budget_.attempt_ended(on_disk_, {answered_, online, early_try_})) return give_up(failure);
  set_phase(Phase::kWaiting);
  const auto pause = budget_.pause(network_.retry_unit);
  retry_source_ = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(pause.count()),
      [](gpointer data) {
        auto* link = static_cast<Step*>(data);
        if (auto self = link->transfer.lock()) {
          self->retry_source_ = 0;
          self->early_try_ = false;
          self->ask();
        }
        return G_SOURCE_REMOVE;
      },
      step(), [](gpointer data) { delete static_cast<Step*>(data); });
}

// Bytes of a known version, written through to the disk, are worth keeping for the user to
// carry on from; others are not, and the transfer ends as any failed one.
void Transfer::give_up(DownloadFailure failure) {
  if (!resumable_ || record_.validator.empty() || synced_ == 0) return finish(failure);
  stop_request();
  if (retry_source_ != 0) g_source_remove(std::exchange(retry_source_, 0));
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  record_.bytes = synced_;
  record_.given_up = true;
  record_.reason = downloads::failure_reason(failure);
  record_.given_up_at = g_get_real_time() / G_USEC_PER_SEC;
  phase_ = Phase::kGivenUp;
  listener_.gave_up(*this, failure);
}

void Transfer::network_back() {
  if (phase_ != Phase::kWaiting || retry_source_ == 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (!downloads::RetryBudget::may_try_early(now - early_at_, network_.retry_unit)) {
    return;  // a network that keeps changing (a VPN, containers) waits for the pause
  }
  g_source_remove(retry_source_);
  retry_source_ = 0;
  early_at_ = now;
  early_try_ = true;
  ask();
}

// ---- the user's actions

void Transfer::pause() {
  if (phase_ == Phase::kPaused || phase_ == Phase::kGivenUp || phase_ == Phase::kEnded ||
      phase_ == Phase::kVerifying) {
    return;
  }
  stop_request();
  if (retry_source_ != 0) g_source_remove(std::exchange(retry_source_, 0));
  record_.paused = true;
  set_phase(Phase::kPaused);
  sync_now();
  keep_record();
}

void Transfer::resume() {
  if (phase_ == Phase::kGivenUp) {
    record_.bytes = synced_;  // a sync that ended after the give-up may vouch for more
    record_.given_up = false;
    record_.reason.clear();
    record_.given_up_at = 0;
    if (!open_partial()) return;
  } else if (phase_ != Phase::kPaused) {
    return;
  }
  record_.paused = false;
  budget_.reset();
  early_try_ = false;
  ask();
}

void Transfer::cancel() {
  // Once under its name, the file is saved: too late to take back.
  if (phase_ == Phase::kEnded || placed_) return;
  finish(DownloadFailure::kCancelled);
}

void Transfer::stop_for_quit() {
  stop_request();
  if (retry_source_ != 0) g_source_remove(std::exchange(retry_source_, 0));
}

// ---- the end

void Transfer::body_complete() {
  set_phase(Phase::kVerifying);
  const int fd = ::dup(fd_);
  if (fd < 0) return finish(DownloadFailure::kWrite);
  GTask* task = g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Step> link(static_cast<Step*>(data));
        const gssize checked = g_task_propagate_int(G_TASK(result), nullptr);
        if (auto self = link->transfer.lock(); self && self->phase_ == Phase::kVerifying) {
          if (checked == kNotOnDisk) return self->finish(DownloadFailure::kWrite);
          self->verified(checked == kChecked);
        }
      },
      step());
  g_task_set_task_data(
      task, new Check{fd, downloads::partial_path_of(record_.final_path), record_.digest},
      [](gpointer data) {
        auto* check = static_cast<Check*>(data);
        ::close(check->fd);
        delete check;
      });
  g_task_run_in_thread(task, check_in_thread);
  g_object_unref(task);
}

void Transfer::verified(bool match) {
  if (!match) return set_aside();
  ::close(std::exchange(fd_, -1));
  // The file takes its name in one step, in place of the empty file that held it; never
  // over anything else that has come to stand there.
  (void)remove_if_still_reserved(reserved_file());
  const std::string partial = downloads::partial_path_of(record_.final_path);
  int moved = move_without_replacing(partial, record_.final_path);
  // Someone put another file under the name meanwhile: it stays, and the download takes
  // the first free name, as a new download would (a name taken between the look and the
  // move is passed over too, a few times).
  const std::string folder(folder_of(record_.final_path));
  const std::string name = record_.final_path.substr(folder.size());
  for (int tries = 0; moved == EEXIST && tries < kRenameTries; ++tries) {
    std::string other = app::unique_path(folder, name, name_in_use);
    moved = move_without_replacing(partial, other);
    if (moved == 0) record_.final_path = std::move(other);
  }
  if (moved != 0) return finish(DownloadFailure::kWrite);
  struct stat info {};
  std::optional<FileIdentity> written;
  if (::lstat(record_.final_path.c_str(), &info) == 0)
    written = FileIdentity{info.st_dev, info.st_ino};
  placed(true, written);
}

void Transfer::set_aside() {
  struct stat info {};
  const bool known = ::fstat(fd_, &info) == 0;
  ::close(std::exchange(fd_, -1));
  if (!known) return finish(DownloadFailure::kWrite);
  // Bytes that failed their digest go from the partial name straight to the marked one:
  // the delivery's name never holds them, not even for a moment a crash could make last.
  const FileIdentity written{info.st_dev, info.st_ino};
  const app::SetAside aside = app::set_aside_unverified_as(
      downloads::partial_path_of(record_.final_path), written, record_.final_path);
  if (!aside.moved || aside.path.empty()) return finish(DownloadFailure::kWrite);
  (void)remove_if_still_reserved(reserved_file());
  record_.final_path = aside.path;
  placed(false, written);
}

void Transfer::placed(bool match, std::optional<FileIdentity> written) {
  const std::string folder(folder_of(record_.final_path));
  placed_ = true;
  // The file is told as saved once the rename is on the disk itself: a power cut after it
  // cannot put the bytes back under the partial name with the record gone.
  struct Placed {
    std::weak_ptr<Transfer> transfer;
    bool match;
    std::optional<FileIdentity> written;
  };
  GTask* task = g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult*, gpointer data) {
        std::unique_ptr<Placed> placed(static_cast<Placed*>(data));
        auto self = placed->transfer.lock();
        if (!self || self->phase_ != Phase::kVerifying) return;
        self->phase_ = Phase::kEnded;
        self->listener_.ended(
            *self, placed->match ? DownloadFailure::kNone : DownloadFailure::kDigestMismatch,
            placed->written);
      },
      new Placed{weak_from_this(), match, written});
  g_task_set_task_data(task, g_strdup(folder.c_str()), g_free);
  g_task_run_in_thread(task, sync_folder_in_thread);
  g_object_unref(task);
}

void Transfer::finish(DownloadFailure failure) {
  // The name was left held for the bytes kept: it goes with them.
  if (phase_ == Phase::kGivenUp) (void)remove_if_still_reserved(reserved_file());
  stop_request();
  if (retry_source_ != 0) g_source_remove(std::exchange(retry_source_, 0));
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  // Partial bytes are never left to pass for a file.
  (void)::unlink(downloads::partial_path_of(record_.final_path).c_str());
  phase_ = Phase::kEnded;
  listener_.ended(*this, failure, std::nullopt);
}

}  // namespace tarvo::shell::gtk
