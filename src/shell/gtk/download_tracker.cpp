#include "shell/gtk/download_tracker.hpp"

#include <limits.h>
#include <unistd.h>

#include <string>

#include "shell/fatal.hpp"
#include "shell/file_name.hpp"
#include "shell/gtk/gobject_ref.hpp"
#include "shell/gtk/link_downloads.hpp"

namespace tarvo::shell::gtk {

namespace {

constexpr std::string_view kDefaultFileName = "descarga";

struct Tracked {
  GRef<WebKitDownload> download;
  DownloadHook hook;
  App* app;
  std::uint64_t id;
  LauncherEntry* progress;
  url::Url url;
  bool delivered = false;  // the hook saw the request
  bool failed = false;
};

// The Downloads folder, else the working folder, else none.
std::string proposal_folder(App& app) {
  std::string folder = app.launcher().downloads_folder();
  if (!folder.empty()) return folder;
  char working[PATH_MAX];
  return ::getcwd(working, sizeof working) != nullptr ? working : "";
}

void decide_destination(WebKitDownload* download, const gchar* suggested, Tracked* tracked) {
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  const auto url = url::parse(uri != nullptr ? uri : "");
  if (!url) return webkit_download_cancel(download);
  tracked->url = *url;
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
  } else {
    // A reserved destination is the download's own empty file: the engine, which otherwise
    // refuses any existing entry (and then deletes it), writes into it.
    webkit_download_set_allow_overwrite(download, event.reserved);
    webkit_download_set_destination(download, destination);
  }
  g_free(destination);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* tracked = static_cast<Tracked*>(data);
  guard_hook(*tracked->app, "download", [&] { decide_destination(download, suggested, tracked); });
  return TRUE;  // decided: no dialog
}

void on_failed(WebKitDownload*, GError*, gpointer data) {
  static_cast<Tracked*>(data)->failed = true;
}

void on_progress(WebKitDownload* download, GParamSpec*, gpointer data) {
  auto* tracked = static_cast<Tracked*>(data);
  guard_hook(*tracked->app, "download", [&] {
    tracked->progress->update(tracked->id, webkit_download_get_estimated_progress(download));
  });
}

// Comes after "failed" too: only a download that never failed is complete.
void on_finished(WebKitDownload* download, gpointer data) {
  auto* tracked = static_cast<Tracked*>(data);
  g_signal_handlers_disconnect_by_data(download, tracked);
  guard_hook(*tracked->app, "download", [&] {
    tracked->progress->end(tracked->id);
    if (!tracked->delivered) return;
    const char* written = webkit_download_get_destination(download);
    gchar* path = written != nullptr ? g_filename_from_uri(written, nullptr, nullptr) : nullptr;
    const std::string destination = path != nullptr ? path : "";
    g_free(path);
    DownloadEvent event{DownloadEvent::Kind::kFinished, tracked->id, tracked->url, destination,
                        !tracked->failed};
    (void)tracked->hook(event);
  });
  delete tracked;
}

}  // namespace

void track_download(WebKitDownload* download, DownloadHook hook, App& app, std::uint64_t id,
                    LauncherEntry& progress) {
  auto* tracked = new Tracked{GRef<WebKitDownload>::retain(download),
                              std::move(hook),
                              &app,
                              id,
                              &progress,
                              {},
                              false,
                              false};
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), tracked);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), tracked);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), tracked);
  g_signal_connect(download, "notify::estimated-progress", G_CALLBACK(on_progress), tracked);
  progress.update(id, 0);
}

}  // namespace tarvo::shell::gtk
