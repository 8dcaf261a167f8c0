#include "shell/gtk/downloads/transfers.hpp"

#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <ctime>

#include "downloads/accept_language.hpp"
#include "downloads/download_text.hpp"
#include "shell/fatal.hpp"
#include "shell/file_name.hpp"
#include "shell/gtk/downloads/download_tracker.hpp"
#include "shell/gtk/website_data.hpp"
#include "shell/private_folder.hpp"

namespace tarvo::shell::gtk {

namespace {

// Marks a download that the shell hands back to the engine: it is never taken over again.
constexpr char kEngineOnlyKey[] = "tarvo-engine-only";
// How long the server may stay silent on an open connection before the attempt is cut, in
// units of the pauses between tries (30 s in use), and never under two seconds.
constexpr guint kSilenceUnits = 30;
constexpr guint kShortestSilenceSeconds = 2;

std::string read_small_file(const std::string& path) {
  gchar* contents = nullptr;
  gsize length = 0;
  struct stat info {};
  // A regular file of the user's, of a size the program could have written, or nothing.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      static_cast<std::size_t>(info.st_size) > downloads::kMaxStateBytes ||
      !g_file_get_contents(path.c_str(), &contents, &length, nullptr)) {
    return {};
  }
  std::string text(contents, length);
  g_free(contents);
  return text;
}

// The Referer the engine sends by default (strict-origin-when-cross-origin): the page's
// address within its origin, its origin elsewhere, nothing from https to http.
std::string referrer_for(const char* page, const url::Url& target) {
  const auto from = url::parse(page != nullptr ? page : "");
  if (!from || (from->scheme() != "http" && from->scheme() != "https")) return "";
  if (from->scheme() == "https" && target.scheme() == "http") return "";
  const bool same = from->scheme() == target.scheme() && from->host_view() == target.host_view() &&
                    from->port() == target.port();
  if (same) {
    std::string address = from->href();
    return address.substr(0, address.find('#'));
  }
  std::string origin = from->scheme() + "://" + from->host();
  if (!from->port().empty()) origin += ":" + from->port();
  return origin + "/";
}

bool window_focused(WebKitWebView* view) {
  if (view == nullptr) return false;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return GTK_IS_WINDOW(top) && gtk_widget_get_mapped(top) && gtk_window_is_active(GTK_WINDOW(top));
}

std::string name_of(const std::string& path) { return path.substr(folder_of(path).size()); }

downloads::Reservation reservation_of(const ReservedFile& file) {
  return {file.device, file.inode, file.changed.tv_sec, file.changed.tv_nsec};
}

// A new file renamed over the old one, written through to the disk first: a crash or a
// power cut leaves the old state or the new, never half of one. The folder is the user's.
void write_state_file(const std::string& path, const std::string& text) {
  gchar* folder = g_path_get_dirname(path.c_str());
  const bool ready = g_mkdir_with_parents(folder, 0700) == 0;
  g_free(folder);
  GError* error = nullptr;
  if (!ready ||
      !g_file_set_contents_full(path.c_str(), text.data(), static_cast<gssize>(text.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error)) {
    if (error != nullptr) g_error_free(error);  // kept in memory; the next write may do
  }
}

struct StateWrite {
  std::string path;
  std::string text;
  std::uint64_t number;
};

void write_in_thread(gpointer data, gpointer latest) {
  std::unique_ptr<StateWrite> write(static_cast<StateWrite*>(data));
  if (write->number < static_cast<std::atomic<std::uint64_t>*>(latest)->load()) return;
  write_state_file(write->path, write->text);
}

// Asks the view again for address, as a new download, while the view lives.
std::function<void()> download_again(WebKitWebView* view, std::string address) {
  std::shared_ptr<GWeakRef> weak(new GWeakRef, [](GWeakRef* ref) {
    g_weak_ref_clear(ref);
    delete ref;
  });
  g_weak_ref_init(weak.get(), view);
  return [weak, address = std::move(address)] {
    auto* alive = static_cast<WebKitWebView*>(g_weak_ref_get(weak.get()));
    if (alive == nullptr) return;
    if (WebKitDownload* download = webkit_web_view_download_uri(alive, address.c_str())) {
      mark_asked_by_user(download);
      g_object_unref(download);
    }
    g_object_unref(alive);
  };
}

// A download of an earlier run that is not carried on: its bytes go, and its name with
// them while the empty file there is still the one reserved for it.
void let_go_of(const downloads::PendingDownload& record) {
  (void)::unlink(downloads::partial_path_of(record.final_path).c_str());
  (void)remove_if_still_reserved(reserved_file_of(record.final_path, record.reservation));
}

}  // namespace

// The list's buttons, by row, for as long as the transfers exist.
class Transfers::RowActions final : public downloads::DownloadActions {
 public:
  explicit RowActions(Transfers* owner) : owner_(owner) {}
  void let_go() { owner_ = nullptr; }
  void pause(downloads::DownloadId id) override { act(id, downloads::DownloadAction::kPause); }
  void resume(downloads::DownloadId id) override { act(id, downloads::DownloadAction::kResume); }
  void cancel(downloads::DownloadId id) override { act(id, downloads::DownloadAction::kCancel); }
  void retry(downloads::DownloadId id) override { act(id, downloads::DownloadAction::kRetry); }
  void show(downloads::DownloadId id) override { act(id, downloads::DownloadAction::kShow); }
  void open(downloads::DownloadId id) override { act(id, downloads::DownloadAction::kOpen); }

