#!/usr/bin/env bash
# scripts/install-user on a private HOME: an install the launcher accepts, a desktop
# entry, an update in place, and a removal that leaves nothing behind.
#   install_user_test.sh <repository> <bin-folder>
set -euo pipefail
repo=$1
bin=$2
home=$(mktemp -d)
trap 'rm -rf -- "$home"' EXIT
export HOME=$home
unset XDG_DATA_HOME

fail() { printf 'install_user_test: %s\n' "$*" >&2; exit 1; }

opt="$home/.local/opt/quorvel"
entry="$home/.local/share/applications/com.pellow.quorvel.desktop"
icon="$home/.local/share/icons/hicolor/scalable/apps/com.pellow.quorvel.svg"

"$repo/scripts/install-user" "$bin" 2>/dev/null
version=$("$bin/qvl-mcp-server" --version)
[ "$("$opt/qvl-mcp" --version)" = "$version" ] || fail "the launcher does not accept the install"
for file in quorvel qvl-mcp mcp/current.json .qvl-pair.json; do
  [ -e "$opt/$file" ] || fail "no $file"
done
[ ! -e "$opt/.qvl-update.json" ] || fail "the lease outlived the install"
grep -qx "Exec=\"$opt/quorvel\" %U" "$entry" || fail "no Exec line: $(cat "$entry")"
grep -qx 'MimeType=text/markdown;' "$entry" || fail "no MimeType line"
grep -qx 'Type=Application' "$entry" || fail "no Type line"
[ -s "$icon" ] || fail "no icon"

grep -qx 'StartupWMClass=Quorvel' "$entry" || fail "no StartupWMClass line matching the window's class"

# A removal refused while the desktop program runs (it holds its executable shared)
# leaves the install and its menu entry whole, and says why.
exec 9<"$opt/quorvel"
flock -s 9
if "$repo/scripts/install-user" --uninstall "$bin" 2>"$home/refusal"; then
  fail "removed while the program runs"
fi
exec 9<&-
grep -q '无需退出 AI 客户端。' "$home/refusal" || fail "refusal: $(cat "$home/refusal")"
for file in "$opt/quorvel" "$entry" "$icon"; do
  [ -e "$file" ] || fail "a refused removal took $file"
done

# Again: an update in place.
"$repo/scripts/install-user" "$bin" 2>/dev/null
[ "$("$opt/qvl-mcp" --version)" = "$version" ] || fail "the update broke the install"

"$repo/scripts/install-user" --uninstall "$bin"
[ ! -e "$opt" ] || fail "left behind: $(ls -A "$opt")"
[ ! -e "$entry" ] && [ ! -e "$icon" ] || fail "the desktop entry or icon is still there"
echo "install_user_test: ok"
