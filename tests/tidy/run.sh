#!/usr/bin/env bash
# clang-tidy 19 over the server's sources, with .clang-tidy's checks, every finding an error:
#   - as Linux sees them: src/**/*.cpp but win32/ and posix/*_macos.cpp, with the flags of
#     BUILD's compile_commands.json (a test preset's build exports one); the macOS-only sources
#     need Apple's headers, and only the cross suite's macOS builds compile them (warnings as errors);
#   - as Windows sees them: src/**/*.cpp but posix/, for x86_64-w64-mingw32 with the headers of
#     the mingw-w64 compiler the Windows build uses (its posix-threads libstdc++).
#
#     tests/tidy/run.sh [BUILD] [FILE...]      (BUILD defaults to build-test)
#
# FILEs (or TIDY_FILES, separated by spaces) check those alone, as whichever system compiles
# them: a header is checked as its own unit. Without them, every source is checked. Exits 77 (a skip) when clang-tidy-19 or the
# mingw-w64 compiler is missing, or 1 under CI=true.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-test}
[ $# -eq 0 ] || shift
build_dir=$(cd "$build" 2>/dev/null && pwd) || { echo "tidy: no build directory $build" >&2; exit 1; }
build=$build_dir
jobs=${TIDY_JOBS:-6}
clang_tidy=${CLANG_TIDY:-clang-tidy-19}
mingw=x86_64-w64-mingw32-g++-posix

for tool in "$clang_tidy" "$mingw"; do
  if ! command -v "$tool" >/dev/null; then
    echo "tidy: $tool not found (bash .ci/install-deps installs it)" >&2
    [ "${CI:-}" = true ] && exit 1
    exit 77
  fi
done
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy: $build has no compile_commands.json (configure it with CMAKE_EXPORT_COMPILE_COMMANDS=ON)" >&2
  exit 1
fi

cd "$root"
read -r -a chosen <<<"${TIDY_FILES:-}"
chosen+=("$@")
[ ${#chosen[@]} -gt 0 ] || mapfile -t chosen < <(find src -name '*.cpp' | LC_ALL=C sort)

native=()
windows=()
for f in "${chosen[@]}"; do
  [ -f "$f" ] || { echo "tidy: no file $f" >&2; exit 1; }
  f=$(realpath "$f")
  case "$f" in
    */src/platform/win32/*) windows+=("$f") ;;
    */src/platform/posix/*_macos.cpp) ;;
    */src/platform/posix/*) native+=("$f") ;;
    *) native+=("$f") windows+=("$f") ;;
  esac
done

gcc_dir=$(dirname "$("$mingw" -print-libgcc-file-name)")
windows_flags=(--target=x86_64-w64-mingw32 "--gcc-install-dir=$gcc_dir" -std=c++23 "-I$root/src"
               '-DOMBRIX_VERSION="0"' -DNDEBUG)

logs=$(mktemp -d "${TMPDIR:-/tmp}/ombrix-tidy.XXXXXX")
trap 'rm -rf "$logs"' EXIT
export clang_tidy logs
# One unit: its findings go to a log of their own, named for the system and the file, so that
# parallel runs do not interleave; a unit with a finding leaves its log behind.
check_unit() {
  local system=$1 file=$2
  shift 2
  local log=$logs/$system.${file//\//_}.log
  if "$clang_tidy" --quiet "$file" "$@" >"$log" 2>&1; then rm -f "$log"; fi
}
export -f check_unit

status=0
if [ ${#native[@]} -gt 0 ]; then
  printf '%s\0' "${native[@]}" | xargs -0 -P "$jobs" -I{} bash -c 'check_unit linux "$@"' _ {} \
    -p "$build" || status=1
fi
if [ ${#windows[@]} -gt 0 ]; then
  printf '%s\0' "${windows[@]}" | xargs -0 -P "$jobs" -I{} bash -c 'check_unit windows "$@"' _ {} \
    -- "${windows_flags[@]}" || status=1
fi

failed=$(find "$logs" -name '*.log' | LC_ALL=C sort)
for log in $failed; do
  system=$(basename "$log" | cut -d. -f1)
  echo "== as $system sees it:"
  grep -v ' warnings\? generated\.$' "$log" || true
  echo
done
units=$((${#native[@]} + ${#windows[@]}))
if [ -n "$failed" ] || [ $status -ne 0 ]; then
  echo "tidy: findings in $(echo "$failed" | grep -c .) of $units units (.clang-tidy; silence one where the code is right with NOLINT(check) and its reason)" >&2
  exit 1
fi
echo "tidy: no findings in $units units (${#native[@]} as Linux sees them, ${#windows[@]} as Windows does)"
