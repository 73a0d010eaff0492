/*
 * Tests `require_authorised_vault`, which loads the grant from a configuration folder and answers
 * it together with the canonical vault. This succeeds only when the grant is enabled and its
 * stored vault path is exactly the canonical path of the folder now. A missing or disabled grant
 * and a stored path that is not that canonical text all give `kNotAuthorised`; a broken file gives
 * CONFIG_ERROR, and a vanished vault gives IO_ERROR.
 */
#include "vault/authorised_vault.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "base/json_writer.h"
#include "temp_dir.h"

namespace qvl::core {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The single fault for every case where no usable grant exists.
const Fault kNotAuthorised{"PERMISSION_DENIED", "请在设置 > AI 工具接入中授权笔记库"};

// A grant with only `enabled` and the vault set; other members keep the defaults.
Access enabled_for(const fs::path& vault) {
  Access a = default_access();
  a.enabled = true;
  a.vault_path = vault.string();
  return a;
}

// Saving through a link stores the real folder, which is then both the stored grant's vault and
// the canonical vault answered.
TEST(RequireAuthorisedVault, AnswersTheGrantWithItsCanonicalVault) {
  TempDir dir;
  fs::create_directories(dir / "vault");
  fs::create_symlink(dir / "vault", dir / "link");
  auto stored = save_access(dir / "config", enabled_for(dir / "link"));
  ASSERT_TRUE(stored) << stored.error().message;

  auto r = require_authorised_vault(dir / "config");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->access, *stored);
  EXPECT_EQ(r->vault.path(), dir / "vault");
}

TEST(RequireAuthorisedVault, RefusesWithoutAnEnabledGrant) {
  TempDir dir;
  auto none = require_authorised_vault(dir.path());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), kNotAuthorised);

  fs::create_directories(dir / "vault");
  Access off = enabled_for(dir / "vault");
  off.enabled = false;
  ASSERT_TRUE(save_access(dir.path(), off));
  auto disabled = require_authorised_vault(dir.path());
  ASSERT_FALSE(disabled);
  EXPECT_EQ(disabled.error(), kNotAuthorised);

  dir.write("agent-access.json", "{\"enabled\": tru}");
  auto broken = require_authorised_vault(dir.path());
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().code, "CONFIG_ERROR");
}

// A vault that no longer exists cannot be resolved, which is reported as an I/O error rather than
// as missing authorisation.
TEST(RequireAuthorisedVault, AVanishedVaultIsAnIoError) {
  TempDir dir;
  fs::create_directories(dir / "vault");
  ASSERT_TRUE(save_access(dir.path(), enabled_for(dir / "vault")));
  fs::remove(dir / "vault");
  auto r = require_authorised_vault(dir.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), new_fault("IO_ERROR", "No such file or directory (os error 2)"));
}

// The user authorised one folder. When that folder is replaced by a link to another
// one, or the file names a path that is not canonical, the grant does not follow.
TEST(RequireAuthorisedVault, DoesNotFollowAVaultReplacedByALink) {
  // Once the saved folder is replaced by a link, its canonical path no longer equals the stored
  // text, so the grant is refused.
  TempDir dir;
  fs::create_directories(dir / "vault");
  fs::create_directories(dir / "elsewhere");
  ASSERT_TRUE(save_access(dir / "config", enabled_for(dir / "vault")));
  fs::remove(dir / "vault");
  fs::create_symlink(dir / "elsewhere", dir / "vault");
  auto moved = require_authorised_vault(dir / "config");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), kNotAuthorised);

  // Authorising again accepts the folder the link leads to now.
  ASSERT_TRUE(save_access(dir / "config", enabled_for(dir / "vault")));
  // After saving again, the stored vault is the link's target, and the check passes.
  auto again = require_authorised_vault(dir / "config");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->vault.path(), dir / "elsewhere");

  // A trailing slash, a "..", and a NUL-cut path each lead to the authorised folder but differ
  // from its canonical text, so each must be refused.
  for (std::string stored : {(dir / "elsewhere/").string(), (dir / "elsewhere/../elsewhere").string(),
                             (dir / "elsewhere").string() + std::string("\0/x", 3)}) {
    Access hand_edited = again->access;
    hand_edited.vault_path = stored;
    // Written straight to the file, bypassing `save_access`, which would resolve these spellings.
    dir.write("config/agent-access.json", pretty_json(access_to_value(hand_edited)));
    auto r = require_authorised_vault(dir / "config");
    ASSERT_FALSE(r) << stored;
    EXPECT_EQ(r.error(), kNotAuthorised) << stored;
  }
}

}  // namespace
}  // namespace qvl::core