 private:
  void act(downloads::DownloadId id, downloads::DownloadAction action) {
    if (owner_ != nullptr) owner_->act(id, action);
  }
  Transfers* owner_;
};

namespace {

downloads::DownloadState state_of(Transfer::Phase phase) {
  switch (phase) {
    case Transfer::Phase::kPaused:
      return downloads::DownloadState::kPaused;
    case Transfer::Phase::kWaiting:
      return downloads::DownloadState::kRetrying;
    case Transfer::Phase::kGivenUp:
      return downloads::DownloadState::kFailed;
    default:
      return downloads::DownloadState::kDownloading;
  }
}

// The list's finished rows as the state file keeps them, and back.
std::vector<downloads::RecentDownload> recent_of(const std::vector<downloads::DownloadRow>& rows) {
  std::vector<downloads::RecentDownload> recent;
  for (const downloads::DownloadRow& row : rows) {
    downloads::Outcome outcome = downloads::Outcome::kFailed;
    if (row.state == downloads::DownloadState::kCompleted) outcome = downloads::Outcome::kCompleted;
    if (row.state == downloads::DownloadState::kVerified) outcome = downloads::Outcome::kVerified;
    if (row.state == downloads::DownloadState::kUnverified) {
      outcome = downloads::Outcome::kUnverified;
    }
    recent.push_back({row.file_name, row.path, row.total.value_or(row.received), outcome,
                      outcome == downloads::Outcome::kFailed ? row.failure_reason : "",
                      row.can_retry ? row.address : ""});
  }
  return recent;
}

std::vector<downloads::DownloadRow> rows_of(const std::vector<downloads::RecentDownload>& recent) {
  std::vector<downloads::DownloadRow> rows;
  for (const downloads::RecentDownload& download : recent) {
    downloads::DownloadRow row;
    row.file_name = download.name;
    row.path = download.path;
    row.total = download.size;
    row.received = download.size;
    row.address = download.url;
    row.can_retry = !download.url.empty();
    switch (download.outcome) {
      case downloads::Outcome::kCompleted:
        row.state = downloads::DownloadState::kCompleted;
        break;
      case downloads::Outcome::kVerified:
        row.state = downloads::DownloadState::kVerified;
        break;
      case downloads::Outcome::kUnverified:
        row.state = downloads::DownloadState::kUnverified;
        break;
      case downloads::Outcome::kFailed:
        row.state = downloads::DownloadState::kFailed;
        row.failure_reason = download.reason;
        break;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

Transfers::Transfers(App& app, LauncherEntry& progress, downloads::DownloadList& list,
                     std::string identifier, std::uint64_t& ids)
    : app_(app),
      progress_(progress),
      list_(list),
      actions_(std::make_shared<RowActions>(this)),
      ids_(ids) {
  gchar* path = g_build_filename(g_get_user_state_dir(), identifier.c_str(),
                                 std::string(downloads::kStateFileName).c_str(), nullptr);
  state_path_ = path;
  g_free(path);
  // The system's proxy settings and certificate trust are the session's defaults; no
  // handler accepts a certificate the system does not trust.
  // For comparisons with the engine's own transfers (bench/download_rate.py).
  by_engine_ = g_getenv("TARVO_DOWNLOADS_BY_ENGINE") != nullptr;
  // The unit of the pauses between tries (a second): the tests make it shorter.
  if (const char* unit = g_getenv("TARVO_DOWNLOAD_RETRY_UNIT_MS")) {
    const gint64 milliseconds = g_ascii_strtoll(unit, nullptr, 10);
    if (milliseconds > 0 && milliseconds <= 1000)
      retry_unit_ = std::chrono::milliseconds(milliseconds);
  }
  const auto silence = std::max<guint>(
      kShortestSilenceSeconds, static_cast<guint>(retry_unit_.count() * kSilenceUnits / 1000));
  // The languages asked for are the locale's, as the engine's own requests say them.
  const char* locale = setlocale(LC_CTYPE, nullptr);
  const std::string languages = downloads::accept_language_of_locale(locale ? locale : "");
  session_ = GRef<SoupSession>::adopt(soup_session_new_with_options(
      "timeout", silence, "max-conns-per-host", 6, "accept-language", languages.c_str(), nullptr));
  monitor_ = g_network_monitor_get_default();
  g_signal_connect(monitor_, "network-changed", G_CALLBACK(on_network_changed), this);
  hsts_ = GRef<SoupHSTSEnforcer>::adopt(soup_hsts_enforcer_new());
  soup_session_add_feature(session_.get(), SOUP_SESSION_FEATURE(hsts_.get()));
  writer_ = g_thread_pool_new(write_in_thread, &latest_write_, 1, FALSE, nullptr);
  g_weak_ref_init(&first_view_, nullptr);
  list_.add_observer(this);
}

Transfers::~Transfers() {
  list_.remove_observer(this);
  actions_->let_go();
  if (writer_ != nullptr) g_thread_pool_free(writer_, FALSE, TRUE);
  g_signal_handlers_disconnect_by_data(monitor_, this);
  for (auto& [id, carried] : carried_) g_weak_ref_clear(&carried.view);
  g_weak_ref_clear(&first_view_);
}

void Transfers::use_web_context(WebKitWebContext* context) {
  WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context);
  cookies_ = webkit_website_data_manager_get_cookie_manager(data);
  hsts_database_ = hsts_database_of(data);
  // What a folder someone else could have written holds is not the user's to resume: the
  // downloads are kept in memory only for this run.
  g_autofree gchar* folder = g_path_get_dirname(state_path_.c_str());
  if (!prepare_private_folder(folder, {})) {
    loaded_ = true;
    state_private_ = false;
    return;
  }
  downloads::KeptDownloads state = downloads::parse_download_state(
      read_small_file(state_path_), app_.launcher().downloads_folder());
  // The bytes of a download that gave up long ago are let go, with its name.
  const std::int64_t now = g_get_real_time() / G_USEC_PER_SEC;
  for (downloads::PendingDownload& record : state.pending) {
    if (record.given_up && now - record.given_up_at > downloads::kKeepGivenUpSeconds) {
      let_go_of(record);
      continue;
    }
    pending_.push_back(std::move(record));
  }
  list_.restore(rows_of(state.recent), actions_);
  loaded_ = true;
}

bool Transfers::may_carry(WebKitDownload* download) const {
  if (by_engine_ || g_object_get_data(G_OBJECT(download), kEngineOnlyKey) != nullptr) return false;
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* method = webkit_uri_request_get_http_method(request);
  if (method != nullptr && std::strcmp(method, "GET") != 0) return false;
  const auto address = url::parse(webkit_uri_request_get_uri(request));
  if (!address || (address->scheme() != "http" && address->scheme() != "https")) return false;
  // The file itself: an answer asking for credentials, or anything but the whole file,
  // stays with the engine and its own checks.
  WebKitURIResponse* response = webkit_download_get_response(download);
  return response != nullptr && webkit_uri_response_get_status_code(response) == 200 &&
         webkit_download_get_web_view(download) != nullptr;
}

bool Transfers::carry(std::uint64_t id, WebKitDownload* download, const std::string& destination,
                      DownloadHook hook, NavigationHook navigation, bool unasked) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  const auto address =
      url::parse(webkit_uri_request_get_uri(webkit_download_get_request(download)));
  struct stat reserved {};
  if (!address || ::lstat(destination.c_str(), &reserved) != 0) return false;
  downloads::PendingDownload record;
  record.url = address->href();
  record.referrer = referrer_for(webkit_web_view_get_uri(view), *address);
  record.final_path = destination;
  record.unasked = unasked;
  record.reservation = {reserved.st_dev, reserved.st_ino, reserved.st_ctim.tv_sec,
                        reserved.st_ctim.tv_nsec};
  start(id, std::move(record), view, std::move(hook), std::move(navigation));
  return true;
}

void Transfers::resume_pending(WebKitWebView* view, DownloadHook hook, NavigationHook navigation) {
  g_weak_ref_set(&first_view_, view);
  std::vector<downloads::PendingDownload> pending = std::move(pending_);
  pending_.clear();
  for (downloads::PendingDownload& record : pending) {
    const std::uint64_t id = ++ids_;
    const auto address = url::parse(record.url);
    if (!address) continue;  // the state's reader lets none such through
    // An address the window would not go to now is not fetched, whatever the file says.
    if (navigation && !navigation(*address, NavigationCause::kDownload)) {
      let_go_of(record);
      continue;
    }
    // One that gave up is listed as failed, and waits for the user to ask again.
    if (record.given_up) {
      start(id, std::move(record), view, hook, navigation);
      continue;
    }
    DownloadEvent event{DownloadEvent::Kind::kResumed, id, *address, record.final_path};
    event.reservation = reserved_file_of(record.final_path, record.reservation);
    const bool go = hook ? guard_hook(app_, "download", false, [&] { return hook(event); }) : false;
    if (!go) {
      let_go_of(record);
      continue;
    }
    // Its name may have been let go of meanwhile (its empty file removed or touched).
    move_partial(record, event.destination);
    if (event.reservation) record.reservation = reservation_of(*event.reservation);
    start(id, std::move(record), view, hook, navigation);
  }
  write_state();
}

// The sites that asked for HTTPS only, as the engine knows them now: a request to one of
// them over http goes over https, as the engine's would. The engine's database is read
// afresh for each download, since the engine adds to it as it goes, into the session's
// own list (a feature is never swapped under requests in flight).
void Transfers::follow_engines_hsts() {
  if (hsts_database_.empty() || !g_file_test(hsts_database_.c_str(), G_FILE_TEST_IS_REGULAR)) {
    return;
  }
  SoupHSTSEnforcer* engines = soup_hsts_enforcer_db_new(hsts_database_.c_str());
  GList* policies = soup_hsts_enforcer_get_policies(engines, TRUE);
  for (GList* it = policies; it != nullptr; it = it->next) {
    soup_hsts_enforcer_set_policy(hsts_.get(), static_cast<SoupHSTSPolicy*>(it->data));
  }
  g_list_free_full(policies, reinterpret_cast<GDestroyNotify>(soup_hsts_policy_free));
  g_object_unref(engines);
}

void Transfers::start(std::uint64_t id, downloads::PendingDownload record, WebKitWebView* view,
                      DownloadHook hook, NavigationHook navigation) {
  follow_engines_hsts();
  if (view != nullptr) {
    soup_session_set_user_agent(session_.get(),
                                webkit_settings_get_user_agent(webkit_web_view_get_settings(view)));
  }
  const url::Url address = *url::parse(record.url);
  downloads::DownloadRow row;
  row.file_name = name_of(record.final_path);
  row.path = downloads::partial_path_of(record.final_path);  // where it is written meanwhile
  row.address = record.url;
  row.total = record.total;
  row.received = record.bytes;
  row.state =
      record.paused ? downloads::DownloadState::kPaused : downloads::DownloadState::kDownloading;
  row.can_pause = true;
  row.can_retry = true;
  const bool given_up = record.given_up;
  if (given_up) {
    row.state = downloads::DownloadState::kFailed;
    row.failure_reason = record.reason;
    row.earlier_session = true;
    row.bytes_kept = downloads::BytesKept::kYes;  // kept for Reintentar: never pushed out
  }
  auto transfer = std::make_shared<Transfer>(
      id, std::move(record),
      Transfer::Network{session_.get(), cookies_, monitor_, std::move(navigation), retry_unit_},
      *this);
  auto& carried = carried_[id];
  carried.transfer = transfer;
  carried.hook = std::move(hook);
  carried.url = address;
  g_weak_ref_init(&carried.view, view);
  carried.phase = given_up ? Transfer::Phase::kGivenUp : Transfer::Phase::kConnecting;
  carried.row = list_.add(std::move(row), actions_);
  if (!given_up) progress_.update(id, 0);
  write_state();
  transfer->start();
}

void Transfers::quit() {
  for (auto& [id, carried] : carried_) carried.transfer->stop_for_quit();
  write_state();
  // Every write is on the disk before the program ends.
  g_thread_pool_free(std::exchange(writer_, nullptr), FALSE, TRUE);
}

Transfer* Transfers::by_row(downloads::DownloadId row) {
  for (auto& [id, carried] : carried_) {
    if (carried.row == row) return carried.transfer.get();
  }
  return nullptr;
}

void Transfers::act(downloads::DownloadId row, downloads::DownloadAction action) {
  guard_hook(app_, "download", [&] {
    using downloads::DownloadAction;
    if (action == DownloadAction::kShow || action == DownloadAction::kOpen) {
      const downloads::DownloadRow* listed = list_.find(row);
      if (listed == nullptr || listed->path.empty()) return;
      if (action == DownloadAction::kShow) return (void)app_.launcher().reveal({listed->path});
      gchar* uri = g_filename_to_uri(listed->path.c_str(), nullptr, nullptr);
      if (uri != nullptr) (void)app_.launcher().open_external(uri);
      g_free(uri);
      return;
    }
    if (Transfer* kept = by_row(row);
        action == DownloadAction::kRetry && kept && kept->phase() == Transfer::Phase::kGivenUp) {
      return carry_on_given_up(kept->id());
    }
    if (action == DownloadAction::kRetry) {
      const auto it = retries_.find(row);
      std::function<void()> again;
      if (it != retries_.end()) {
        again = std::move(it->second);
        retries_.erase(it);
      } else if (const downloads::DownloadRow* listed = list_.find(row);
                 listed != nullptr && listed->earlier_session && listed->can_retry) {
        // A row of an earlier run: asked for again by the first window, as it was then.
        auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&first_view_));
        if (view == nullptr) return;
        again = download_again(view, listed->address);
        g_object_unref(view);
      }
      if (!again) return;
      // The new download gets a row of its own, through the same path as the first.
      list_.remove(row);
      return again();
    }
    Transfer* transfer = by_row(row);
    if (transfer == nullptr) return;
    const auto alive = transfer->shared_from_this();  // lives through its own end
    if (action == DownloadAction::kPause) transfer->pause();
    if (action == DownloadAction::kResume) transfer->resume();
    if (action == DownloadAction::kCancel) transfer->cancel();
  });
}

void Transfers::write_state() {
  // Until the file is read, a write would replace what earlier runs left.
  if (!loaded_ || !state_private_) return;
  downloads::KeptDownloads kept;
  kept.pending = pending_;  // of earlier runs, while no window has taken them on
  for (const auto& [id, carried] : carried_) {
    if (carried.transfer->phase() != Transfer::Phase::kEnded) {
      kept.pending.push_back(carried.transfer->record());
    }
  }
  // A row of a download that gave up is kept with its bytes, among those under way.
  std::vector<downloads::DownloadRow> finished = list_.finished_rows();
  std::erase_if(finished, [&](const downloads::DownloadRow& row) {
    const Transfer* transfer = by_row(row.id);
    return transfer != nullptr && transfer->phase() == Transfer::Phase::kGivenUp;
  });
  kept.recent = recent_of(finished);
  std::string text = downloads::serialise_download_state(kept);
  if (writer_ == nullptr) return write_state_file(state_path_, text);
  g_thread_pool_push(writer_, new StateWrite{state_path_, std::move(text), ++latest_write_},
                     nullptr);
}

void Transfers::on_row_added(const downloads::DownloadRow& row) {
  if (downloads::is_finished(row.state)) write_state();
}

void Transfers::on_row_changed(const downloads::DownloadRow& row) {
  if (downloads::is_finished(row.state)) write_state();
}

void Transfers::progressed(Transfer& transfer) {
  const auto it = carried_.find(transfer.id());
  if (it == carried_.end()) return;
  if (const auto total = transfer.total(); total && *total > 0) {
    progress_.update(transfer.id(),
                     static_cast<double>(transfer.received()) / static_cast<double>(*total));
  }
  Carried& carried = it->second;
  list_.progress(carried.row, transfer.received(), transfer.total(),
                 std::chrono::steady_clock::now());
  if (state_of(transfer.phase()) != state_of(carried.phase)) {
    list_.set_state(carried.row, state_of(transfer.phase()));
  }
  carried.phase = transfer.phase();
}

void Transfers::record_changed(Transfer&) { write_state(); }

void Transfers::gave_up(Transfer& transfer, DownloadFailure failure) {
  const auto it = carried_.find(transfer.id());
  if (it == carried_.end()) return;
  it->second.phase = Transfer::Phase::kGivenUp;
  progress_.end(transfer.id());
  // The list's observers may let rows go meanwhile, and this one's entry with them: look
  // it up again afterwards.
  list_.set_state(it->second.row, downloads::DownloadState::kFailed,
                  downloads::failure_reason(failure), downloads::BytesKept::kYes);
  const auto still = carried_.find(transfer.id());
  if (still == carried_.end()) return write_state();
  Carried& carried = still->second;
  if (carried.hook) {
    auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&carried.view));
    DownloadEvent event{DownloadEvent::Kind::kFinished, transfer.id(), carried.url,
                        transfer.final_path(), false};
    event.failure = failure;
    event.window_focused = window_focused(view);
    event.unasked = transfer.record().unasked;
    event.kept = true;
    // The notice's Reintentar carries on from the bytes kept, as the list's does.
    event.retry = [actions = std::weak_ptr<RowActions>(actions_), row = carried.row] {
      if (auto alive = actions.lock()) alive->retry(row);
    };
    guard_hook(app_, "download", [&] { (void)carried.hook(event); });
    if (view != nullptr) g_object_unref(view);
  }
  write_state();
}

