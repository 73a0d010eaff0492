#include "shell/page_bridge.h"

#include <memory>
#include <optional>
#include <string_view>

#include "base/json.h"
#include "base/json_writer.h"
#include "commands/command_request.h"
#include "shell/main_thread.h"

namespace qvl::shell {
namespace {

constexpr std::string_view kOwnPages = "quorvel://app/";
constexpr const char* kBrokenBytes = "\"原始字节的载荷已损坏\"";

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
  // A typed array does not survive the way to the native part (a Uint8Array arrives as a
  // plain object of numbered keys, an ArrayBuffer as an empty one), so bytes travel as a
  // text of one character per byte, U+0000 to U+00FF: a payload of raw bytes whole, and the
  // Uint8Array members of an argument object beside the JSON of its other members, rather
  // than as JSON arrays of numbers (four characters a byte, and a value each to read).
  function byteText(bytes) {
    var parts = [];
    for (var at = 0; at < bytes.length; at += 0x8000) {
      parts.push(String.fromCharCode.apply(null, bytes.subarray(at, at + 0x8000)));
    }
    return parts.join('');
  }
  function withByteMembers(message, args) {
    var others = {};
    var bytes = null;
    Object.keys(args).forEach(function (key) {
      if (args[key] instanceof Uint8Array) (bytes = bytes || {})[key] = byteText(args[key]);
      else others[key] = args[key];
    });
    message.args = JSON.stringify(bytes ? others : args);
    if (bytes) message.byteArgs = bytes;
  }
  function invoke(cmd, args) {
    var message = { kind: 'invoke', cmd: String(cmd) };
    if (args instanceof Uint8Array) { message.bytes = byteText(args); message.args = '{}'; }
    else if (args !== null && typeof args === 'object' && !Array.isArray(args)) withByteMembers(message, args);
    else { message.args = JSON.stringify(args === undefined ? {} : args); }
    return post(message).then(decode, function (error) {
      return decode(typeof error === 'string' ? error : error && error.message);
    });
  }
  // Every answer arrives as the text of a rejection (see answer_page); a rejection that
  // is not an answer of ours is passed on as it came.
  function decode(answer) {
    if (typeof answer !== 'string' || (answer.charAt(0) !== '1' && answer.charAt(0) !== '0')) throw answer;
    var value = JSON.parse(answer.slice(1));
    if (answer.charAt(0) === '1') return value;
    throw value;
  }
  function listen(event, callback) {
    event = String(event);
    var id = nextId++;
    var forEvent = listeners.get(event);
    if (!forEvent) { forEvent = new Map(); listeners.set(event, forEvent); }
    forEvent.set(id, callback);
    post({ kind: 'listen', event: event }).catch(function () {});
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

using ValueRef = std::unique_ptr<JSCValue, decltype(&g_object_unref)>;

ValueRef property(JSCValue* object, const char* name) {
  return ValueRef(jsc_value_object_get_property(object, name), g_object_unref);
}

std::string property_text(JSCValue* object, const char* name) {
  ValueRef value = property(object, name);
  if (!value || !jsc_value_is_string(value.get())) return {};
  std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(value.get()), g_free);
  return text ? std::string(text.get()) : std::string();
}

// The bytes of a text of one character per byte, as the shim sends bytes, from the UTF-8
// the script engine hands over; none when a character lies beyond U+00FF.
template <class Bytes>
std::optional<Bytes> bytes_of_byte_text(std::string_view utf8) {
  Bytes bytes;
  bytes.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size(); ++at) {
    auto lead = static_cast<unsigned char>(utf8[at]);
    if (lead < 0x80) {
      bytes.push_back(static_cast<typename Bytes::value_type>(lead));
      continue;
    }
    if ((lead != 0xC2 && lead != 0xC3) || at + 1 >= utf8.size()) return std::nullopt;
    auto next = static_cast<unsigned char>(utf8[++at]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    bytes.push_back(static_cast<typename Bytes::value_type>(((lead & 0x1F) << 6) | (next & 0x3F)));
  }
  return bytes;
}

// The bytes of the byte text `value`; none when it is no string or not a byte text.
template <class Bytes>
std::optional<Bytes> bytes_of(JSCValue* value) {
  if (!value || !jsc_value_is_string(value)) return std::nullopt;
  std::unique_ptr<GBytes, decltype(&g_bytes_unref)> text(jsc_value_to_string_as_bytes(value), g_bytes_unref);
  gsize length = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(text.get(), &length));
  return bytes_of_byte_text<Bytes>(std::string_view(data ? data : "", data ? length : 0));
}

// The page's byte arguments, the members of `byteArgs`, into `call`; false when one is
// not a byte text.
bool read_byte_arguments(JSCValue* message, PageCall& call) {
  ValueRef members = property(message, "byteArgs");
  if (!members || !jsc_value_is_object(members.get())) return true;
  std::unique_ptr<gchar*, decltype(&g_strfreev)> keys(jsc_value_object_enumerate_properties(members.get()),
                                                       g_strfreev);
  for (gchar** key = keys.get(); key && *key; ++key) {
    auto bytes = bytes_of<std::vector<std::uint8_t>>(property(members.get(), *key).get());
    if (!bytes) return false;
    call.byte_arguments.insert_or_assign(*key, std::move(*bytes));
  }
  return true;
}

// An answer travels as the reply's error message, a plain text, so that no script value is
// made on this side at all. A value has to live in a script context: the message's own
// one is dropped by WebKit once idle (a late answer holding it destroyed the engine under
// the page), and a context of our own mixes its strings with WebKit's in the main
// thread's table of atoms, which after a few hundred answers on the assistant's road
// ended in a crash inside WebKit's copy of the value. The shim reads either kind of reply.
void answer_page(WebKitScriptMessageReply* reply, bool ok, const std::string& json) {
  std::string text = (ok ? "1" : "0") + json;
  webkit_script_message_reply_return_error_message(reply, text.c_str());
}

}  // namespace

