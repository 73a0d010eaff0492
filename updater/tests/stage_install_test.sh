#!/usr/bin/env bash
# scripts/stage-install run again into its own install folder with a new build of the
# same version: every staged program is the one built, also a launcher whose bytes
# changed while its banner stayed, and the records name it; while an AI client is
# connected to the installed launcher, a changed one is refused and the install stays
# as it was, and an unchanged one stays in place.
#   stage_install_test.sh <repository> <bin-folder>
set -euo pipefail
repo=$1
bin=$2
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
export HOME=$work
unset XDG_DATA_HOME DISPLAY WAYLAND_DISPLAY
# The staged files keep their bytes, so they compare with the built ones as they are.
export QVL_STAGE_KEEP_DEBUG=1

fail() { printf 'stage_install_test: %s\n' "$*" >&2; exit 1; }

stage="$work/stage"
version=$("$bin/qvl-mcp-server" --version)
# A second build: the same programs, the launcher with other bytes and the same banner.
rebuilt="$work/rebuilt"
mkdir -p -- "$rebuilt"
for program in qvl-update qvl-mcp qvl-mcp-server; do cp -- "$bin/$program" "$rebuilt/$program"; done
printf 'x' >> "$rebuilt/qvl-mcp"
[ "$("$rebuilt/qvl-mcp" --launcher-version)" = "$("$bin/qvl-mcp" --launcher-version)" ] ||
  fail "the rebuilt launcher's banner differs"

expect_staged() {
  local how=$1 from=$2 digest
  cmp -s -- "$from/qvl-mcp" "$stage/qvl-mcp" || fail "$how: the staged launcher is not the one built in $from"
  cmp -s -- "$from/qvl-mcp-server" "$stage/mcp/${version##* }/qvl-mcp-server" || fail "$how: the staged tool server differs"
  digest=$(sha256sum -- "$stage/qvl-mcp")
  grep -q "\"${digest%% *}\"" "$stage/.qvl-pair.json" || fail "$how: the pair does not name the staged launcher"
  [ "$("$stage/qvl-mcp" --version 2>&1)" = "$version" ] || fail "$how: the launcher refuses: $("$stage/qvl-mcp" --version 2>&1)"
  [ ! -e "$stage/.qvl-update.json" ] || fail "$how: the lease outlived the stage"
}

"$repo/scripts/stage-install" "$bin" "$stage" 2>/dev/null
expect_staged "a first stage" "$bin"
"$repo/scripts/stage-install" "$rebuilt" "$stage" 2>/dev/null || fail "staging the rebuilt launcher failed"
expect_staged "a stage in place" "$rebuilt"

# A connected AI client's launcher holds its file shared, and answers the installer's
# update protocol.
exec 9<"$stage/qvl-mcp"
flock -s 9
if "$repo/scripts/stage-install" "$bin" "$stage" 2>"$work/refusal"; then
  fail "replaced the launcher of a connected AI client"
fi
grep -q '本次需要更换或卸载启动器。' "$work/refusal" || fail "refusal: $(cat "$work/refusal")"
expect_staged "a refused stage" "$rebuilt"
"$repo/scripts/stage-install" "$rebuilt" "$stage" 2>/dev/null || fail "an unchanged launcher in use stopped the stage"
expect_staged "a stage beside a connected client" "$rebuilt"
exec 9<&-
echo "stage_install_test: ok"