void Transfers::carry_on_given_up(std::uint64_t id) {
  const auto it = carried_.find(id);
  if (it == carried_.end()) return;
  Carried& carried = it->second;
  const auto transfer = carried.transfer;
  if (transfer->phase() != Transfer::Phase::kGivenUp) return;
  // The name is claimed again, as at a launch: the same one while its empty file is there.
  DownloadEvent event{DownloadEvent::Kind::kResumed, id, carried.url, transfer->final_path()};
  event.reservation = reserved_file_of(transfer->final_path(), transfer->record().reservation);
  const bool go = carried.hook
                      ? guard_hook(app_, "download", false, [&] { return carried.hook(event); })
                      : true;
  if (!go || !event.reservation) return transfer->cancel();
  transfer->move_to(event.destination, reservation_of(*event.reservation));
  list_.set_path(carried.row, downloads::partial_path_of(transfer->final_path()));
  progress_.update(id, 0);
  transfer->resume();
}

void Transfers::on_row_removed(downloads::DownloadId row) {
  // A row let go of takes the bytes kept for it along.
  if (Transfer* kept = by_row(row); kept && kept->phase() == Transfer::Phase::kGivenUp) {
    const auto alive = kept->shared_from_this();
    return kept->cancel();
  }
  write_state();
}

