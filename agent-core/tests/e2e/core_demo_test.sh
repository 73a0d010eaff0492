#!/usr/bin/env bash
# End to end through the real driver: authorise a temporary vault, write a note under
# the vault lock, read it back, and see the path rules and the lock refuse what they must.
# Usage: core_demo_test.sh <path of qvl-core-demo>
set -euo pipefail

demo=${1:?usage: core_demo_test.sh <qvl-core-demo>}
work=$(mktemp -d "${TMPDIR:-/tmp}/qvl-e2e-XXXXXX")
trap 'rm -rf "$work"' EXIT
work=$(cd "$work" && pwd -P)
config="$work/config"
vault="$work/vault"
mkdir -p "$vault" "$work/outside"

failures=0
check() {  # check <what> <expected> <actual>
  if [[ "$2" == "$3" ]]; then
    echo "ok   $1"
  else
    echo "FAIL $1"
    echo "     expected: $2"
    echo "     actual:   $3"
    failures=$((failures + 1))
  fi
}
sha() { printf '%s' "$1" | sha256sum | cut -d' ' -f1; }

# A write before any grant is refused.
set +e
out=$("$demo" write "$config" notes/a.md "x" 2>&1); rc=$?
set -e
check "write without a grant fails" "1" "$rc"
check "write without a grant says why" "PERMISSION_DENIED: 请在设置 > AI 工具接入中授权笔记库" "$out"

# Authorise through a link: the grant stores the vault's canonical path, privately.
ln -s "$vault" "$work/vault-link"
out=$("$demo" authorise "$config" "$work/vault-link")
check "authorise stores the canonical vault" "1" "$(grep -c "\"vaultPath\": \"$vault\"" <<<"$out")"
check "authorise never prints the token" "0" "$(grep -c token <<<"$out" || true)"
check "grant file is 0600" "600" "$(stat -c %a "$config/agent-access.json")"
check "configuration folder is 0700" "700" "$(stat -c %a "$config")"
check "grant file holds a token" "1" "$(grep -c '"token": "' "$config/agent-access.json")"

# Write, read back, and check the revision against its definition.
text='# 你好
第一行'
revision=$("$demo" write "$config" 'notes\a.md' "$text")
check "note written" "$text" "$(cat "$vault/notes/a.md")"
check "revision" "$(sha "$vault/notes/a.md"):$(sha "$text")" "$revision"
check "new note is 0644 less the umask" "$(printf '%o' $((0644 & ~0$(umask))))" \
  "$(stat -c %a "$vault/notes/a.md")"

second=$("$demo" write "$config" notes//a.md "changed")
check "rewrite keeps the path half" "${revision%%:*}" "${second%%:*}"
check "rewrite changes the bytes half" "$(sha changed)" "${second##*:}"
check "no temporary file left" "" "$(find "$vault" -name '.qvl-write-*')"

# What leaves the vault is refused and writes nothing anywhere.
ln -s "$work/outside" "$vault/out"
refuse() {  # refuse <what> <relative path> <expected stderr>
  set +e
  local err; err=$("$demo" write "$config" "$2" "escaped" 2>&1 >/dev/null); local rc=$?
  set -e
  check "$1 exits 1" "1" "$rc"
  check "$1 says why" "$3" "$err"
}
refuse "../escape.md" "../escape.md" "INVALID_PATH: 仅允许笔记库内相对路径，不允许 .. 或设备路径"
refuse "absolute path" "$work/escape.md" "INVALID_PATH: 仅允许笔记库内相对路径，不允许 .. 或设备路径"
refuse "folder link out" "out/escape.md" "PERMISSION_DENIED: 路径链接指向笔记库之外"
ln -s "$work/outside/dangling.md" "$vault/notes/dangling.md"
refuse "dangling link" "notes/dangling.md" "PERMISSION_DENIED: 路径链接指向笔记库之外"
check "nothing escaped" "" "$(find "$work" -name 'escape.md' -o -name 'dangling.md' -type f)"
check "outside folder untouched" "" "$(ls -A "$work/outside")"

# While another handle holds the vault's "operation" lock, a write is refused at once.
lock="$config/agent-locks/$(sha "$vault")-operation.lock"
check "lock file exists" "yes" "$([[ -f "$lock" ]] && echo yes || echo no)"
set +e
out=$(flock -n "$lock" "$demo" write "$config" notes/b.md "busy" 2>&1); rc=$?
set -e
check "busy vault exits 1" "1" "$rc"
check "busy vault says why" "APP_BUSY: 笔记库正在被另一操作使用，请稍后重试" "$out"
check "busy write wrote nothing" "no" "$([[ -e "$vault/notes/b.md" ]] && echo yes || echo no)"

# The grant does not follow a vault that was replaced by a link to another folder.
mv "$vault" "$work/vault-old"
mkdir "$work/elsewhere"
ln -s "$work/elsewhere" "$vault"
set +e
out=$("$demo" write "$config" notes/c.md "x" 2>&1); rc=$?
set -e
check "replaced vault is refused" "PERMISSION_DENIED: 请在设置 > AI 工具接入中授权笔记库" "$out"
check "replaced vault got nothing" "" "$(ls -A "$work/elsewhere")"

if (( failures > 0 )); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
