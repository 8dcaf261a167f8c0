// The web's Notification, as the engine gives it to pages, posted on the desktop by the
// shell. The engine owns the page's object (its attributes, data, events, close); the
// shell decides who may post, answers the engine's permission questions with the grant
// table, and posts through the program's notifier: same tag, same desktop notification;
// a click brings the window forward and reaches the page's object.
#pragma once

#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "shell/gtk/gobject_ref.hpp"
#include "shell/gtk/notifier.hpp"
#include "shell/shell.hpp"

namespace tarvo::shell::gtk {

// Which origins may post, told to every web process the engine starts: the shell's own
// pages, the granted origins that the grant table names outright, the window's target
// origin, and each granted origin whose page the window has shown since. Frames and
// navigations the window refuses teach it nothing: a page could fill the learnt places
// with made-up subdomains.
// Any other origin (a foreign frame inside a granted page) reads "denied"
// (src/shell/js/notification_permission.js) and posts nothing. A granted origin first
// reached inside a running process is shown in a new one (see granted_page_process.hpp).
class NotificationGrants {
 public:
  // target_origin: where the window's pages come from, judged before any process starts.
  // can_post: false when the program has no notification plug-in; without one, or without
  // a notification service on the session bus, no page may post and every page reads
  // "denied" (its notifications fire error).
  NotificationGrants(WebKitWebContext* context, const Context& app, std::string window_label,
                     const std::string& target_origin, bool can_post);
  ~NotificationGrants();
  NotificationGrants(const NotificationGrants&) = delete;
  NotificationGrants& operator=(const NotificationGrants&) = delete;

  // Whether the page at this address may post notifications.
  bool allows(const char* address) const;
  // Remembers the origin of a page the window shows in its top frame, for processes
  // started later.
  void judge(const char* address);
  // Whether page processes started from now on are told that the origin of address may post.
  bool told_to_new_processes(const char* address) const;
  // Whether the window's running page process was told that the origin of address may post.
  bool known_to_process(const char* address) const;
  // The window's page process ended: the next one is told of every origin judged so far.
  void process_ended() { known_to_process_ = allowed_; }

  // Granted origins learnt as the windows go, at most: beyond, they read "denied" (a page
  // could send its frames through any number of studio subdomains).
  static constexpr std::size_t kMaxLearnt = 64;
  // Refused origins told to new processes, at most: beyond, the oldest is forgotten (it
  // still reads "denied", see src/shell/js/notification_permission.js).
  static constexpr std::size_t kMaxRefused = 64;

 private:
  static void on_initialize(WebKitWebContext* context, gpointer self);

  WebKitWebContext* context_;
  const Context& app_;
  std::string window_label_;
  const bool can_post_;
  std::set<std::string> allowed_;
  std::deque<std::string> refused_;  // oldest first
  std::size_t named_ = 0;            // how many of allowed_ were known from the start
  // Those of allowed_ that the window's running page process was told of, at least.
  std::set<std::string> known_to_process_;
};

class WebNotifications {
 public:
  // notifier: null when the program has no notification plug-in, and then pages cannot
  // post. bring_forward shows the window again and gives it the focus.
  WebNotifications(WebKitWebView* view, NotificationGrants& grants, Notifier* notifier,
                   std::string default_title, std::function<void()> bring_forward);
  ~WebNotifications();
  WebNotifications(const WebNotifications&) = delete;
  WebNotifications& operator=(const WebNotifications&) = delete;

 private:
  static gboolean on_show(WebKitWebView* view, WebKitNotification* notification, gpointer self);
  static void on_closed(WebKitNotification* notification, gpointer self);
  static gboolean on_query(WebKitWebView* view, WebKitPermissionStateQuery* query, gpointer self);
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                        gpointer self);
  void withdraw_later(std::string key);
  void close_oldest();
  // The shown page object of that key, if it is still the one with that id.
  WebKitNotification* shown(const std::string& key, guint64 id) const;

  WebKitWebView* view_;
  NotificationGrants& grants_;
  Notifier* notifier_;
  std::string default_title_;
  std::function<void()> bring_forward_;
  // Withdrawals not yet sent, by key: the engine withdraws a tag's notification just before
  // it shows the next of that tag, which then takes the same place on the desktop.
  std::map<std::string, guint> withdrawals_;
  // The page objects posted on the desktop, by key. Only here, on the main thread, does
  // the shell hold WebKit's objects: the notifier's handlers, which its worker thread
  // keeps and lets go of, name them by key and id.
  std::map<std::string, GRef<WebKitNotification>> shown_;
  // Expires with this: a click or a dismissal that comes later leaves the window alone.
  std::shared_ptr<WebNotifications*> self_ = std::make_shared<WebNotifications*>(this);
};

}  // namespace tarvo::shell::gtk
