#!/usr/bin/env bash
# End to end through the real driver: authorise a temporary vault, write a note under
# the vault lock, read it back, and see the path rules and the lock refuse what they must;
# then every tool that needs no editor through the dispatcher, and its refusals.
# The two halves share nothing and run as CTest cases of their own: "grants" (the grant,
# writes, path rules and lock) and "tools" (the dispatcher); without a part, both.
# Usage: core_demo_test.sh <path of qvl-core-demo> [grants|tools]
set -euo pipefail

demo=${1:?usage: core_demo_test.sh <qvl-core-demo> [grants|tools]}
part=${2:-all}
case "$part" in all|grants|tools) ;; *) echo "unknown part: $part" >&2; exit 2 ;; esac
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

if [[ $part == all || $part == grants ]]; then
# A write before any grant is refused.
set +e
out=$("$demo" write "$config" notes/a.md "x" 2>&1); rc=$?
set -e
check "write without a grant fails" "1" "$rc"
check "write without a grant says why" "PERMISSION_DENIED: 请在设置 > AI 工具接入中授权笔记库" "$out"

# A vault folder that is not there yet: refused, and told which folder to create.
set +e
out=$("$demo" authorise "$config" "$work/no-vault" write 2>&1); rc=$?
set -e
check "authorise on a missing folder fails" "1" "$rc"
check "authorise on a missing folder says why" \
  "vault folder $work/no-vault does not exist: create it first (mkdir -p $work/no-vault)
IO_ERROR: No such file or directory (os error 2)" "$out"
check "authorise on a missing folder writes no grant" "no" "$([[ -e $config/agent-access.json ]] && echo yes || echo no)"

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

fi

if [[ $part == all || $part == tools ]]; then
# ---- Tool calls through dispatch_tool, on a vault of their own. ----
cfg="$work/tools-config"
tv="$work/tools-vault"
exports="$work/exports"
mkdir -p "$tv" "$exports"
# j <json> <python expression over d>: one value out of a tool's answer.
j() { python3 -c 'import json,sys; d=json.loads(sys.argv[1]); v=eval(sys.argv[2]); print(v if isinstance(v,str) else json.dumps(v,ensure_ascii=False,sort_keys=True))' "$1" "$2"; }
call() {  # call <tool> <json-args>: sets $out and $rc
  set +e
  out=$("$demo" call "$cfg" "$1" "$2"); rc=$?
  set -e
}
refused() {  # refused <what> <tool> <json-args> <CODE: message>
  call "$2" "$3"
  check "$1 exits 1" "1" "$rc"
  check "$1 says why" "$4" "$(j "$out" 'd["error"]["code"]+": "+d["error"]["message"]')"
}

refused "status without a grant" get_status '{}' "PERMISSION_DENIED: 请在设置 > AI 工具接入中授权笔记库"
"$demo" authorise "$cfg" "$tv" write,manage,export "$exports" >/dev/null
"$demo" write "$cfg" notes/a.md $'# A\n\n## 待办\n\n- one\n\n## 其他\n\nsee [[b]]\n' >/dev/null
"$demo" write "$cfg" notes/b.md $'# B\n\nlinks to [[a]]\n' >/dev/null

call get_status '{}'
check "status answers" "0" "$rc"
check "status protocol and capabilities" '[1, {"dateSection": true, "fileName": true}, true, true]' \
  "$(j "$out" '[d["protocol"], d["exportCapabilities"], d["manage"], d["enabled"]]')"
check "status vault" "$tv" "$(j "$out" 'd["vault"]')"

call list_notes '{}'
check "list" '[2, ["notes/a.md", "notes/b.md"]]' "$(j "$out" '[d["total"], [n["path"] for n in d["notes"]]]')"
call search_notes '{"query":"LINKS TO"}'
check "search" '["notes/b.md"]' "$(j "$out" '[n["path"] for n in d["notes"]]')"

