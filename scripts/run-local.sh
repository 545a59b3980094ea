#!/usr/bin/env bash
# Sets up, builds and runs the Tourguide door in a local session on this terminal: no BBS,
# no caller and no drop file. The door runs in a scratch directory holding a copy of its
# display files and a TOUR.CFG with LocalMode, so nothing in the source tree is written;
# the scratch directory (with the TOUR.LOG of the visit) is removed afterwards unless
# KEEP=1 is set.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/setup-debian.sh
# Only the door is built: the tests and benchmarks are not needed to run it.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGH_TESTS=OFF -DGH_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)" --target tour

work=$(mktemp -d "${TMPDIR:-/tmp}/tourguide.XXXXXX")
if [ "${KEEP:-0}" = 1 ]; then
  echo "The visit's files stay in $work"
else
  trap 'rm -rf "$work"' EXIT
fi
cp door/*.ANS door/*.ASC "$work"/
cat >"$work/TOUR.CFG" <<'CFG'
; A local session on this terminal: no drop file, no caller.
LocalMode
SysopName Local Sysop
LogFileName TOUR.LOG
; Paging works at any hour of the day, so the chat can be tried (Alt-C answers, ESC ends).
SundayPagingHours 0:00 23:59
MondayPagingHours 0:00 23:59
TuesdayPagingHours 0:00 23:59
WednesdayPagingHours 0:00 23:59
ThursdayPagingHours 0:00 23:59
FridayPagingHours 0:00 23:59
SaturdayPagingHours 0:00 23:59
CFG
cd "$work"
status=0
"$root/build/door/tour" || status=$?
if [ -f TOUR.LOG ]; then
  echo "TOUR.LOG of the visit:"
  cat TOUR.LOG
fi
exit "$status"
