#!/usr/bin/env bash
# Renders scenes with the native quillet-render and with the Windows one under
# wine, and compares the frames (quillet-compare-frames prints the size of
# any difference). Registered by tests/windows/CMakeLists.txt.
#
# Usage: render-compare.sh NATIVE_CLI WINDOWS_CLI COMPARE_TOOL OUT_DIR SCENE...
#
# The two builds differ only in their maths libraries (glibc's libm against
# the mingw runtime and wine's msvcrt), which may round the last bit of a
# sine or a power differently. Placement, random draws and compositing are
# otherwise the same code, so the frames must agree to within one unit on
# nearly every pixel: a channel may be off by at most MAX_CHANNEL units, and
# at most MAX_PIXELS pixels per frame by more than one unit.
set -euo pipefail
native=$1 windows=$2 compare=$3 out=$4
shift 4
source_root=$(cd "$(dirname "$0")/../.." && pwd)
max_channel=${MAX_CHANNEL:-1}
max_pixels=${MAX_PIXELS:-0}

# A path as a Windows program takes it: wine maps drive Z: to the root of the
# file system. (Unix paths would not do: a Windows command line reads
# "/work/..." as an option, as a Windows user's "/?" is one.)
windows_path() {
    local path
    path=$(realpath -m "$1")
    echo "Z:${path//\//\\}"
}

status=0
for scene in "$@"; do
    name=$(basename "$scene" .json)
    rm -rf "${out:?}/$name"
    mkdir -p "$out/$name/linux" "$out/$name/windows"
    echo "== $name: Linux"
    "$native" "$scene" -o "$out/$name/linux"
    echo "== $name: Windows (wine)"
    # Wine's heap checks fill freed blocks and report every free or read of
    # a block that is not a live one; the render must leave no such report.
    rendered=0
    WINEDEBUG=-all,warn+heap bash "$source_root/scripts/wine-run" "$windows" "$(windows_path "$scene")" \
        -o "$(windows_path "$out/$name/windows")" 2>"$out/$name/windows.stderr" || rendered=$?
    cat "$out/$name/windows.stderr" >&2
    if ((rendered != 0)); then
        echo "render-compare: the Windows render of $name exited with $rendered" >&2
        exit 1
    fi
    if grep -q ':heap:' "$out/$name/windows.stderr"; then
        echo "render-compare: the Windows render of $name misused its heap:" >&2
        grep ':heap:' "$out/$name/windows.stderr" | head -5 >&2
        status=1
    fi
    echo "== $name: comparison"
    if ! "$compare" "$out/$name/linux" "$out/$name/windows" --max-channel "$max_channel" \
        --max-pixels "$max_pixels" | tee "$out/$name/summary.txt"; then
        status=1
    fi
done
exit $status
