#!/usr/bin/env bash
# What the catalog costs, on the 2,000-message corpus of ../shared/tools/compare.sh
# (its .eml folder). Each round runs, in turn:
#   none   velmora-cli extract --no-catalog into a fresh destination
#   first  velmora-cli extract --skip-previous into a fresh destination (catalog
#          written, every file hashed, duplicates within the corpus skipped)
#   second the same command again into first's destination: everything is read,
#          decoded and hashed, nothing written
# and prints each time, then the median of each and the ratios first/none
# (limit 1.15) and second/first (limit 0.8).
#   bench/catalog_bench.sh [ROUNDS] [CORPUS_DIR]
# Uses the Release build (cmake --preset release).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
corpus=${2:-${TMPDIR:-/tmp}/velmora-compare/corpus-n2000-s1}
if [ ! -d "$corpus/eml" ]; then
  echo "generating the corpus in $corpus" >&2
  python3 ../shared/tools/gen_corpus.py --out "$corpus" --n 2000 --seed 1 >/dev/null
fi
cmake --preset release >/dev/null
cmake --build --preset release --target velmora-cli -j2 >/dev/null
cli=build/release/cli/velmora-cli

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
mkdir -p "$HOME"

# Seconds of one command, its output thrown away. What earlier runs wrote is
# flushed first: the kernel would otherwise write it back during this one.
seconds() {
  local start end
  sync
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Every round writes into destinations of its own, all removed at the end: on
# ext4, files made just after thousands were deleted cost the kernel a search
# for inodes not deleted lately, which would land on whichever run came next.
none_times=() first_times=() second_times=()
for i in $(seq "$rounds"); do
  none=$work/none-$i cat=$work/cat-$i
  t_none=$(seconds "$cli" extract "$corpus/eml" "$none" --no-catalog)
  t_first=$(seconds "$cli" extract "$corpus/eml" "$cat" --skip-previous)
  t_second=$(seconds "$cli" extract "$corpus/eml" "$cat" --skip-previous)
  files_none=$(find "$none" -type f | wc -l)
  files_cat=$(find "$cat" -path "$cat/.velmora" -prune -o -type f -print | wc -l)
  skipped=$("$cli" report "$cat" --last | grep -c ',skipped,' || true)
  echo "round $i  none ${t_none}s (${files_none} files)  first ${t_first}s (${files_cat} files)  second ${t_second}s (${skipped} rows skipped)"
  none_times+=("$t_none") first_times+=("$t_first") second_times+=("$t_second")
done

m_none=$(printf '%s\n' "${none_times[@]}" | median)
m_first=$(printf '%s\n' "${first_times[@]}" | median)
m_second=$(printf '%s\n' "${second_times[@]}" | median)
r_first=$(echo "scale=3; $m_first / $m_none" | bc)
r_second=$(echo "scale=3; $m_second / $m_first" | bc)
echo "median: none ${m_none}s  first ${m_first}s  second ${m_second}s"
echo "first/none ${r_first} (limit 1.15)  second/first ${r_second} (limit 0.8)"
ok=1
[ "$(echo "$r_first <= 1.15" | bc)" -eq 1 ] || ok=0
[ "$(echo "$r_second <= 0.8" | bc)" -eq 1 ] || ok=0
[ $ok -eq 1 ] && echo "within limits" || { echo "OUT OF LIMITS"; exit 1; }
