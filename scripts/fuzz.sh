#!/usr/bin/env bash
# Builds the fuzz targets (CMake preset "fuzz", clang with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, in build-fuzz/) and runs every target for the given number of
# seconds (default 60), two at a time, at the lowest priority. Prints one line per target: the
# inputs run, runs per second, the coverage libFuzzer counts, the line coverage of the code the
# target reads with (llvm-cov), and the findings. A finding's input stays in
# build-fuzz/findings/<target>/. What a run adds to a corpus is kept, minimised, in
# fuzz/corpus/<target>/, and fuzz/RUNS.md adds up the seconds each target has run. The seed
# inputs, real ones recorded by --seeds, stay as they are in fuzz/seeds/<target>/ and start
# every run.
# Not part of ./test.
#
#   scripts/fuzz.sh [seconds]          build, fuzz every target, report
#   scripts/fuzz.sh [seconds] name...  only these targets (names as in fuzz/targets.txt)
#   scripts/fuzz.sh --seeds            record seed inputs (store files of every schema
#                                      version, replies and redirects of the demo server)
#                                      into fuzz/seeds/)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
build=build-fuzz

"$root/scripts/ensure-deps.sh" "$root/scripts/fuzz-packages.txt"
if [[ ! -f $build/build.ninja ]]; then
    nice -n 19 cmake --preset fuzz >&2
fi
nice -n 19 cmake --build --preset fuzz >&2

mapfile -t all < <(grep -E '^[a-z_]+' fuzz/targets.txt | cut -d' ' -f1)
sources_of() { grep -E "^$1 " fuzz/targets.txt | cut -d' ' -f2-; }

# Merges what is in the given folders into fuzz/corpus/<target>, keeping only inputs that add
# coverage, smallest first.
merge() {
    local t=$1
    shift
    local merged=$build/merged/$t
    rm -rf "$merged"
    mkdir -p "$merged" "fuzz/corpus/$t"
    nice -n 19 "$build/fuzz/fuzz_$t" -merge=1 -timeout=10 "$merged" "fuzz/corpus/$t" "$@" \
        >"$build/logs/$t.merge.log" 2>&1
    rm -rf "fuzz/corpus/$t"
    mv "$merged" "fuzz/corpus/$t"
}

mkdir -p "$build/logs"
if [[ "${1:-}" == "--seeds" ]]; then
    seeds=fuzz/seeds
    rm -rf "$seeds"
    mkdir -p "$seeds"
    # Store files of every version of the model, by the program's own migration path.
    TUNEBOX_FUZZ_MAKE_SEEDS="$root/$seeds/offline_store" "$build/fuzz/fuzz_offline_store" >/dev/null
    # The preferences file as a run leaves it.
    TUNEBOX_FUZZ_MAKE_SEEDS="$root/$seeds/preferences" "$build/fuzz/fuzz_preferences" >/dev/null
    # Replies, redirects and requests of a real demo server.
    "$root/scripts/build.sh" --target tunebox-demoserver
    coproc server { exec build/demoserver/tunebox-demoserver --port 0 2>/dev/null; }
    read -r port <&"${server[0]}"
    python3 fuzz/record_seeds.py "http://127.0.0.1:$port" "$root/$seeds" || status=$?
    kill "$server_PID"
    wait "$server_PID" 2>/dev/null || true
    [[ ${status:-0} -eq 0 ]] || exit "$status"
    for t in "${all[@]}"; do
        [[ -d $seeds/$t ]] && echo "$t: $(ls "$seeds/$t" | wc -l) seed inputs"
    done
    exit 0
fi

seconds=${1:-60}
shift || true
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=("${all[@]}")

run_one() {
    local t=$1
    local fresh=$build/new/$t findings=$build/findings/$t
    rm -rf "$fresh"
    mkdir -p "$fresh" "$findings" "fuzz/corpus/$t"
    local seeds=()
    [[ -d fuzz/seeds/$t ]] && seeds=("fuzz/seeds/$t")
    local start=$SECONDS
    # New inputs go to the first folder; a hang is one input taking over a second.
    nice -n 19 "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$findings/" \
        "$fresh" "fuzz/corpus/$t" "${seeds[@]}" >"$build/logs/$t.log" 2>&1 || true
    # What counts is the time it fuzzed: a finding ends the run early.
    echo $((SECONDS - start)) >"$build/logs/$t.seconds"
    merge "$t" "$fresh"
}

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:symbolize=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# The targets write coverage data only when asked for it (below).
export LLVM_PROFILE_FILE=/dev/null
for t in "${targets[@]}"; do
    run_one "$t" &
    while [[ $(jobs -rp | wc -l) -ge 2 ]]; do
        wait -n || true
    done
done
wait

# Line coverage of each target's own code, replaying its corpus.
coverage() {
    local t=$1
    local profiles=$build/profiles/$t
    rm -rf "$profiles"
    mkdir -p "$profiles"
    LLVM_PROFILE_FILE="$profiles/%p.profraw" nice -n 19 "$build/fuzz/fuzz_$t" -runs=0 \
        "fuzz/corpus/$t" >/dev/null 2>&1 || true
    llvm-profdata merge -sparse "$profiles"/*.profraw -o "$profiles/all.profdata" 2>/dev/null ||
        return 0
    # The report names the sources as the build saw them (../src/..., or without the part all
    # of them share): the target's files are picked by their path under the source tree.
    llvm-cov report "$build/fuzz/fuzz_$t" -instr-profile="$profiles/all.profdata" 2>/dev/null |
        awk -v files="$(sources_of "$t")" '
            BEGIN { n = split(files, f, " ") }
            { for (i = 1; i <= n; ++i)
                  if ($1 == f[i] || substr($1, length($1) - length(f[i])) == "/" f[i]) {
                      lines += $8; missed += $9
                  } }
            END { if (lines > 0) printf "%.1f%%\n", 100 * (lines - missed) / lines }'
}

stamp=$(date -u +%Y-%m-%dT%H:%MZ)
printf '%-14s %10s %8s %8s %10s %s\n' target runs runs/s cov lines findings
for t in "${targets[@]}"; do
    log=$build/logs/$t.log
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)
    found=$(find "$build/findings/$t" -type f | wc -l)
    lines=$(coverage "$t")
    printf '%-14s %10s %8s %8s %10s %s\n' "$t" "${runs:-?}" "${rate:-?}" "${cov:-?}" \
        "${lines:-?}" "$found"
    ran=$(cat "$build/logs/$t.seconds")
    python3 - "$t" "$ran" "${runs:-0}" "${rate:-0}" "${cov:-0}" "${lines:-?}" "$found" \
        "$stamp" <<'EOF'
import re, sys
t, seconds, runs, rate, cov, lines, found, stamp = sys.argv[1:]
path = 'fuzz/RUNS.md'
text = open(path).read()
rows = re.findall(r'^\| (\w+) \| (\d+) \| (\d+) \|.*$', text, re.M)
table = {name: [int(s), int(r)] for name, s, r in rows}
total = table.setdefault(t, [0, 0])
total[0] += int(seconds)
total[1] += int(runs)
line = '| %s | %d | %d | %s | %s | %s | %s | %s |' % (
    t, total[0], total[1], rate, cov, lines, found, stamp)
if re.search(r'^\| %s \|' % t, text, re.M):
    text = re.sub(r'^\| %s \|.*$' % t, line, text, flags=re.M)
else:
    text = text.rstrip('\n') + '\n' + line + '\n'
open(path, 'w').write(text)
EOF
done
echo "Findings: $build/findings/<target>/ (replay one: $build/fuzz/fuzz_<target> <file>)"
