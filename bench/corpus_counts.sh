#!/usr/bin/env bash
# Runs velmora-cli over each folder of the shared corpus and prints, per folder,
# how many stores were read, how many files were saved, the runs that ended in
# a crash (exit status above 3) and the log lines about damaged winmail.dat
# streams and attached messages. Every extension is saved (--exclude "").
#   bench/corpus_counts.sh [CLI] [CORPUS]
# CLI defaults to the release build; pass build/test/cli/velmora-cli to have the
# sanitizers look at every run (a report counts as a crash).
#   mime/  the folder as one tree of .eml files
#   mbox/  every mbox file and every Maildir, one run each
#   pst/   every .pst file, one run each
#   tnef/  every winmail.dat or .tnef stream as the one attachment of a message
set -uo pipefail
cd "$(dirname "$0")/.."
cli=$(realpath "${1:-build/release/cli/velmora-cli}")
corpus=$(realpath "${2:-../shared/corpus}")
[ -x "$cli" ] || { echo "no velmora-cli at $cli" >&2; exit 1; }
[ -d "$corpus" ] || { echo "no corpus at $corpus" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data

stores=0 files=0 crashes=0 stdoutLines=0
declare -a notes=()
# One run: the store ($1) into a fresh destination; counts what it saved.
run() {
  rm -rf "$work/out" && mkdir -p "$work/out"
  "$cli" extract "$1" "$work/out" --all --exclude "" --pause-ms 0 >"$work/stdout" 2>"$work/stderr"
  local rc=$?
  stores=$((stores + 1))
  files=$((files + $(find "$work/out" -type f | wc -l)))
  if [ $rc -gt 3 ] || grep -q "Sanitizer\|runtime error" "$work/stderr"; then
    crashes=$((crashes + 1))
    notes+=("crash ($rc): $1")
  fi
  # The log is all standard output may carry: anything the library printed would
  # show up as a line the log never writes.
  stdoutLines=$((stdoutLines + $(grep -c "^ERROR" "$work/stdout")))
  while IFS= read -r line; do notes+=("$line"); done < <(grep -h "Damaged winmail.dat\|Attached message not opened" "$work/stdout")
}
report() {
  printf '%-5s %4d stores %6d files %3d crashes %3d library lines on stdout\n' "$1" "$stores" "$files" "$crashes" "$stdoutLines"
  [ "${VERBOSE:-0}" = 1 ] && printf '      %s\n' "${notes[@]}"
  stores=0 files=0 crashes=0 stdoutLines=0 notes=()
}

run "$corpus/mime"
report mime

while IFS= read -r -d '' f; do
  head -c 5 "$f" | grep -q "^From " && run "$f"
done < <(find "$corpus/mbox" -type f -not -path '*/cur/*' -not -path '*/new/*' -not -path '*/tmp/*' -print0)
while IFS= read -r -d '' d; do
  run "$(dirname "$d")"
done < <(find "$corpus/mbox" -type d -name cur -print0)
report mbox

while IFS= read -r -d '' f; do run "$f"; done < <(find "$corpus/pst" -type f -name '*.pst' -print0)
report pst

mkdir -p "$work/tnef"
i=0
while IFS= read -r -d '' f; do
  i=$((i + 1))
  {
    printf 'From: a@example.com\r\nSubject: tnef %d\r\nMIME-Version: 1.0\r\n' "$i"
    printf 'Content-Type: multipart/mixed; boundary="b"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nx\r\n'
    printf -- '--b\r\nContent-Type: application/ms-tnef; name="winmail.dat"\r\n'
    printf 'Content-Disposition: attachment; filename="winmail.dat"\r\nContent-Transfer-Encoding: base64\r\n\r\n'
    base64 "$f" | sed 's/$/\r/'
    printf -- '--b--\r\n'
  } > "$work/tnef/$i.eml"
done < <(find "$corpus/tnef" -type f \( -iname 'winmail.dat' -o -iname '*.tnef' \) -print0)
run "$work/tnef"
report tnef
