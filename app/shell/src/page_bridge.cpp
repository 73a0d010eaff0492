/*
 * Connects one web view's page to native code through a reply-capable script message handler named
 * qvl. The constructor registers that handler and injects a shim that defines window.__QVL__. Each
 * invoke message from the page becomes a PageCall handed to the window's call handler, and its
 * answer closure replies to the page at most once. Events flow the other way through emit, which
 * queues payloads per event until the page has sent a listen for that event, then runs __deliver
 * in the view. page_reset empties the listen set, so a reloaded page must listen again.
 */
#include "page_bridge.h"

#include <memory>
#include <string_view>

#include "base/json.h"
#include "base/json_writer.h"
#include "main_thread.h"

namespace qvl::shell {
namespace {

// Prefix checked against the view's current URI. A page at any other scheme or host is refused in
// on_message.
constexpr std::string_view kOwnPages = "quorvel://app/";

// Injected before any page script, into every page of the program's own scheme. The
// native side answers "1" + JSON on success and "0" + a JSON string on failure, so a
// failure rejects with the bare text, never with a wrapped Error.
constexpr const char* kShim = R"JS((function () {
  'use strict';
  if (window.__QVL__) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.qvl;
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var listeners = new Map();
  var nextId = 1;
  function invoke(cmd, args) {
    var message = { kind: 'invoke', cmd: String(cmd) };
    if (args instanceof Uint8Array) { message.bytes = args; message.args = '{}'; }
    else { message.args = JSON.stringify(args === undefined ? {} : args); }
    return post(message).then(function (answer) {
      var value = JSON.parse(answer.slice(1));
      if (answer.charAt(0) === '1') return value;
      throw value;
    });
  }
  function listen(event, callback) {
    event = String(event);
    var id = nextId++;
    var forEvent = listeners.get(event);
    if (!forEvent) { forEvent = new Map(); listeners.set(event, forEvent); }
    forEvent.set(id, callback);
    post({ kind: 'listen', event: event });
    return id;
  }
  function unlisten(event, id) {
    var forEvent = listeners.get(String(event));
    if (forEvent) forEvent.delete(id);
  }
  function deliver(event, payload) {
    var forEvent = listeners.get(event);
    if (!forEvent) return;
    Array.from(forEvent.values()).forEach(function (callback) {
      try { callback(payload); } catch (e) { console.error(e); }
    });
  }
  Object.defineProperty(window, '__QVL__', {
    value: Object.freeze({ invoke: invoke, listen: listen, unlisten: unlisten, __deliver: deliver }),
    writable: false, configurable: false,
  });
})();)JS";

// Reads a string property of a JS object as text. A missing or non-string property, or a failed
// conversion, yields an empty string, so a message without kind matches no branch.
std::string property_text(JSCValue* object, const char* name) {
  std::unique_ptr<JSCValue, decltype(&g_object_unref)> value(jsc_value_object_get_property(object, name),
                                                           g_object_unref);
  if (!value || !jsc_value_is_string(value.get())) return {};
  std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(value.get()), g_free);
  return text ? std::string(text.get()) : std::string();
}

// Prefixes the JSON with the status digit the shim reads back. For example, ok with "null" gives
// 1null, and a failure with "x" as a JSON string gives 0"x".
void answer_page(WebKitScriptMessageReply* reply, JSCContext* context, bool ok, const std::string& json) {
  std::string text = (ok ? "1" : "0") + json;
  std::unique_ptr<JSCValue, decltype(&g_object_unref)> value(jsc_value_new_string(context, text.c_str()),
                                                           g_object_unref);
  webkit_script_message_reply_return_value(reply, value.get());
}

}  // namespace

// The manager is referenced here and released in the destructor, so the bridge never outlives it.
PageBridge::PageBridge(WebKitUserContentManager* manager, std::string window_label, CallHandler on_call)
    : manager_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(manager))), label_(std::move(window_label)),
      on_call_(std::move(on_call)) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager_, "qvl", nullptr);
  // this is the signal data, so the destructor must disconnect before the bridge goes away.
  handler_id_ = g_signal_connect(manager_, "script-message-with-reply-received::qvl", G_CALLBACK(on_message), this);
  const gchar* own_pages[] = {"quorvel://app/*", nullptr};
  // The shim runs only in the top frame of the program's own pages, before any page script.
  // window.__QVL__ is defined non-writable and non-configurable, so a page script cannot replace
  // it first.
  WebKitUserScript* script = webkit_user_script_new(kShim, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, own_pages, nullptr);
  webkit_user_content_manager_add_script(manager_, script);
  webkit_user_script_unref(script);
}

