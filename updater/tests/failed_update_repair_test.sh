#!/usr/bin/env bash
# A failed update leaves the install half-switched (the pair names the new version, the
# version pointer the old one): the launcher and the desktop program refuse it, the
# desktop program with a failure status, and a second run of the install scripts repairs
# it. Both ways there: a verify that refused and was cancelled, and an installer killed
# between stage and verify.
#   failed_update_repair_test.sh <repository> <bin-folder>
set -euo pipefail
repo=$1
bin=$2
home=$(mktemp -d)
trap 'rm -rf -- "$home"' EXIT
export HOME=$home
unset XDG_DATA_HOME DISPLAY WAYLAND_DISPLAY

fail() { printf 'failed_update_repair_test: %s\n' "$*" >&2; exit 1; }

opt="$home/.local/opt/quorvel"
version=$("$bin/qvl-mcp-server" --version)
package="$home/package"
mkdir -p -- "$package/bad"
for program in qvl-mcp qvl-mcp-server; do cp -- "$bin/$program" "$package/$program"; done
cp -- "$bin/qvl-mcp-server" "$package/bad/qvl-mcp-server"
printf 'x' >> "$package/bad/qvl-mcp-server"
update() { "$bin/qvl-update" "$1" --install-dir "$opt" --owner "$owner" "${@:2}"; }
next=(--app "$opt/quorvel" --mcp "$package/qvl-mcp-server" --launcher "$package/qvl-mcp" --version 99.0.0)

# The launcher and the desktop program refuse the half-switched install.
expect_refused() {
  local how=$1 answer status=0
  answer=$("$opt/qvl-mcp" --version 2>&1) && fail "$how: the launcher accepted the install: $answer"
  [[ $answer == *"UPDATE_INCOMPLETE: 版本切换未完成，请修复安装"* ]] || fail "$how: the launcher said: $answer"
  answer=$(QVL_CONFIG_DIR="$home/config" timeout 60 "$opt/quorvel" 2>&1) || status=$?
  [ "$status" -ne 0 ] || fail "$how: the desktop program's refusal exited with status 0"
  [[ $answer == *"Quorvel正在更新，或 App 与 MCP 不配套"* ]] || fail "$how: the desktop program said: $answer"
}
expect_repaired() {
  local how=$1
  [ "$("$opt/qvl-mcp" --version 2>&1)" = "$version" ] || fail "$how: not repaired: $("$opt/qvl-mcp" --version 2>&1)"
  [ ! -e "$opt/.qvl-update.json" ] || fail "$how: the lease outlived the repair"
}

"$repo/scripts/install-user" "$bin" 2>/dev/null
[ "$("$opt/qvl-mcp" --version)" = "$version" ] || fail "no good install to begin with"

# A corrupted tool server: verify refuses and the installer cancels, as the scripts do.
owner=$$
update prepare --launcher "$package/qvl-mcp" --timeout 60
update install-payload --mcp "$package/bad/qvl-mcp-server" --launcher "$package/qvl-mcp" --version 99.0.0
update stage "${next[@]}"
if update verify "${next[@]}" 2>/dev/null; then fail "verify accepted a corrupted tool server"; fi
update cancel
expect_refused "after a refused verify"
"$repo/scripts/install-user" "$bin" 2>/dev/null || fail "install-user did not repair a refused verify"
expect_repaired "install-user"

# An installer killed between stage and verify leaves its lease behind.
sleep 300 &
owner=$!
update prepare --launcher "$package/qvl-mcp" --timeout 60
update install-payload --mcp "$package/qvl-mcp-server" --launcher "$package/qvl-mcp" --version 99.0.0
update stage "${next[@]}"
kill "$owner"
wait "$owner" 2>/dev/null || true
expect_refused "after a kill"
"$repo/scripts/stage-install" "$bin" "$opt" 2>/dev/null || fail "stage-install did not repair a killed update"
expect_repaired "stage-install"
echo "failed_update_repair_test: ok"
