/*
 * Joins two sides by row id: the engine's reports on a transfer become changes to the list, and a
 * button's call comes back with the id to look up the transfer or the row. Every row added here
 * gets an entry in transfers_, made once the list has handed out the id and erased when the list
 * reports the row removed. The entry holds the download strongly until it ends, but its view only
 * weakly, so a row left in the list does not keep a closed window's view alive.
 */
#include "shell/gtk/downloads/engine_downloads.hpp"

#include <chrono>
#include <cstring>

#include "downloads/download_text.hpp"
#include "shell/file_name.hpp"
#include "shell/gtk/downloads/download_tracker.hpp"

namespace tarvo::shell::gtk {

namespace {

using downloads::DownloadId;
using downloads::DownloadState;

std::string request_address(WebKitDownload* download) {
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  return uri != nullptr ? uri : "";
}

// Asking again is the same request only for a plain GET of a web address: a form's
// answer would be fetched without its form, and a blob: has gone with its page.
bool can_ask_again(WebKitDownload* download, const std::string& address) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* method = webkit_uri_request_get_http_method(request);
  const bool get = method == nullptr || std::strcmp(method, "GET") == 0;
  return get && (address.starts_with("https://") || address.starts_with("http://"));
}

// GObject records where a GWeakRef lies, so it must not move: it lives on the heap, and the map
// entry holds a pointer to it. The deleter clears it before freeing it, or GObject could later
// write to freed memory.
std::shared_ptr<GWeakRef> weak_view(WebKitDownload* download) {
  auto weak = std::shared_ptr<GWeakRef>(new GWeakRef, [](GWeakRef* ref) {
    g_weak_ref_clear(ref);
    delete ref;
  });
  g_weak_ref_init(weak.get(), webkit_download_get_web_view(download));
  return weak;
}

}  // namespace

// add_row needs shared_from_this, which throws unless a shared_ptr already owns the object, hence
// this factory. The list gets a plain pointer as its observer, which the destructor takes back.
std::shared_ptr<EngineDownloads> EngineDownloads::create(downloads::DownloadList& list,
                                                         Launcher& launcher) {
  std::shared_ptr<EngineDownloads> made(new EngineDownloads(list, launcher));
  list.add_observer(made.get());
  return made;
}

EngineDownloads::EngineDownloads(downloads::DownloadList& list, Launcher& launcher)
    : list_(list), launcher_(launcher) {}

EngineDownloads::~EngineDownloads() { list_.remove_observer(this); }

// Sets the address and can_retry itself, whatever the caller left in them. The running download
// stays empty here and started fills it in, so cancel does nothing on a row that failed
// unanswered.
DownloadId EngineDownloads::add_row(WebKitDownload* download, downloads::DownloadRow row) {
  row.address = request_address(download);
  row.can_retry = can_ask_again(download, row.address);
  const DownloadId id = list_.add(row, shared_from_this());
  transfers_[id] = Transfer{{}, weak_view(download), row.address};
  return id;
}

DownloadId EngineDownloads::started(WebKitDownload* download, const std::string& path) {
  downloads::DownloadRow row;
  row.file_name = safe_file_name(path, "descarga");  // its last component
  row.path = path;
  const DownloadId id = add_row(download, std::move(row));
  transfers_[id].running = GRef<WebKitDownload>::retain(download);
  return id;
}

void EngineDownloads::progressed(DownloadId row, WebKitDownload* download) {
  // No response yet, or a length of 0, counts as an unknown total. With 500 bytes received, a
  // length of 2000 is passed on as 500 of 2000, and a length of 0 as 500 with no total.
  WebKitURIResponse* response = webkit_download_get_response(download);
  const guint64 length = response != nullptr ? webkit_uri_response_get_content_length(response) : 0;
  list_.progress(row, webkit_download_get_received_data_length(download),
                 length > 0 ? std::optional<std::uint64_t>(length) : std::nullopt,
                 std::chrono::steady_clock::now());
}

void EngineDownloads::finished(DownloadId row, DownloadFailure failure, bool checked,
                               const std::string& path) {
  // Let go on every outcome, so that a later cancel finds nothing running and the row does not
  // hold on to an ended download.
  if (const auto it = transfers_.find(row); it != transfers_.end()) it->second.running.reset();
  if (failure == DownloadFailure::kCancelled) return list_.remove(row);
  // Set before the state, so that whoever is told of the new state already finds the file's
  // present path in the row.
  list_.set_path(row, path);
  switch (failure) {
    case DownloadFailure::kNone:
      return list_.set_state(row, checked ? DownloadState::kVerified : DownloadState::kCompleted);
    case DownloadFailure::kDigestMismatch:
      return list_.set_state(row, DownloadState::kUnverified);
    default:
      return list_.set_state(row, DownloadState::kFailed, downloads::failure_reason(failure));
  }
}

// The row has no path, so show and open do nothing on it; retry still has its address and view.
void EngineDownloads::failed_unanswered(WebKitDownload* download, const std::string& name,
                                        DownloadFailure failure) {
  downloads::DownloadRow row;
  row.file_name = name;
  row.state = DownloadState::kFailed;
  row.failure_reason = downloads::failure_reason(failure);
  add_row(download, std::move(row));
}

void EngineDownloads::cancel(DownloadId id) {
  const auto it = transfers_.find(id);
  // The engine deletes what it wrote, and says "failed" and "finished": the row goes then.
  if (it != transfers_.end() && it->second.running)
    webkit_download_cancel(it->second.running.get());
}

void EngineDownloads::retry(DownloadId id) {
  const auto it = transfers_.find(id);
  if (it == transfers_.end()) return;
  // g_weak_ref_get returns a strong reference, which keeps the view alive until the unref at the
  // end.
  auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(it->second.view.get()));
  if (view == nullptr) return;  // its window is gone
  // A copy, because removing the row erases this entry through on_row_removed and leaves the
  // iterator dangling.
  const std::string address = it->second.address;
  // The new download gets a row of its own, through the same path as the first: the
  // window's hook names and reserves its file.
  list_.remove(id);
  WebKitDownload* again = webkit_web_view_download_uri(view, address.c_str());
  if (again != nullptr) {
    mark_asked_by_user(again);
    g_object_unref(again);
  }
  g_object_unref(view);
}

void EngineDownloads::show(DownloadId id) {
  if (const auto* row = list_.find(id); row != nullptr && !row->path.empty()) {
    (void)launcher_.reveal({row->path});  // a missing file manager changes nothing
  }
}

void EngineDownloads::open(DownloadId id) {
  const auto* row = list_.find(id);
  if (row == nullptr || row->path.empty()) return;
  // Escapes what a URI cannot hold, such as a space as %20, and gives null for a path that is not
  // absolute; nothing is opened then.
  gchar* uri = g_filename_to_uri(row->path.c_str(), nullptr, nullptr);
  if (uri != nullptr) (void)launcher_.open_external(uri);
  g_free(uri);
}

}  // namespace tarvo::shell::gtk
