#!/usr/bin/env bash
# Runs the Win32 window's tests (winwindow_tests.exe, which also starts orvex.exe) under Wine
# on a virtual screen. Called by scripts/test-windows after the cross build.
#
#   tests/winwindow/run-wine.sh BUILD [GTEST_ARGS...]
#
# Needs xvfb, openbox, fonts-wqy-microhei and wine64 (scripts/setup --windows).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:?usage: run-wine.sh BUILD [GTEST_ARGS...]}" && pwd)
shift
# shellcheck source=tests/winwindow/wine-session.sh
source "$here/tests/winwindow/wine-session.sh"
cd "$build"
"$wine" "$build/bin/winwindow_tests.exe" "$@"
