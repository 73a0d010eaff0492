#include "vault_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "create_folders.h"
#include "directory_handle.h"
#include "operation_lock.h"
#include "user_folders.h"
#include "vault_guards.h"

namespace qvl::app {
namespace {

// Creates `name` in the open folder `dir`, never through a link and never over anything
// already there, and writes `text`. EEXIST when the name was taken meanwhile.
sys::SysResult<void> create_new_file(const sys::DirectoryHandle& dir, std::string_view name, std::string_view text) {
  int fd = ::openat(dir.descriptor(), std::string(name).c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(sys::OsError::last());
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      sys::OsError error = n < 0 ? sys::OsError::last() : sys::OsError::own("failed to write whole buffer");
      ::close(fd);
      return std::unexpected(error);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    sys::OsError error = sys::OsError::last();
    ::close(fd);
    return std::unexpected(error);
  }
  if (::close(fd) != 0) return std::unexpected(sys::OsError::last());
  return {};
}

}  // namespace

TextResult<std::string> resolve_vault_path(std::string_view vault) {
  auto root = resolve_vault_root(vault);
  if (!root) return std::unexpected(root.error());
  return root->text();
}

TextResult<std::string> ensure_default_vault() {
  auto documents = sys::documents_folder();
  if (!documents) return refuse("无法获取文档目录: " + sys::describe(documents.error()));
  std::filesystem::path folder = *documents / kDefaultVaultName;
  auto made = sys::create_folders(folder, 0755);
  if (!made) return refuse("创建笔记目录失败: " + sys::describe(made.error()));
  return folder.native();
}

TextResult<std::string> ensure_inbox(const std::optional<std::filesystem::path>& config_dir, std::string_view vault) {
  auto lock = lock_vault_operation(config_dir, vault);
  if (!lock) return std::unexpected(lock.error());
  std::filesystem::path path = std::filesystem::path(vault) / kInboxName;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return path.native();

  auto checked = resolve_target_in_vault(vault, path.native());
  if (!checked) return std::unexpected(checked.error());
  auto dir = sys::DirectoryHandle::open(checked->parent_path());
  if (!dir) return refuse("创建收件箱失败: " + sys::describe(dir.error()));
  auto created = create_new_file(*dir, kInboxName, kNewInboxText);
  if (!created && created.error().code != EEXIST) {
    return refuse("创建收件箱失败: " + sys::describe(created.error()));
  }
  return path.native();
}

}  // namespace qvl::app
