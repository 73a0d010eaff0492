#include "vault/trash.h"

#include <gio/gio.h>

#include <memory>

namespace qvl::app {
namespace {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

}  // namespace

core::Result<TrashOutcome> move_to_trash(const std::filesystem::path& path) {
  // The local file system's own implementation: nothing here needs a desktop session or
  // its virtual file system daemon, which a headless run does not have.
  std::unique_ptr<GFile, ObjectUnref> file(g_vfs_get_file_for_path(g_vfs_get_local(), path.c_str()));
  GError* error = nullptr;
  if (g_file_trash(file.get(), nullptr, &error)) return TrashOutcome::kTrashed;
  bool no_trash = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED);
  std::string text = error->message;
  g_error_free(error);
  if (no_trash) return TrashOutcome::kNoTrash;
  return core::refuse(std::move(text));
}

}  // namespace qvl::app