PageBridge::PageBridge(WebKitUserContentManager* manager, std::string window_label, CallHandler on_call)
    : manager_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(manager))), label_(std::move(window_label)),
      on_call_(std::move(on_call)) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager_, "qvl", nullptr);
  handler_id_ = g_signal_connect(manager_, "script-message-with-reply-received::qvl", G_CALLBACK(on_message), this);
  const gchar* own_pages[] = {"quorvel://app/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new(kShim, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, own_pages, nullptr);
  webkit_user_content_manager_add_script(manager_, script);
  webkit_user_script_unref(script);
}

PageBridge::~PageBridge() {
  g_signal_handler_disconnect(manager_, handler_id_);
  g_object_unref(manager_);
}

void PageBridge::attach(WebKitWebView* view) { view_ = view; }

gboolean PageBridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                gpointer data) {
  auto* self = static_cast<PageBridge*>(data);
  // Only the program's own pages reach the native part: a page that a same-window link
  // navigated to could otherwise read and change every note.
  const char* uri = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
  if (!uri || !std::string_view(uri).starts_with(kOwnPages)) {
    answer_page(reply, false, "\"这个页面不能调用程序的命令\"");
    return TRUE;
  }
  if (!jsc_value_is_object(message)) return FALSE;
  std::string kind = property_text(message, "kind");
  if (kind == "listen") {
    std::string event = property_text(message, "event");
    self->listened_.insert(event);
    for (const auto& payload : self->waiting_.take(event)) self->deliver(event, payload);
    answer_page(reply, true, "null");
    return TRUE;
  }
  if (kind != "invoke") return FALSE;

  PageCall call;
  call.window = self->label_;
  call.name = property_text(message, "cmd");
  call.args_json = property_text(message, "args");
  if (ValueRef raw = property(message, "bytes"); raw && jsc_value_is_string(raw.get())) {
    auto bytes = bytes_of<std::string>(raw.get());
    if (!bytes) return answer_page(reply, false, kBrokenBytes), TRUE;
    call.bytes = std::move(*bytes);
    call.raw = true;
  }
  if (!read_byte_arguments(message, call)) return answer_page(reply, false, kBrokenBytes), TRUE;
  // Only the reply is kept until the command answers, which may be long after the page
  // reloaded or its window closed; the answer is given on the main thread.
  webkit_script_message_reply_ref(reply);
  auto answered = std::make_shared<bool>(false);
  call.answer = [reply, answered](bool ok, std::string json) {
    if (*answered) return;
    *answered = true;
    answer_page(reply, ok, json);
    webkit_script_message_reply_unref(reply);
  };
  self->on_call_(std::move(call));
  return TRUE;
}

void PageBridge::emit(const std::string& event, const std::string& payload) {
  assert_main_thread();
  if (!listened_.contains(event)) {
    waiting_.keep(event, payload);
    return;
  }
  deliver(event, payload);
}

void PageBridge::page_reset() { listened_.clear(); }

void PageBridge::deliver(const std::string& event, const std::string& payload) {
  if (!view_) return;
  std::string script = "window.__QVL__&&window.__QVL__.__deliver(" + core::compact_json(core::Json(event)) + "," +
                       payload + ")";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void refuse_call(PageCall& call, std::string_view text) {
  call.answer(false, app::failure_reply(core::text_fault(text)).json);
}

}  // namespace qvl::shell
