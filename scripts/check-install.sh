#!/usr/bin/env bash
# Checks the installed kit from outside the source tree: a Release build without tests and
# benchmarks is installed to a scratch prefix; the examples, copied to a scratch directory,
# are built against that prefix alone (the CMake package, shared and static, and pkg-config),
# and each runs a local session on a pseudo-terminal (util-linux `script`) that walks its menu
# and quits. Passes when every build works, every door ends with 0 and its log has the lines
# of the visit. Every scratch directory is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/gh-check-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
build=$scratch/build
stage=$scratch/stage
work=$scratch/examples

echo "== check-install: build and install to a scratch prefix"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DGH_TESTS=OFF -DGH_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
cmake --install "$build" --prefix "$stage" >/dev/null
for f in include/gatehouse.h bin/tour bin/gh-view bin/gh-console share/tourguide/TOUR.CFG \
         share/tourguide/TOURMAIN.ANS; do
  [ -f "$stage/$f" ] || { echo "check-install: $f was not installed" >&2; exit 1; }
done
pcdir=$(dirname "$(find "$stage" -name gatehouse.pc -print -quit)")
libdir=$(dirname "$pcdir")
for f in libgatehouse.a libgatehouse.so libgatehouse.so.1; do
  [ -e "$libdir/$f" ] || { echo "check-install: $f was not installed" >&2; exit 1; }
done

echo "== check-install: build the examples against the installed kit"
cp -r "$root/examples" "$work"
cmake -S "$work/c-door" -B "$work/c-door/build" -DCMAKE_PREFIX_PATH="$stage" >/dev/null
cmake --build "$work/c-door/build" >/dev/null
cmake -S "$work/cpp-door" -B "$work/cpp-door/build" -DCMAKE_PREFIX_PATH="$stage" \
  -DGATEHOUSE_STATIC=ON >/dev/null
cmake --build "$work/cpp-door/build" >/dev/null
# pkg-config alone: the Makefile, linking the shared library.
(cd "$work/c-door" && PKG_CONFIG_PATH="$pcdir" make -s)
# And a static link by the --static flags, libgatehouse.a named by its path.
read -ra cflags <<<"$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags gatehouse)"
read -ra static_libs <<<"$(PKG_CONFIG_PATH="$pcdir" pkg-config --static --libs-only-l gatehouse |
                           sed 's/-lgatehouse//')"
cc -Wall -Wextra "${cflags[@]}" -o "$work/c-door/c-door-static" "$work/c-door/door.c" \
  "$libdir/libgatehouse.a" "${static_libs[@]}"

# run_door NAME PROGRAM CONFIG SOURCE KEYS... : runs PROGRAM in a scratch directory holding the
# display files of the example folder SOURCE and a LocalMode configuration, typing each KEYS argument after a short pause ("PAUSE" waits
# longer), and fails unless it ends with 0. The input stays open a little after the last key,
# so the door ends by its own menu and not by the end of its input.
run_door() {
  local name=$1 program=$2 config=$3 source=$4
  shift 4
  local dir=$scratch/run-$name
  mkdir -p "$dir"
  cp "$source"/*.ANS "$source"/*.ASC "$dir"/
  {
    echo "LocalMode"
    echo "SysopName Local Sysop"
    echo "PageDuration 1"
    for day in Sunday Monday Tuesday Wednesday Thursday Friday Saturday; do
      echo "${day}PagingHours 0:00 23:59"
    done
  } >"$dir/$config"
  local status=0
  (
    cd "$dir"
    {
      sleep 1
      for key in "$@"; do
        if [ "$key" = PAUSE ]; then sleep 2; else printf '%s' "$key"; sleep 0.4; fi
      done
      sleep 2
    } | TERM=xterm timeout 30 script -qfec "$program" /dev/null >"$dir/screen.out" 2>&1
  ) || status=$?
  if [ "$status" -ne 0 ]; then
    echo "check-install: $name ended with $status" >&2
    exit 1
  fi
}

# check_log LOG LINE... : every LINE is in LOG.
check_log() {
  local log=$1
  shift
  for line in "$@"; do
    grep -qF -- "$line" "$log" || {
      echo "check-install: '$line' missing from $log:" >&2
      cat "$log" >&2
      exit 1
    }
  done
}

echo "== check-install: run the examples in local sessions (at the same time)"
pids=()
c_keys=(v $'\r' m $'hello sysop\r' $'\r' p $'a chat\r' PAUSE $'\r' q)
c_lines=("C example door" "Local Sysop entering door" "Viewed the welcome screen"
         "Message: hello sysop" "Reason for chat: a chat" "Exiting door")
# The Makefile's door finds the shared library through LD_LIBRARY_PATH; the CMake one has a
# run path to it.
for variant in build/c-door "env LD_LIBRARY_PATH=$libdir $work/c-door/c-door" c-door-static; do
  case $variant in
    build/*) name=c-cmake program=$work/c-door/$variant ;;
    env*) name=c-pkg-config program=$variant ;;
    *) name=c-static program=$work/c-door/$variant ;;
  esac
  run_door "$name" "$program" CDOOR.CFG "$work/c-door" "${c_keys[@]}" &
  pids+=($!)
done
run_door cpp "$work/cpp-door/build/cpp-door" CPPDOOR.CFG "$work/cpp-door" n $'\r' c $'blue\r' $'\r' q &
pids+=($!)
for pid in "${pids[@]}"; do wait "$pid"; done
for name in c-cmake c-pkg-config c-static; do
  check_log "$scratch/run-$name/CDOOR.LOG" "${c_lines[@]}"
done
check_log "$scratch/run-cpp/CPPDOOR.LOG" "C++ example door" "Local Sysop entering door" \
  "Viewed the news" "Favourite colour: blue" "Exiting door"
echo "== check-install: passed"
