#!/bin/sh
# Export throughput against two peers on the same ~100 MB recording, in the same run:
#   - ffmpeg -c copy remuxing the same frames from an MJPEG AVI (the export's own output) to a new AVI;
#   - a plain copy of the same bytes (one cat into one file: read and write through user space;
#     cp, which may copy inside the kernel, is shown for information).
# Usage: bench/playback/export_vs_ffmpeg.sh [BUILD_DIR] [MB] [RUNS]
set -eu
BUILD=${1:-build}
MB=${2:-100}
RUNS=${3:-5}
BIN="$BUILD/bin/bench_export"
[ -x "$BIN" ] || { echo "build bench_export first ($BIN)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed" >&2; exit 1; }

# Memory-backed by default, so that one tool's dirty pages being written back to the disk do not
# slow the next one; BENCH_DIR=/some/disk/folder measures on a disk instead.
if [ -z "${BENCH_DIR:-}" ]; then
  if [ -d /dev/shm ]; then BENCH_DIR=/dev/shm; else BENCH_DIR=/tmp; fi
fi
WORK=$(mktemp -d "$BENCH_DIR/tavrel-export-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/out" "$WORK/remux" "$WORK/copy"
"$BIN" --make "$WORK/cpt" "$MB"
# The MJPEG AVI that ffmpeg reads, and a warm page cache for everyone.
AVI=$("$BIN" --export "$WORK/cpt" "$WORK/remux")
cat "$WORK"/cpt/*.cpt > /dev/null
BYTES=$(cat "$WORK"/cpt/*.cpt | wc -c)

now() { date +%s%N; }
# timed COMMAND...: the run's time in nanoseconds, into $took; outputs of earlier runs removed first.
timed() {
  rm -f "$WORK"/out/* "$WORK"/copy/*
  start=$(now)
  "$@" > /dev/null
  end=$(now)
  took=$((end - start))
}
catcopy() { cat "$WORK"/cpt/*.cpt > "$WORK/copy/all"; }
cpcopy() { cp "$WORK"/cpt/*.cpt "$WORK/copy/"; }
keep() { if [ "$2" -eq 0 ] || [ "$took" -lt "$2" ]; then eval "$1=$took"; fi; }

# Rounds run the four one after the other, so a busy machine slows all of them alike; each
# figure is the best of its RUNS runs.
t_export=0; t_ffmpeg=0; t_cat=0; t_cp=0
i=0
while [ "$i" -lt "$RUNS" ]; do
  timed "$BIN" --export "$WORK/cpt" "$WORK/out";                          keep t_export $t_export
  timed ffmpeg -v error -y -i "$AVI" -map 0 -c copy "$WORK/out/remux.avi"; keep t_ffmpeg $t_ffmpeg
  timed catcopy;                                                          keep t_cat $t_cat
  timed cpcopy;                                                           keep t_cp $t_cp
  i=$((i + 1))
done

mbs() { awk -v b="$BYTES" -v t="$1" 'BEGIN { printf "%.0f", b / 1048576 / (t / 1e9) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b / a }'; }
echo "input: $BYTES bytes of capture files in $BENCH_DIR, best of $RUNS runs"
printf "tavrel export          %6.1f ms  %5s MB/s\n" "$(awk -v t=$t_export 'BEGIN{print t/1e6}')" "$(mbs $t_export)"
printf "ffmpeg -c copy remux   %6.1f ms  %5s MB/s\n" "$(awk -v t=$t_ffmpeg 'BEGIN{print t/1e6}')" "$(mbs $t_ffmpeg)"
printf "plain copy (cat)       %6.1f ms  %5s MB/s\n" "$(awk -v t=$t_cat 'BEGIN{print t/1e6}')" "$(mbs $t_cat)"
printf "cp                     %6.1f ms  %5s MB/s\n" "$(awk -v t=$t_cp 'BEGIN{print t/1e6}')" "$(mbs $t_cp)"
echo "export vs ffmpeg remux: $(ratio "$t_export" "$t_ffmpeg")x faster (target >= 3)"
echo "export vs plain copy:   $(ratio "$t_export" "$t_cat") of its speed (target >= 0.8)"
echo "export vs cp:           $(ratio "$t_export" "$t_cp")"
