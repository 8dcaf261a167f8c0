// Follows one download of the web engine from its start to its end and tells the
// window's download hook: where to save it (no dialog, ever), and whether it completed.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>

#include "shell/gtk/downloads/engine_downloads.hpp"
#include "shell/gtk/downloads/transfers.hpp"
#include "shell/gtk/launcher_entry.hpp"
#include "shell/shell.hpp"

namespace tarvo::shell::gtk {

// Watches download until it ends; hook may be unset (downloads then go where proposed).
// Every call into the hook is guarded: a throw stops app and the download is cancelled.
// The address that finally answers, after any redirects, must pass navigation (when set),
// as a navigation there would; an answer that holds only part of the file fails the
// download. Its progress goes to progress, and its row of the downloads panel to panel,
// which must both outlive the download. Once its destination is decided, a download that
// transfers may carry is handed over to them (the engine's cancelled): they judge each
// redirect by navigation too, and give it a row of their own.
// user_active: the user gave the window input a moment ago; with it, or when the program
// itself asked for the download (mark_asked_by_user), it is not one the page started on its
// own (see DownloadEvent::unasked).
void track_download(WebKitDownload* download, DownloadHook hook, NavigationHook navigation,
                    bool user_active, App& app, std::uint64_t id, LauncherEntry& progress,
                    EngineDownloads& panel, Transfers* transfers = nullptr);

// Marks a download the program starts for the user (a link clicked on their behalf, a
// retry), as soon as the engine hands it over.
void mark_asked_by_user(WebKitDownload* download);

}  // namespace tarvo::shell::gtk
