// Starts the downloads of the links that the page in the window's top frame activates (see
// downloads/link_download.hpp), so that every file of a "download all" is saved, not only the
// last. The bridge asks; the request is judged against the committed document and by the
// window's navigation hook, as the engine's own download of the link would be, and needs
// the user's own recent input to the view (see shell/user_activation.hpp): without it the
// page gets what the engine alone gives.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "shell/shell.hpp"
#include "shell/user_activation.hpp"

namespace tarvo::shell::gtk {

// The name under which the bridge's requests arrive, in its own script world.
inline constexpr char kLinkDownloadHandler[] = "tarvoDownload";

// The download attribute of the link that started download, if the shell started it: the
// name to save under when the server suggests none.
const char* link_download_name(WebKitDownload* download);

class LinkDownloads {
 public:
  LinkDownloads(WebKitWebView* view, WebKitUserContentManager* manager, App& app,
                NavigationHook navigation, UserActivation& activation);
  ~LinkDownloads();
  LinkDownloads(const LinkDownloads&) = delete;
  LinkDownloads& operator=(const LinkDownloads&) = delete;

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  // Starts the download; the reply answers once it has ended, so the bridge may let go of
  // the data it read for it. False when refused.
  bool start(const std::string& message, JSCContext* context, WebKitScriptMessageReply* reply);

  WebKitWebView* view_;
  WebKitUserContentManager* manager_;
  App& app_;
  NavigationHook navigation_;
  std::string committed_;       // the address of the document last committed in the view
  UserActivation& activation_;  // the window's record of the user's input
};

}  // namespace tarvo::shell::gtk
