#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (CMake preset "asan",
# in build-asan/) and runs the whole suite under them, headless and on a private session bus
# as ./test does. Not part of ./test: the sanitized build and run take long. Extra arguments go
# to ctest (for example scripts/sanitize.sh -L api).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
"$root/scripts/ensure-deps.sh"
if [[ ! -f build-asan/build.ninja ]]; then
    cmake --preset asan >&2
fi
cmake --build --preset asan >&2

export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
export TUNEBOX_AUDIO_SINK="fakesink sync=true"
export TUNEBOX_SECRET_STORE=file
# Any finding ends the test with an error. Leaks are reported at exit; the suppressions name
# only libraries we do not build (Qt, GStreamer, GLib, fontconfig, ...), never our own code.
# new_delete_type_mismatch is off: Chromium inside libQt6WebEngineCore frees some of its
# objects with a sized delete of another size (every test that loads a web page or clears the
# web profile trips it), and ASan cannot suppress a check by library.
# fast_unwind_on_malloc=0: Qt and Chromium are built without frame pointers, so the fast
# unwinder stops inside Qt's painting code and a leak of Chromium's renderer would look like
# Qt's own; the slow unwinder reaches the frames that show whose allocation it is.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0:exitcode=23:\
check_initialization_order=1:strict_init_order=1:new_delete_type_mismatch=0:\
fast_unwind_on_malloc=0:symbolize=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan-suppressions.txt:print_suppressions=0:\
exitcode=23"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=23"

# The end-to-end main screen test waits fixed times (5 to 20 s) for real-time playback: a seek
# to the end of a streamed track, a short track ending between two steps. Under the sanitizers
# those take longer than its waits (the seek alone about 17 s against 10, on an idle machine).
# It runs clean of sanitizer reports, but its verdict here says nothing about memory, so it is
# left out unless SANITIZE_TIMED=1. The sign-in end-to-end test, with the same web view, runs.
exclude=()
if [[ "${SANITIZE_TIMED:-0}" != 1 ]]; then
    exclude=(-E '^tst_main_screen$')
fi
exec dbus-run-session --config-file="$root/tests/support/test-session-bus.conf" -- \
    ctest --preset asan --output-on-failure -j2 "${exclude[@]}" "$@"
