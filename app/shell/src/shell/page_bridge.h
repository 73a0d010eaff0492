#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell-core/waiting_events.h"

namespace qvl::shell {

// How a command call of the page ends: ok with the result's compact JSON text, or failed
// with the error text as one JSON string. `answer` is called on the main thread, once.
struct PageCall {
  std::string window;
  std::string name;
  std::string args_json;     // "{}" when the page sent raw bytes
  std::string bytes;         // the raw bytes payload, when `raw`
  bool raw = false;
  // The members of the page's argument object that were bytes (a Uint8Array), by key;
  // they travel beside `args_json`, which leaves them out.
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> byte_arguments;
  std::function<void(bool ok, std::string json)> answer;
};

// Answers `call` with a refusal in the form of the dispatcher's (app::failure_reply), so
// the page reads the shell's own refusals as it reads every command's.
void refuse_call(PageCall& call, std::string_view text);

// The page's end of the native part for one web view: the injected `window.__QVL__`
// shim (invoke, listen, unlisten), the one script-message handler with reply that
// carries every call, and the events sent to the page. An event is kept until the page
// listens for its name for the first time, so one sent while the page still loads is
// delivered, not lost; a page that reloads starts listening afresh. What is kept for
// names the page never listens to is bounded (WaitingEvents).
class PageBridge {
 public:
  using CallHandler = std::function<void(PageCall)>;

  // Registers the handler on `manager` and injects the shim; calls arrive at `on_call`.
  PageBridge(WebKitUserContentManager* manager, std::string window_label, CallHandler on_call);
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  void attach(WebKitWebView* view);

  // `payload` is JSON text.
  void emit(const std::string& event, const std::string& payload);

  // The page is gone (reload, crash): nothing listens until it says so again.
  void page_reset();

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);
  void deliver(const std::string& event, const std::string& payload);

  WebKitUserContentManager* manager_;
  WebKitWebView* view_ = nullptr;
  std::string label_;
  CallHandler on_call_;
  gulong handler_id_ = 0;
  std::set<std::string> listened_;
  WaitingEvents waiting_;
};

}  // namespace qvl::shell
