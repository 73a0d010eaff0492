#include "shell/print_to_pdf.h"

#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "atomic_replace.h"
#include "base/identifier.h"
#include "shell-core/pdf_readable_text.h"
#include "shell/main_thread.h"
#include "regular_file.h"
#include "remove_entry.h"

namespace qvl::shell {
namespace {

constexpr std::string_view kPdfMagic = "%PDF";
constexpr const char* kPrintsKey = "qvl-prints";
constexpr const char* kWindowClosed = "窗口已经关闭，打印没有进行";

// A print asked for while another of the same view runs.
struct WaitingPrint {
  std::filesystem::path target;
  app::CacheFolder cache;
  PrintDone done;
};

// The prints of one view, one at a time. The page's web process keeps one print context
// per page: a second operation started while one runs breaks the first one's pages and
// leaves one of the two without an end, so its request would never be answered.
struct ViewPrints {
  bool busy = false;
  std::deque<WaitingPrint> waiting;

  // The view is gone: what still waits is answered rather than dropped.
  ~ViewPrints() {
    for (WaitingPrint& print : waiting) print.done(std::unexpected(std::string(kWindowClosed)));
  }
};

ViewPrints& prints_of(WebKitWebView* view) {
  auto* prints = static_cast<ViewPrints*>(g_object_get_data(G_OBJECT(view), kPrintsKey));
  if (!prints) {
    prints = new ViewPrints;
    g_object_set_data_full(G_OBJECT(view), kPrintsKey, prints, [](gpointer data) { delete static_cast<ViewPrints*>(data); });
  }
  return *prints;
}

void begin_print(WebKitWebView* view, const std::filesystem::path& target, const app::CacheFolder& cache,
                 PrintDone done);
void print_ended(WebKitWebView* view);

// One print in flight. It owns itself from start() until the first of the operation's
// end signals; then it disconnects both, so a signal repeated or arriving in another order
// can never reach it again, and goes away. The operation's last reference is dropped from
// an idle callback, never inside the operation's own signal emission.
class PrintJob {
 public:
  static void start(WebKitWebView* view, std::filesystem::path target, std::filesystem::path scratch,
                    PrintDone done) {
    auto* job = new PrintJob(view, std::move(target), std::move(scratch), std::move(done));
    job->operation_ = webkit_print_operation_new(view);
    GtkPrintSettings* settings = gtk_print_settings_new();
    std::unique_ptr<gchar, decltype(&g_free)> uri(g_filename_to_uri(job->scratch_.c_str(), nullptr, nullptr), g_free);
    // The file printer's name is the toolkit's own translated text, and the printer is
    // looked up by that name: an English one would miss it under another language.
    gtk_print_settings_set_printer(settings, g_dgettext("gtk30", "Print to File"));
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri ? uri.get() : "");
    webkit_print_operation_set_print_settings(job->operation_, settings);
    g_object_unref(settings);
    job->failed_id_ = g_signal_connect(job->operation_, "failed", G_CALLBACK(on_failed), job);
    job->finished_id_ = g_signal_connect(job->operation_, "finished", G_CALLBACK(on_finished), job);
    webkit_print_operation_print(job->operation_);
  }

 private:
  PrintJob(WebKitWebView* view, std::filesystem::path target, std::filesystem::path scratch, PrintDone done)
      : view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
        target_(std::move(target)),
        scratch_(std::move(scratch)),
        done_(std::move(done)) {}

  static void on_failed(WebKitPrintOperation*, GError* error, gpointer data) {
    static_cast<PrintJob*>(data)->end(error && error->message ? error->message : "print failed");
  }

  static void on_finished(WebKitPrintOperation*, gpointer data) { static_cast<PrintJob*>(data)->end(std::nullopt); }

