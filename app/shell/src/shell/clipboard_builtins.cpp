/*
 * Offers and reads the system clipboard for the page. Writing hands GTK a heap OfferedTexts that
 * provide_texts serves from on each request and release_texts frees when the clipboard passes to
 * another owner. Reading an image takes two asynchronous steps: targets_received looks for PNG
 * then JPEG among the offered types, and image_received base64-encodes the chosen one; one
 * ImageRead carries the call through both and is freed by whichever step answers.
 */
#include "shell/clipboard_builtins.h"

#include <gtk/gtk.h>

#include <array>
#include <memory>

#include "base/base64.h"
#include "base/json_writer.h"
#include "commands/command_request.h"

namespace qvl::shell {
namespace {

using core::Json;

// A pasted screenshot is a few megabytes; far more is no image a note should take in.
constexpr gint kImageLimit = 48 * 1024 * 1024;
// These info numbers come back as `target` in provide_texts and tell the HTML request from the
// plain-text ones.
constexpr guint kHtmlTarget = 1;
constexpr guint kTextTarget = 2;
// Tried in this order, so a clipboard offering both is read as PNG.
constexpr std::array<const char*, 2> kImageTypes{"image/png", "image/jpeg"};

struct OfferedTexts {
  std::string html;
  std::string text;
};

// Every target that is not the HTML one is a text target added by
// gtk_target_list_add_text_targets, served with the plain text.
void provide_texts(GtkClipboard*, GtkSelectionData* selection, guint target, gpointer owner) {
  const auto* texts = static_cast<const OfferedTexts*>(owner);
  if (target == kHtmlTarget) {
    gtk_selection_data_set(selection, gdk_atom_intern_static_string("text/html"), 8,
                           reinterpret_cast<const guchar*>(texts->html.data()), static_cast<gint>(texts->html.size()));
  } else {
    gtk_selection_data_set_text(selection, texts->text.data(), static_cast<gint>(texts->text.size()));
  }
}

void release_texts(GtkClipboard*, gpointer owner) { delete static_cast<OfferedTexts*>(owner); }

std::string text_member(const Json& args, const char* key) {
  auto found = args.find(key);
  return found != args.end() && found->is_string() ? found->get<std::string>() : std::string();
}

void answer(PageCall& call, bool ok, const Json& value) { call.answer(ok, core::compact_json(value)); }

void write_html(const Json& args, PageCall& call) {
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add(list, gdk_atom_intern_static_string("text/html"), 0, kHtmlTarget);
  gtk_target_list_add_text_targets(list, kTextTarget);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  // Missing or non-string "html" or "text" members offer an empty string.
  auto* texts = new OfferedTexts{text_member(args, "html"), text_member(args, "text")};
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  bool taken = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count), provide_texts, release_texts, texts);
  gtk_target_table_free(targets, count);
  if (!taken) {
    // On failure GTK has not taken ownership of the texts, so they are freed here.
    delete texts;
    return refuse_call(call, "无法写入剪贴板");
  }
  // A clipboard manager keeps the copy after the program ends.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  answer(call, true, nullptr);
}

struct ImageRead {
  PageCall call;
  std::string type;
};

void image_received(GtkClipboard*, GtkSelectionData* selection, gpointer data) {
  std::unique_ptr<ImageRead> read(static_cast<ImageRead*>(data));
  gint length = selection ? gtk_selection_data_get_length(selection) : -1;
  // A negative length means the owner sent no data; the page gets null rather than a refusal.
  if (length < 0) return answer(read->call, true, nullptr);
  // 48 × 1024 × 1024 = 50,331,648 bytes; anything longer is refused.
  if (length > kImageLimit) return refuse_call(read->call, "剪贴板中的图片过大");
  std::string_view bytes(reinterpret_cast<const char*>(gtk_selection_data_get_data(selection)), static_cast<std::size_t>(length));
  answer(read->call, true, Json{{"type", read->type}, {"base64", core::base64_encode(bytes)}});
}

void targets_received(GtkClipboard* clipboard, GdkAtom* atoms, gint count, gpointer data) {
  std::unique_ptr<ImageRead> read(static_cast<ImageRead*>(data));
  for (const char* type : kImageTypes) {
    GdkAtom wanted = gdk_atom_intern_static_string(type);
    for (gint i = 0; i < count; ++i) {
      if (atoms[i] != wanted) continue;
      read->type = type;
      // Ownership passes to image_received via release(), so this unique_ptr frees nothing on this
      // path.
      gtk_clipboard_request_contents(clipboard, wanted, image_received, read.release());
      return;
    }
  }
  answer(read->call, true, nullptr);
}

void read_image(PageCall& call) {
  auto* read = new ImageRead{std::move(call), {}};
  gtk_clipboard_request_targets(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets_received, read);
}

}  // namespace

bool run_clipboard_builtin(const std::string& name, const Json& args, PageCall& call) {
  if (name == "plugin:clipboard|write_html") return write_html(args, call), true;
  if (name == "plugin:clipboard|read_image") return read_image(call), true;
  return false;
}

}  // namespace qvl::shell
