#!/usr/bin/env bash
# Builds the benchmarks, runs them all (offscreen, on a private session bus, against the demo
# server on loopback) and prints one table: benchmark, ours, baseline, ratio. Each benchmark's
# whole output is kept in build/bench/results/<name>.txt. A few minutes in all.
#
#   bench/run-all.sh            # the table as Markdown, for the README
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

benches=(bench_filter bench_list_keystroke bench_playback bench_click_to_sound bench_gapless
         bench_download bench_store_open bench_cold_start)
"$root/scripts/build.sh" --target "${benches[@]}"

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export TUNEBOX_AUDIO_SINK=${TUNEBOX_AUDIO_SINK:-fakesink sync=true}
export TUNEBOX_SECRET_STORE=file
if [[ $(id -u) == 0 ]]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1 # Chromium's sandbox refuses to run as root
fi

out="$root/build/bench/results"
mkdir -p "$out"
rm -f "$out"/*.txt

run() { # name, binary, arguments...
    local name=$1 binary=$2
    shift 2
    echo "running $name ..." >&2
    if ! dbus-run-session --config-file="$root/tests/support/test-session-bus.conf" -- \
        "$root/build/bench/$binary" "$@" >"$out/$name.txt" 2>"$out/$name.err"; then
        echo "  $name failed; see $out/$name.txt and $out/$name.err" >&2
    fi
}

run filter catalogue/bench_filter
run keystroke ui/bench_list_keystroke
run playback playback/bench_playback 9
run click_to_sound playback/bench_click_to_sound 9
run gapless playback/bench_gapless 7
run download offline/bench_download
run store_open offline/bench_store_open
run cold_start startup/bench_cold_start 7

echo
echo "Platform: $QT_QPA_PLATFORM; $(nproc) cores; $(date -u +%Y-%m-%d)."
echo
echo "| benchmark | ours | baseline | ratio | baseline is |"
echo "|---|---:|---:|---:|---|"
cat "$out"/filter.txt "$out"/keystroke.txt "$out"/playback.txt "$out"/click_to_sound.txt \
    "$out"/gapless.txt "$out"/download.txt \
    "$out"/store_open.txt "$out"/cold_start.txt 2>/dev/null |
    awk -F'\t' '$1 == "RESULT" {
        ratio = ($4 > 0) ? sprintf("%.2f", $3 / $4) : "-"
        printf "| %s | %s %s | %s %s | %s | %s |\n", $2, $3, $5, $4, $5, ratio, $6
    }'
grep -h '^RESULT_INFO' "$out"/*.txt | cut -f2- | sed 's/^/\n/' || true
