#include "shell/gtk/downloads/download_tracker.hpp"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "downloads/content_range.hpp"
#include "shell/fatal.hpp"
#include "shell/file_name.hpp"
#include "shell/gtk/downloads/download_outcome.hpp"
#include "shell/gtk/downloads/file_hasher.hpp"
#include "shell/gtk/downloads/link_downloads.hpp"
#include "shell/gtk/gobject_ref.hpp"

namespace tarvo::shell::gtk {

namespace {

constexpr std::string_view kDefaultFileName = "descarga";

struct Tracked {
  GRef<WebKitDownload> download;
  DownloadHook hook;
  NavigationHook navigation;
  App* app;
  std::uint64_t id;
  LauncherEntry* progress;
  EngineDownloads* panel;
  Transfers* transfers;
  url::Url url;
  bool delivered = false;    // the hook saw the request
  bool handed_over = false;  // the shell carries the bytes; the engine's download is over
  bool failed = false;
  DownloadFailure failure = DownloadFailure::kNone;
  std::optional<FileIdentity> written{};  // the file the engine finished writing
  downloads::DownloadId row = 0;          // in the downloads panel, once it goes ahead
  bool checked = false;                   // against a digest the server declared
  bool unasked = false;                   // see DownloadEvent::unasked
  std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
};

constexpr char kAskedKey[] = "tarvo-asked-by-user";

// The Downloads folder, else the working folder, else none.
std::string proposal_folder(App& app) {
  std::string folder = app.launcher().downloads_folder();
  if (!folder.empty()) return folder;
  char working[PATH_MAX];
  return ::getcwd(working, sizeof working) != nullptr ? working : "";
}

// Whether the answer may be saved: it comes from an address the window would go to, and
// it holds the whole file. Else the download is cancelled before anything is written: a
// refused address silently, a partial answer told as the server's failure.
bool answer_acceptable(WebKitDownload* download, Tracked& tracked) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (response == nullptr) {  // nothing to judge: nothing to save
    tracked.failure = DownloadFailure::kServer;
    return false;
  }
  const char* answered = webkit_uri_response_get_uri(response);
  const auto from = url::parse(answered != nullptr ? answered : "");
  if (!from || (tracked.navigation && !tracked.navigation(*from, NavigationCause::kDownload))) {
    tracked.failure = DownloadFailure::kCancelled;
    return false;
  }
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* range =
      headers != nullptr ? soup_message_headers_get_one(headers, "Content-Range") : nullptr;
  const int status = static_cast<int>(webkit_uri_response_get_status_code(response));
  if (!answers_whole_file(
          status, range != nullptr ? std::optional<std::string_view>(range) : std::nullopt)) {
    tracked.failure = DownloadFailure::kServer;
    return false;
  }
  return true;
}

void decide_destination(WebKitDownload* download, const gchar* suggested, Tracked* tracked) {
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  const auto url = url::parse(uri != nullptr ? uri : "");
  if (!url) return webkit_download_cancel(download);
  tracked->url = *url;
  if (!answer_acceptable(download, *tracked)) return webkit_download_cancel(download);
  // A link's own name stands in when the server names no file, as for the engine's own
  // download of a link.
  WebKitURIResponse* response = webkit_download_get_response(download);
  const char* from_server =
      response != nullptr ? webkit_uri_response_get_suggested_filename(response) : nullptr;
  const char* link_name = link_download_name(download);
  if ((from_server == nullptr || *from_server == '\0') && link_name != nullptr &&
      *link_name != '\0') {
    suggested = link_name;
  }
  DownloadEvent event{
      DownloadEvent::Kind::kRequested, tracked->id, *url,
      proposed_destination(proposal_folder(*tracked->app), suggested != nullptr ? suggested : "",
                           kDefaultFileName)};
  // Marked once the engine has handed the program the download it asked for, which comes
  // after the engine reports it started.
  if (g_object_get_data(G_OBJECT(download), kAskedKey) != nullptr) tracked->unasked = false;
  event.unasked = tracked->unasked;
  event.began = tracked->began;
  bool go = true;
  if (tracked->hook) {
    tracked->delivered = true;
    go = guard_hook(*tracked->app, "download", false, [&] { return tracked->hook(event); });
  }
  // The engine wants an absolute file URI; a bare name lands in the working folder.
  gchar* absolute = g_canonicalize_filename(event.destination.c_str(), nullptr);
  gchar* destination = g_filename_to_uri(absolute, nullptr, nullptr);
  g_free(absolute);
  if (!go || destination == nullptr) {
    webkit_download_cancel(download);
  } else if (event.reserved && tracked->transfers != nullptr &&
             tracked->transfers->may_carry(download) &&
             tracked->transfers->carry(tracked->id, download, event.destination, tracked->hook,
                                       tracked->navigation, tracked->unasked)) {
    tracked->handed_over = true;
    webkit_download_cancel(download);
  } else {
    // A reserved destination is the download's own empty file: the engine, which otherwise
    // refuses any existing entry (and then deletes it), writes into it.
    webkit_download_set_allow_overwrite(download, event.reserved);
    webkit_download_set_destination(download, destination);
    // The panel shows what a window's hook let go ahead.
    if (tracked->delivered) tracked->row = tracked->panel->started(download, event.destination);
  }
  g_free(destination);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* tracked = static_cast<Tracked*>(data);
  guard_hook(*tracked->app, "download", [&] { decide_destination(download, suggested, tracked); });
  return TRUE;  // decided: no dialog
}

// The file written, if any, as a path.
std::string written_path(WebKitDownload* download) {
  const char* written = webkit_download_get_destination(download);
  gchar* path = written != nullptr ? g_filename_from_uri(written, nullptr, nullptr) : nullptr;
  const std::string destination = path != nullptr ? path : "";
  g_free(path);
  return destination;
}

void on_failed(WebKitDownload* download, GError* error, gpointer data) {
  auto* tracked = static_cast<Tracked*>(data);
  if (tracked->handed_over) return;
  tracked->failed = true;
  // A download the tracker refused already knows why.
  if (tracked->failure != DownloadFailure::kNone) return;
  guard_hook(*tracked->app, "download",
             [&] { tracked->failure = failure_of(download, error, written_path(download)); });
}

// Whether the user sees the window that started the download.
bool window_focused(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (view == nullptr) return false;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return GTK_IS_WINDOW(top) && gtk_widget_get_mapped(top) && gtk_window_is_active(GTK_WINDOW(top));
}

// Tells the hook how the download ended; the progress shown till then goes.
void deliver(Tracked& tracked, const std::string& destination, DownloadFailure failure) {
  guard_hook(*tracked.app, "download", [&] {
    tracked.progress->end(tracked.id);
    DownloadEvent event{DownloadEvent::Kind::kFinished, tracked.id, tracked.url, destination,
                        failure == DownloadFailure::kNone};
    event.failure = failure;
    event.unasked = tracked.unasked;
    event.window_focused = window_focused(tracked.download.get());
    event.written = tracked.written;
    (void)tracked.hook(event);
    // The hook has said where the file is now (set aside, or gone).
    tracked.panel->finished(tracked.row, failure, tracked.checked, event.destination);
  });
}

// The name a download that got no answer would have had: the link's own, else the last
// segment of its address's path, else the default.
std::string unanswered_name(WebKitDownload* download, const url::Url& url) {
  const char* link_name = link_download_name(download);
  if (link_name != nullptr && *link_name != '\0') return link_name;
  const std::string path = url.pathname();
  gchar* last = g_uri_unescape_string(path.substr(path.rfind('/') + 1).c_str(), nullptr);
  const std::string name = last != nullptr ? last : "";
  g_free(last);
  return name;
}

void tell_unstarted_failure(Tracked& tracked, WebKitDownload* download) {
  if (!tracked.hook) return;
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  const auto url = url::parse(uri != nullptr ? uri : "");
  if (!url) return;
  DownloadEvent event{DownloadEvent::Kind::kFinished, tracked.id, *url,
                      safe_file_name(unanswered_name(download, *url), kDefaultFileName)};
  event.failure =
      tracked.failure != DownloadFailure::kNone ? tracked.failure : DownloadFailure::kConnection;
  event.unasked = tracked.unasked;
  event.window_focused = window_focused(download);
  (void)tracked.hook(event);
  tracked.panel->failed_unanswered(download, event.destination, event.failure);
}

void on_progress(WebKitDownload* download, GParamSpec*, gpointer data) {
  auto* tracked = static_cast<Tracked*>(data);
  if (tracked->handed_over) return;
  guard_hook(*tracked->app, "download", [&] {
    tracked->progress->update(tracked->id, webkit_download_get_estimated_progress(download));
    if (tracked->row != 0) tracked->panel->progressed(tracked->row, download);
  });
}

// Comes after "failed" too: only a download that never failed is complete. A complete
// file whose response declared a digest is hashed first, off the main thread, and counts
// as complete only if it matches.
void on_finished(WebKitDownload* download, gpointer data) {
  std::shared_ptr<Tracked> tracked(static_cast<Tracked*>(data));
  g_signal_handlers_disconnect_by_data(download, tracked.get());
  if (tracked->handed_over) return;  // the transfer tells of it
  guard_hook(*tracked->app, "download", [&] {
    if (!tracked->delivered) {
      // A download the shell started itself can fail before any answer (refused, reset,
      // no such host) and so before the hook saw it: the hook is told of it all the same.
      tracked->progress->end(tracked->id);
      if (tracked->failed && tracked->failure != DownloadFailure::kCancelled) {
        tell_unstarted_failure(*tracked, download);
      }
      return;
    }
    const std::string destination = written_path(download);
    if (tracked->failed) {
      return deliver(*tracked, destination,
                     tracked->failure != DownloadFailure::kNone ? tracked->failure
                                                                : DownloadFailure::kConnection);
    }
    // What the digest will judge is this file: if another takes its name meanwhile, that
    // one is not ours to set aside.
    struct stat written {};
    if (::lstat(destination.c_str(), &written) == 0) {
      tracked->written = FileIdentity{written.st_dev, written.st_ino};
    }
    const auto declared = declared_digest_of(download);
    if (!declared) return deliver(*tracked, destination, DownloadFailure::kNone);
    tracked->checked = true;
    hash_file(destination, declared->algorithm,
              [tracked, destination, expected = declared->value](auto digest) {
                // An unreadable file is as good as a mismatching one.
                deliver(
                    *tracked, destination,
                    digest == expected ? DownloadFailure::kNone : DownloadFailure::kDigestMismatch);
              });
  });
}

}  // namespace

void mark_asked_by_user(WebKitDownload* download) {
  g_object_set_data(G_OBJECT(download), kAskedKey, GINT_TO_POINTER(1));
}

void track_download(WebKitDownload* download, DownloadHook hook, NavigationHook navigation,
                    bool user_active, App& app, std::uint64_t id, LauncherEntry& progress,
                    EngineDownloads& panel, Transfers* transfers) {
  auto* tracked = new Tracked{GRef<WebKitDownload>::retain(download),
                              std::move(hook),
                              std::move(navigation),
                              &app,
                              id,
                              &progress,
                              &panel,
                              transfers,
                              {}};
  tracked->unasked = !user_active;  // the program's own mark comes later, see below
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), tracked);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), tracked);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), tracked);
  g_signal_connect(download, "notify::estimated-progress", G_CALLBACK(on_progress), tracked);
  progress.update(id, 0);
}

}  // namespace tarvo::shell::gtk