void Transfers::started_over(Transfer& transfer) {
  const auto it = carried_.find(transfer.id());
  if (it == carried_.end() || !it->second.hook) return;
  DownloadEvent event{DownloadEvent::Kind::kRestarted, transfer.id(), it->second.url,
                      transfer.final_path()};
  guard_hook(app_, "download", [&] { (void)it->second.hook(event); });
}

void Transfers::ended(Transfer& transfer, DownloadFailure failure,
                      std::optional<FileIdentity> written) {
  const auto it = carried_.find(transfer.id());
  if (it == carried_.end()) return;
  Carried carried = std::move(it->second);
  carried_.erase(it);
  auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&carried.view));
  g_weak_ref_clear(&carried.view);
  progress_.end(transfer.id());
  const bool handed_back = transfer.wants_credentials() && view != nullptr;
  const bool retriable = !handed_back && view != nullptr && failure != DownloadFailure::kNone &&
                         failure != DownloadFailure::kCancelled;
  std::function<void()> again;
  if (retriable) again = download_again(view, carried.url.href());

  // The hook says where the file is now: its name, set aside, or gone.
  // A file that failed its digest was already set aside under its marked name.
  const bool set_aside = failure == DownloadFailure::kDigestMismatch && written.has_value();
  std::string now_at = failure == DownloadFailure::kNone || set_aside ? transfer.final_path() : "";
  if (carried.hook) {
    DownloadEvent event{DownloadEvent::Kind::kFinished, transfer.id(), carried.url,
                        transfer.final_path(), failure == DownloadFailure::kNone};
    // Handed back, the name is let go first, for the engine's own download to take it.
    event.failure = handed_back ? DownloadFailure::kCancelled : failure;
    event.window_focused = window_focused(view);
    event.written = written;
    event.retry = again;
    event.set_aside = set_aside;
    event.unasked = transfer.record().unasked;
    guard_hook(app_, "download", [&] { (void)carried.hook(event); });
    now_at = event.destination;
  }

  // The row: gone when cancelled or handed back (the engine's download has a row of its own).
  if (failure == DownloadFailure::kCancelled || handed_back) {
    list_.remove(carried.row);
  } else {
    list_.progress(carried.row, transfer.received(), transfer.total(),
                   std::chrono::steady_clock::now());
    list_.set_path(carried.row, now_at);
    if (failure == DownloadFailure::kNone) {
      list_.set_state(carried.row, transfer.record().digest ? downloads::DownloadState::kVerified
                                                            : downloads::DownloadState::kCompleted);
    } else if (failure == DownloadFailure::kDigestMismatch) {
      list_.set_state(carried.row, downloads::DownloadState::kUnverified);
    } else {
      list_.set_state(carried.row, downloads::DownloadState::kFailed,
                      downloads::failure_reason(failure));
    }
    if (again) {
      retries_[carried.row] = again;
      if (retries_.size() > downloads::kMaxRecent) retries_.erase(retries_.begin());
    }
  }
  write_state();
  if (handed_back) {
    // The engine asks the user for the credentials, as for any page.
    const std::string address = carried.url.href();
    WebKitDownload* download = webkit_web_view_download_uri(view, address.c_str());
    if (download != nullptr) {
      g_object_set_data(G_OBJECT(download), kEngineOnlyKey, GINT_TO_POINTER(1));
      if (!transfer.record().unasked) mark_asked_by_user(download);
      g_object_unref(download);
    }
  }
  if (view != nullptr) g_object_unref(view);
}

void Transfers::on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
  auto* self = static_cast<Transfers*>(data);
  if (!available) return;
  guard_hook(self->app_, "download", [&] {
    std::vector<std::shared_ptr<Transfer>> waiting;
    for (const auto& [id, carried] : self->carried_) waiting.push_back(carried.transfer);
    for (const auto& transfer : waiting) transfer->network_back();
  });
}

}  // namespace tarvo::shell::gtk
