#!/usr/bin/env bash
# Times velmora-cli against pffexport (pff-tools) and readpst (pst-utils) on the
# same .pst files: wall seconds (best of RUNS), the CPU seconds (user + system)
# and peak memory of that run. On a busy machine the CPU figure is the steadier.
#   bench/compare_pst.sh [RUNS] FILE.pst...   (default: the largest .pst of the shared corpus)
# Uses the Release build of velmora-cli (cmake --preset release).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=3
if [[ "${1:-}" =~ ^[0-9]+$ ]]; then runs=$1; shift; fi
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  largest=$(find ../shared/corpus/pst -name '*.pst' -printf '%s\t%p\n' 2>/dev/null | sort -n | tail -1 | cut -f2)
  [ -n "$largest" ] || { echo "no .pst given and no shared corpus" >&2; exit 1; }
  files=("$largest")
fi
cli=build/release/cli/velmora-cli
[ -x "$cli" ] || { echo "build velmora-cli first: cmake --preset release && cmake --build --preset release --target velmora-cli" >&2; exit 1; }
for tool in pffexport readpst; do command -v $tool >/dev/null || { echo "missing $tool" >&2; exit 1; }; done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data

# best wall seconds, and the CPU seconds and peak RSS (MB) of that run, over $runs runs of "$@"
measure() {
  local best="" cpu="" rss=""
  for _ in $(seq "$runs"); do
    rm -rf "$work/out" "$work/data" && mkdir -p "$work/out"
    /usr/bin/time -f '%e %M %U %S' -o "$work/time" "$@" >/dev/null 2>&1 || true
    read -r secs kb user sys < "$work/time"
    if [ -z "$best" ] || awk "BEGIN{exit !($secs < $best)}"; then
      best=$secs
      cpu=$(awk "BEGIN{printf \"%.2f\", $user + $sys}")
      rss=$((kb / 1024))
    fi
  done
  local count
  count=$(find "$work/out" -type f | wc -l)
  printf '%-10s %8s s %6s s cpu %6s MB %7s files\n' "$label" "$best" "$cpu" "$rss" "$count"
}

for pst in "${files[@]}"; do
  echo "== $pst ($(( $(stat -c %s "$pst") / 1024 )) KB), best of $runs"
  label=velmora;   measure "$cli" extract --outlook "$pst" "$work/out" --all --exclude '' --pause-ms 0
  label=pffexport; measure pffexport -m all -t "$work/out/export" "$pst"
  label=readpst;   measure readpst -S -D -b -o "$work/out" "$pst"
done
