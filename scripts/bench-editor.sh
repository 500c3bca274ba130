#!/usr/bin/env bash
# Measures the editor's cost under a private Xvfb (software drawing, as on a
# machine without a GPU): CPU and memory of the helper and WebKit per state,
# screen updates, the spectrum view's draw time in WebKitGTK, the time to the
# page's first message and to every knob drawn, and how long the GUI calls
# hold the host's main thread.
#   scripts/bench-editor.sh [--vs OLD_BUILD_DIR] [--rounds N] [--sweep] [measuring tool options]
# --vs runs an older Release build folder (of another checkout) beside this
# one, round by round, and prints both with their ratio. The tool's options
# (tests/editor/editor_measure.cpp) include the signal the playing states
# play (--signal noise|bursts) and parameter settings (--set Shimmer=0.5).
# --sweep measures the states a user meets, one tool run each, instead of
# the opens, the calls and the draw bench: open, silence and steady noise at
# the defaults, then the bursts signal at the defaults and at the settings
# that change the picture most (figures "<case>.state.c.cpu_pct" and so on).
set -euo pipefail
cd "$(dirname "$0")/.."

old=""
rounds=1
sweep=0
args=()
while (($#)); do
  case "$1" in
    --vs) old=$(realpath "$2"); shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --sweep) sweep=1; shift ;;
    *) args+=("$1"); shift ;;
  esac
done

new=build/release
cmake -S . -B "$new" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$new" --target Brindlewick BrindlewickTest editor_helper brindlewick_editor_measure >/dev/null
tool=$new/tests/editor/brindlewick_editor_measure

work=$(mktemp -d)
display_file=$work/display
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$display_file")"

# Each case: a label and the tool's options for it.
if ((sweep)); then
  cases=(
    "defaults|--states abc --signal noise"
    "bursts|--states c --signal bursts"
    "bursts.shimmer50|--states c --signal bursts --set Shimmer=0.5"
    "bursts.shimmer100|--states c --signal bursts --set Shimmer=1"
    "bursts.rate0.1|--states c --signal bursts --set Rate=0.1"
    "bursts.rate100|--states c --signal bursts --set Rate=100"
    "bursts.density0|--states c --signal bursts --set Density=0"
  )
else
  cases=("|")
fi

builds=(new)
[ -n "$old" ] && builds=(new old)
# The draw bench of each build, from that build's own page sources.
if ((!sweep)); then
  (cd web && node tools/bench-spectrum.mjs --emit "$work/bench-new.js")
  if [ -n "$old" ]; then
    old_source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$old/CMakeCache.txt")
    (cd web && node tools/bench-spectrum.mjs --emit "$work/bench-old.js" --root "$old_source/web")
  fi
fi

for round in $(seq "$rounds"); do
  order=("${builds[@]}")
  # Every other round the old build goes first: a machine that gets busier
  # or quieter during the run favours neither.
  if ((${#builds[@]} == 2 && round % 2 == 0)); then order=(old new); fi
  for entry in "${cases[@]}"; do
    label=${entry%%|*}
    read -ra options <<<"${entry#*|}"
    for which in "${order[@]}"; do
      dir=$PWD/$new
      [ "$which" = old ] && dir=$old
      echo "== round $round: $which build ($dir)${label:+, $label}" >&2
      extra=(--draw-bench "$work/bench-$which.js")
      ((sweep)) && extra=(--opens 0)
      "$tool" --build "$dir" "${options[@]}" "${extra[@]}" "${args[@]}" |
        awk -v label="$label" '$1 == "RESULT" && label != "" { $2 = label "." $2 } { print }' >>"$work/$which-$round.txt"
    done
  done
done

# Medians over the rounds, side by side.
for which in "${builds[@]}"; do
  awk -v w="$which" '$1 == "RESULT" { print w, $2, $3 }' "$work/$which"-*.txt
done | awk -v builds="${#builds[@]}" '
  { values[$1, $2] = values[$1, $2] " " $3; if (!(($2) in seen)) { seen[$2] = 1; keys[++k] = $2 } }
  function med(list,   n, a, i, j, t) { n = split(list, a, " "); for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++)
      if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }; return n ? a[int((n + 1) / 2)] : "" }
  END {
    if (builds == 2) printf "%-44s %12s %12s %8s\n", "figure", "new", "old", "new/old"
    else printf "%-44s %12s\n", "figure", "new"
    for (i = 1; i <= k; i++) { key = keys[i]; n = med(values["new", key])
      if (builds == 2) { o = med(values["old", key])
        printf "%-44s %12.2f %12.2f %8s\n", key, n, o, (o + 0 != 0 ? sprintf("%.2f", n / o) : "-") }
      else printf "%-44s %12.2f\n", key, n }
  }'
