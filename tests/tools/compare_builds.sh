#!/bin/sh
# Compares the output of two builds of the plug-in: seeded noise for 10 s at
# 44.1, 48 and 96 kHz through each, at a table of settings and block sizes,
# then sample by sample. The engine seeds its generator from /dev/urandom;
# each render runs in a mount namespace with a fixed file over it, so both
# builds draw the same random values. Needs root (unshare, mount).
#
#   tests/tools/compare_builds.sh OLD.clap NEW.clap [RENDER_TOOL]
#
# RENDER_TOOL defaults to build/release/tests/tools/brindlewick_render_raw.
set -eu
old=$1
new=$2
tool=${3:-build/release/tests/tools/brindlewick_render_raw}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'fixed random bytes for the engine seed, the same for every render\n' > "$work/random"

render() { # PLUGIN OUT ARGS...
    plugin=$1
    out=$2
    shift 2
    unshare -m sh -c 'mount --bind "$0" /dev/urandom && exec "$@"' "$work/random" \
        "$tool" render "$plugin" "$out" "$@"
}

status=0
for rate in 44100 48000 96000; do
    while IFS='|' read -r name args; do
        [ -n "$name" ] || continue
        # shellcheck disable=SC2086
        render "$old" "$work/old.raw" --rate "$rate" $args
        # shellcheck disable=SC2086
        render "$new" "$work/new.raw" --rate "$rate" $args
        printf '%-6s %-34s ' "$rate" "$name"
        "$tool" compare "$work/old.raw" "$work/new.raw" || status=1
    done <<'TABLE'
defaults|
Length 0|Length=0
Length Infinite|Length=1
Shimmer 1|Shimmer=1
Density 0.5|Density=0.5
Rate 100|Rate=100
Decay -1|Decay=-1
Decay 1|Decay=1
Mix 0|Mix=0
mixed settings, 1-frame blocks|--block 1 Mix=0.7 Width=0.3 13294=-6 Tone=0.2 --seconds 2
changes inside blocks of 97|--block 97 --at 1000 Mix=0.2 --at 30000 Shimmer=0.6 --at 30000 Density=0.3 --at 100001 Length=0.9 --at 200000 8=0.4 --reset-at 300000
TABLE
done
exit $status
