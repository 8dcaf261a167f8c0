// Follows one download of the web engine from its start to its end and tells the
// window's download hook: where to save it (no dialog, ever), and whether it completed.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>

#include "shell/gtk/launcher_entry.hpp"
#include "shell/gtk/transfers.hpp"
#include "shell/shell.hpp"

namespace tarvo::shell::gtk {

// Watches download until it ends; hook may be unset (downloads then go where proposed).
// Every call into the hook is guarded: a throw stops app and the download is cancelled.
// Its progress goes to progress, which must outlive the download. Once its destination is
// decided, a download that transfers may carry is handed over to them (the engine's
// cancelled), with navigation to judge where redirects lead.
void track_download(WebKitDownload* download, DownloadHook hook, App& app, std::uint64_t id,
                    LauncherEntry& progress, Transfers* transfers = nullptr,
                    NavigationHook navigation = {});

}  // namespace tarvo::shell::gtk