call read_note '{"path":"notes\\a.md"}'
check "read" "notes/a.md" "$(j "$out" 'd["path"]')"
rev_a=$(j "$out" 'd["revision"]')
heading=$(j "$out" '[h["id"] for h in d["headings"] if h["title"]=="待办"][0]')

call get_note_links '{"path":"notes/a.md"}'
check "links" '[["notes/b.md"], ["b"]]' "$(j "$out" '[d["incoming"], d["outgoing"]]')"

create='{"path":"notes/c.md","content":"c","operationId":"op-create"}'
call create_note "$create"
check "create" "committed" "$(j "$out" 'd["status"]')"
first_create=$out
check "created note" "c" "$(cat "$tv/notes/c.md")"
call create_note "$create"
check "retried create answers its record" "$first_create" "$out"
refused "reused operationId" create_note '{"path":"notes/c.md","content":"other","operationId":"op-create"}' \
  "OPERATION_ID_REUSED: 操作标识已用于不同请求"
check "reused operationId wrote nothing" "c" "$(cat "$tv/notes/c.md")"

call append_note "{\"path\":\"notes/a.md\",\"content\":\"- two\",\"headingId\":\"$heading\",\"expectedRevision\":\"$rev_a\",\"operationId\":\"op-append\"}"
check "append at a heading" "committed" "$(j "$out" 'd.get("status", d)')"
check "appended inside its section" "1" "$(python3 -c 'import sys; t=open(sys.argv[1]).read(); print(int(t.index("- one") < t.index("- two") < t.index("## 其他")))' "$tv/notes/a.md")"

refused "stale expectedRevision" patch_note "{\"path\":\"notes/a.md\",\"oldText\":\"one\",\"newText\":\"1\",\"expectedRevision\":\"$rev_a\",\"operationId\":\"op-stale\"}" \
  "VERSION_CONFLICT: 笔记、路径或笔记库已变化，请重新读取后重试"

call read_note '{"path":"notes/c.md"}'
call patch_note "{\"path\":\"notes/c.md\",\"oldText\":\"c\",\"newText\":\"cc\",\"expectedRevision\":\"$(j "$out" 'd["revision"]')\",\"operationId\":\"op-patch\"}"
check "patch" "cc" "$(cat "$tv/notes/c.md")"

