// Shows the pages of granted origins in a page process that knows they may post
// notifications. The engine tells a page process which origins may post as it starts, and
// never after (see shell/process_renewal.hpp): for a page of a granted origin that the
// running process was not told of, the window drops the answer as it is about to be shown,
// ends the process and loads the same request in a new one. The page before it has run its
// beforeunload handler, as for any navigation, but not its pagehide or unload handlers,
// and the server is asked for the page twice. The page reached through a redirect is left
// in the running process: asked again, a one-time address (a sign-in's return with its
// code) would fail. The engine does not tell location.replace() from other loads by
// script, so such a page gets a history entry of its own when it is loaded anew.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "shell/gtk/web_notifications.hpp"
#include "shell/process_renewal.hpp"

namespace tarvo::shell::gtk {

class GrantedPageProcess {
 public:
  GrantedPageProcess(WebKitWebView* view, NotificationGrants& grants);
  ~GrantedPageProcess();
  GrantedPageProcess(const GrantedPageProcess&) = delete;
  GrantedPageProcess& operator=(const GrantedPageProcess&) = delete;

 private:
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer self);
  // Remembers whether the navigation steps through the history.
  void note(WebKitNavigationAction* action);
  // Shows the page of this answer in a new page process, when it needs one; true if so.
  bool renew_for(WebKitResponsePolicyDecision* decision);
  // Ends the page process and loads the address again, outside the engine's signal.
  void renew_later(std::string address);

  struct Renewal;

  WebKitWebView* view_;
  NotificationGrants& grants_;
  ProcessRenewals renewals_;
  // The address of the last back, forward or reload step asked for: loading it anew in a
  // new process would add a history entry.
  std::string history_step_;
  // The address a server's redirect led to last.
  std::string redirected_to_;
  // Loads the top frame has started: a renewal goes ahead only if none started after the
  // answer it replaces was dropped (a frame's navigation does not count).
  unsigned long loads_started_ = 0;
  guint pending_renewal_ = 0;
};

}  // namespace tarvo::shell::gtk
