#!/usr/bin/env bash
# Runs the same job through the wizard (offscreen, driven by code) and through
# velmora-cli on the 2,000-message corpus of ../shared/tools/compare.sh (its .eml
# folder), RUNS times each, alternating; prints each run and the ratio of the best
# times. The wizard must take at most 1.25 x the command line's time and answer a
# blocking call from another thread within 100 ms throughout.
#   bench/wizard_vs_cli.sh [RUNS] [CORPUS_DIR]
# Uses the Release build (cmake --preset release).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
corpus=${2:-${TMPDIR:-/tmp}/velmora-compare/corpus-n2000-s1}
if [ ! -d "$corpus/eml" ]; then
  echo "generating the corpus in $corpus" >&2
  python3 ../shared/tools/gen_corpus.py --out "$corpus" --n 2000 --seed 1 >/dev/null
fi
cmake --preset release >/dev/null
cmake --build --preset release --target velmora-cli velmora-wizard-run -j2 >/dev/null
cli=build/release/cli/velmora-cli
wiz=build/release/bench/velmora-wizard-run

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
mkdir -p "$HOME"

best_cli="" best_wiz="" worst_rt=0
for i in $(seq "$runs"); do
  rm -rf "$work/out" "$work/data"
  start=$(date +%s.%N)
  "$cli" extract "$corpus/eml" "$work/out" >/dev/null 2>&1
  t=$(echo "$(date +%s.%N) - $start" | bc)
  n=$(find "$work/out" -type f | wc -l)
  echo "run $i  cli     ${t}s  files=$n"
  [ -z "$best_cli" ] || [ "$(echo "$t < $best_cli" | bc)" -eq 1 ] && best_cli=$t

  rm -rf "$work/out" "$work/data"
  line=$("$wiz" "$corpus/eml" "$work/out" 2>/dev/null)
  echo "run $i  wizard  $line"
  t=$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$line")
  rt=$(sed -n 's/.*max_roundtrip_ms=\([0-9.]*\).*/\1/p' <<<"$line")
  [ -z "$best_wiz" ] || [ "$(echo "$t < $best_wiz" | bc)" -eq 1 ] && best_wiz=$t
  [ "$(echo "$rt > $worst_rt" | bc)" -eq 1 ] && worst_rt=$rt
done
ratio=$(echo "scale=3; $best_wiz / $best_cli" | bc)
echo "best: cli ${best_cli}s  wizard ${best_wiz}s  ratio ${ratio} (limit 1.25)  worst round trip ${worst_rt} ms (limit 100)"
ok=1
[ "$(echo "$ratio <= 1.25" | bc)" -eq 1 ] || ok=0
[ "$(echo "$worst_rt < 100" | bc)" -eq 1 ] || ok=0
[ $ok -eq 1 ] && echo "within limits" || { echo "OUT OF LIMITS"; exit 1; }