png=$(python3 -c 'import base64,struct,zlib
def chunk(t,b): return struct.pack(">I",len(b))+t+b+struct.pack(">I",zlib.crc32(t+b)&0xffffffff)
raw=b"\x00\xff\x00\x00"
print(base64.b64encode(b"\x89PNG\r\n\x1a\n"+chunk(b"IHDR",struct.pack(">IIBBBBB",1,1,8,2,0,0,0))+chunk(b"IDAT",zlib.compress(raw))+chunk(b"IEND",b"")).decode())')
call read_note '{"path":"notes/c.md"}'
call insert_image "{\"path\":\"notes/c.md\",\"dataBase64\":\"$png\",\"alt\":\"点\",\"expectedRevision\":\"$(j "$out" 'd["revision"]')\",\"operationId\":\"op-image\"}"
check "insert an image" "committed" "$(j "$out" 'd.get("status", d)')"
check "image reference in the note" "1" "$(grep -c '!\[点\](assets/' "$tv/notes/c.md")"
check "image file in the vault" "1" "$(find "$tv/notes/assets" -type f | wc -l)"

call create_folder '{"path":"archive","operationId":"op-folder"}'
check "create a folder" "yes" "$([[ -d "$tv/archive" ]] && echo yes || echo no)"

call read_note '{"path":"notes/c.md"}'
call move_note "{\"path\":\"notes/c.md\",\"destination\":\"archive/c.md\",\"expectedRevision\":\"$(j "$out" 'd["revision"]')\",\"operationId\":\"op-move\"}"
check "move" "committed" "$(j "$out" 'd.get("status", d)')"
check "moved note" "yes no" "$([[ -f "$tv/archive/c.md" ]] && echo yes || echo no) $([[ -e "$tv/notes/c.md" ]] && echo yes || echo no)"

call read_note '{"path":"notes/b.md"}'
call rename_note "{\"path\":\"notes/b.md\",\"destination\":\"notes/b2.md\",\"expectedRevision\":\"$(j "$out" 'd["revision"]')\",\"operationId\":\"op-rename\"}"
check "rename" "committed" "$(j "$out" 'd.get("status", d)')"
check "rename rewrote the link to it" "1" "$(grep -c '\[\[notes/b2\]\]' "$tv/notes/a.md")"

call read_note '{"path":"notes/a.md"}'
call plan_changes "{\"changes\":[{\"action\":\"move_note\",\"path\":\"notes/a.md\",\"destination\":\"archive/a.md\",\"expectedRevision\":\"$(j "$out" 'd["revision"]')\"}],\"operationId\":\"op-plan\"}"
check "plan" "planned" "$(j "$out" 'd.get("status", d)')"
plan_id=$(j "$out" 'd["planId"]')
check "planning changes nothing" "yes" "$([[ -f "$tv/notes/a.md" ]] && echo yes || echo no)"
refused "apply without consent" apply_changes "{\"planId\":\"$plan_id\"}" \
  "CONFIRMATION_REQUIRED: 请先在对话中展示影响清单并取得确认"
call apply_changes "{\"planId\":\"$plan_id\",\"confirmed\":true}"
check "apply" "committed" "$(j "$out" 'd.get("status", d)')"
check "applied move" "yes" "$([[ -f "$tv/archive/a.md" ]] && echo yes || echo no)"

call list_operations '{}'
check "list operations" "op-plan" "$(j "$out" 'd["operations"][0]["id"]')"
check "every committed operation listed" "8" "$(j "$out" 'len(d["operations"])')"

call restore_operation '{"operationId":"op-plan","restoreId":"op-restore"}'
check "restore" "committed" "$(j "$out" 'd.get("status", d)')"
check "restored note" "yes no" "$([[ -f "$tv/notes/a.md" ]] && echo yes || echo no) $([[ -e "$tv/archive/a.md" ]] && echo yes || echo no)"

call export_note '{"path":"archive/c.md","format":"md"}'
check "export md" "0" "$rc"
md_out=$(j "$out" 'd["path"]')
check "exported note" "$(cat "$tv/archive/c.md")" "$(cat "$md_out" 2>/dev/null)"
# The layout of the vault is kept: the image stays where the moved note points to it.
check "exported image in its folder" "1" "$(find "${md_out%/archive/c.md}/notes/assets" -type f 2>/dev/null | wc -l)"
call export_note '{"path":"archive/c.md","format":"zip","fileName":"c.zip"}'
check "export zip" "0" "$rc"
check "zip entries" '["archive/c.md", "notes/assets"]' "$(python3 -c 'import sys,zipfile; print(sorted(set(n if n.endswith(".md") else n.rsplit("/",1)[0] for n in zipfile.ZipFile(sys.argv[1]).namelist())))' "$(j "$out" 'd["path"]')" | tr "'" '"')"

refused "editor tool" get_selection '{}' "APP_UNAVAILABLE: 请打开 App 后使用编辑器上下文工具"
refused "unknown tool" Get_status '{}' "UNKNOWN_TOOL: 不支持的工具"

tools_lock="$cfg/agent-locks/$(sha "$tv")-operation.lock"
set +e
out=$(flock -n "$tools_lock" "$demo" call "$cfg" get_status '{}'); rc=$?
set -e
check "busy vault refuses even status" "1 APP_BUSY: 笔记库正在被另一操作使用，请稍后重试" \
  "$rc $(j "$out" 'd["error"]["code"]+": "+d["error"]["message"]')"

"$demo" authorise "$cfg" "$tv" write >/dev/null
refused "switched-off right" create_folder '{"path":"more","operationId":"op-more"}' \
  "PERMISSION_DENIED: 此操作尚未授权，请在 AI 工具接入设置中开启"
refused "retry after the grant changed" create_note "$create" \
  "PERMISSION_DENIED: 授权已变化，请使用新的操作标识"
fi

if (( failures > 0 )); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