  void end(std::optional<std::string> failure) {
    g_signal_handler_disconnect(operation_, failed_id_);
    g_signal_handler_disconnect(operation_, finished_id_);
    g_idle_add(
        [](gpointer operation) {
          g_object_unref(operation);
          return G_SOURCE_REMOVE;
        },
        operation_);
    PrintDone done = std::move(done_);
    WebKitWebView* view = view_;
    std::filesystem::path target = std::move(target_);
    std::filesystem::path scratch = std::move(scratch_);
    delete this;
    auto answer = [done, view](std::expected<void, std::string> result) {
      done(std::move(result));
      print_ended(view);
      g_object_unref(view);
    };
    if (failure) {
      (void)sys::remove_tree(scratch.parent_path());
      return answer(std::unexpected(std::move(*failure)));
    }
    // A PDF can be large: it is read, written and moved into place on a thread of its own,
    // and answered on the main thread.
    std::thread([answer, target, scratch] {
      auto result = move_into_place(scratch, target);
      (void)sys::remove_tree(scratch.parent_path());
      post_to_main([answer, result] { answer(result); });
    }).detach();
  }

  // The operation may report success without having written anything (no file printer,
  // an unwritable scratch folder): only a file that is a PDF counts.
  static std::expected<void, std::string> move_into_place(const std::filesystem::path& scratch,
                                                         const std::filesystem::path& target) {
    std::string bytes;
    auto read = sys::read_regular_file(scratch, bytes);
    if (!read || !*read || !std::string_view(bytes).starts_with(kPdfMagic)) {
      return std::unexpected(std::string("PDF 文件没有写成"));
    }
    bytes = with_readable_text(bytes);
    auto staged = sys::stage_replace(target, ".qvl-write-" + core::new_identifier() + ".tmp", bytes, 0644);
    if (!staged) return std::unexpected(sys::describe(staged.error()));
    if (auto moved = staged->commit(); !moved) return std::unexpected(sys::describe(moved.error()));
    return {};
  }

  WebKitWebView* view_;
  std::filesystem::path target_;
  std::filesystem::path scratch_;
  PrintDone done_;
  WebKitPrintOperation* operation_ = nullptr;
  gulong failed_id_ = 0;
  gulong finished_id_ = 0;
};

void begin_print(WebKitWebView* view, const std::filesystem::path& target, const app::CacheFolder& cache,
                 PrintDone done) {
  auto scratch = cache.new_scratch_folder("print-");
  if (!scratch) {
    done(std::unexpected(sys::describe(scratch.error())));
    return print_ended(view);
  }
  PrintJob::start(view, target, *scratch / "page.pdf", std::move(done));
}

// The next waiting print starts from an idle callback, never inside the signal emission
// of the operation that just ended; the view stays busy until then.
void print_ended(WebKitWebView* view) {
  ViewPrints& prints = prints_of(view);
  if (prints.waiting.empty()) {
    prints.busy = false;
    return;
  }
  struct Next {
    WebKitWebView* view;
    WaitingPrint print;
  };
  auto* next = new Next{WEBKIT_WEB_VIEW(g_object_ref(view)), std::move(prints.waiting.front())};
  prints.waiting.pop_front();
  g_idle_add(
      [](gpointer data) {
        std::unique_ptr<Next> due(static_cast<Next*>(data));
        if (gtk_widget_in_destruction(GTK_WIDGET(due->view))) {
          due->print.done(std::unexpected(std::string(kWindowClosed)));
        } else {
          begin_print(due->view, due->print.target, due->print.cache, std::move(due->print.done));
        }
        g_object_unref(due->view);
        return G_SOURCE_REMOVE;
      },
      next);
}

}  // namespace

void print_to_pdf(WebKitWebView* view, const std::filesystem::path& target, const app::CacheFolder& cache,
                  PrintDone done) {
  ViewPrints& prints = prints_of(view);
  if (prints.busy) {
    prints.waiting.push_back(WaitingPrint{target, cache, std::move(done)});
    return;
  }
  prints.busy = true;
  begin_print(view, target, cache, std::move(done));
}

}  // namespace qvl::shell