PageBridge::~PageBridge() {
  g_signal_handler_disconnect(manager_, handler_id_);
  g_object_unref(manager_);
}

// Until attach, view_ is null: on_message refuses every message and deliver drops every event.
void PageBridge::attach(WebKitWebView* view) { view_ = view; }

gboolean PageBridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                gpointer data) {
  auto* self = static_cast<PageBridge*>(data);
  // Only the program's own pages reach the native part: a page that a same-window link
  // navigated to could otherwise read and change every note.
  const char* uri = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
  // A refused message still gets an answer, so the page's promise rejects with the text instead of
  // waiting forever.
  if (!uri || !std::string_view(uri).starts_with(kOwnPages)) {
    answer_page(reply, jsc_value_get_context(message), false, "\"Command not allowed from this page\"");
    return TRUE;
  }
  // Non-object messages and unknown kinds are left to WebKit by returning FALSE.
  if (!jsc_value_is_object(message)) return FALSE;
  std::string kind = property_text(message, "kind");
  if (kind == "listen") {
    std::string event = property_text(message, "event");
    self->listened_.insert(event);
    // Payloads emitted before the page listened are flushed now, in emit order, and removed from
    // the queue. extract on an absent event gives an empty handle, so nothing is sent.
    auto waiting = self->waiting_.extract(event);
    if (!waiting.empty()) {
      for (const auto& payload : waiting.mapped()) self->deliver(event, payload);
    }
    answer_page(reply, jsc_value_get_context(message), true, "null");
    return TRUE;
  }
  if (kind != "invoke") return FALSE;

  PageCall call;
  call.window = self->label_;
  call.name = property_text(message, "cmd");
  call.args_json = property_text(message, "args");
  std::unique_ptr<JSCValue, decltype(&g_object_unref)> bytes(jsc_value_object_get_property(message, "bytes"),
                                                           g_object_unref);
  // Bytes arrive only when the page passed a Uint8Array, in which case the shim sets args to "{}".
  // A typed array with no data pointer gives empty bytes but still marks the call raw.
  if (bytes && jsc_value_is_typed_array(bytes.get())) {
    gsize length = 0;
    auto* data_ptr = static_cast<const char*>(jsc_value_typed_array_get_data(bytes.get(), &length));
    call.bytes.assign(data_ptr ? data_ptr : "", data_ptr ? length : 0);
    call.raw = true;
  }
  // The reply and its script context stay alive until the command answers, on whatever
  // thread; the answer itself is handed to the main thread by the caller.
  webkit_script_message_reply_ref(reply);
  auto* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  // Shared by every copy of the closure, so a second answer does nothing and the reply and context
  // are released once.
  auto answered = std::make_shared<bool>(false);
  call.answer = [reply, context, answered](bool ok, std::string json) {
    if (*answered) return;
    *answered = true;
    answer_page(reply, context, ok, json);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  };
  // The handler must call answer eventually. Until then the reply and context stay referenced.
  self->on_call_(std::move(call));
  return TRUE;
}

void PageBridge::emit(const std::string& event, const std::string& payload) {
  assert_main_thread();
  // Payloads for an event the page has not listened to wait here, per event, in order.
  if (!listened_.contains(event)) {
    waiting_[event].push_back(payload);
    return;
  }
  deliver(event, payload);
}

// Called when a load starts or the web process dies. Queued payloads stay queued, but later emits
// queue too until the new page listens again.
void PageBridge::page_reset() { listened_.clear(); }

void PageBridge::deliver(const std::string& event, const std::string& payload) {
  if (!view_) return;
  // The event name is JSON-encoded so its quotes stay inside a string, while the payload must
  // already be JSON and is inserted as is. For example, event a with payload {"x":1} gives
  // __deliver("a",{"x":1}).
  std::string script = "window.__QVL__&&window.__QVL__.__deliver(" + core::compact_json(core::Json(event)) + "," +
                       payload + ")";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace qvl::shell
