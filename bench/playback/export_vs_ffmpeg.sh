#!/bin/sh
# Export throughput against two peers on the same ~100 MB recording, in the same run:
#   - ffmpeg -c copy remuxing the same frames from an MJPEG AVI (the export's own output) to a new AVI;
#   - a plain copy of the same bytes (one cat into one file: read and write through user space;
#     cp, which may copy inside the kernel, is shown for information);
#   - for information, what starting the export program costs (an export of an empty folder).
# Usage: bench/playback/export_vs_ffmpeg.sh [BUILD_DIR] [MB] [ROUNDS]
set -eu
BUILD=${1:-build}
MB=${2:-100}
RUNS=${3:-11}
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
exportnothing() { "$BIN" --export "$WORK/none" "$WORK/out" 2> /dev/null || true; }

# Each round runs the five one after the other, in reverse order every other round (ABBA), so
# that a busy machine weighs on all of them alike; the ratios are taken within each round and
# the figures are the medians of the rounds.
: > "$WORK/rounds"
run_export() { timed "$BIN" --export "$WORK/cpt" "$WORK/out"; t_export=$took; }
run_ffmpeg() { timed ffmpeg -v error -y -i "$AVI" -map 0 -c copy "$WORK/out/remux.avi"; t_ffmpeg=$took; }
run_cat() { timed catcopy; t_cat=$took; }
run_cp() { timed cpcopy; t_cp=$took; }
# What starting the export program costs by itself: an export of an empty folder.
mkdir -p "$WORK/none"
run_start() { timed exportnothing; t_start=$took; }
i=0
while [ "$i" -lt "$RUNS" ]; do
  if [ $((i % 2)) -eq 0 ]; then
    run_export; run_ffmpeg; run_cat; run_cp; run_start
  else
    run_start; run_cp; run_cat; run_ffmpeg; run_export
  fi
  echo "$t_export $t_ffmpeg $t_cat $t_cp $t_start" >> "$WORK/rounds"
  i=$((i + 1))
done

# median COLUMN-EXPRESSION: the median over the rounds of an awk expression of $1..$5
median() {
  awk "{ print $1 }" "$WORK/rounds" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
ms() { awk -v t="$1" 'BEGIN { printf "%.1f", t / 1e6 }'; }
mbs() { awk -v b="$BYTES" -v t="$1" 'BEGIN { printf "%.0f", b / 1048576 / (t / 1e9) }'; }
m_export=$(median '$1'); m_ffmpeg=$(median '$2'); m_cat=$(median '$3'); m_cp=$(median '$4'); m_start=$(median '$5')
echo "input: $BYTES bytes of capture files in $BENCH_DIR, medians of $RUNS alternating rounds," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf "tavrel export          %6s ms  %5s MB/s\n" "$(ms "$m_export")" "$(mbs "$m_export")"
printf "ffmpeg -c copy remux   %6s ms  %5s MB/s\n" "$(ms "$m_ffmpeg")" "$(mbs "$m_ffmpeg")"
printf "plain copy (cat)       %6s ms  %5s MB/s\n" "$(ms "$m_cat")" "$(mbs "$m_cat")"
printf "cp                     %6s ms  %5s MB/s\n" "$(ms "$m_cp")" "$(mbs "$m_cp")"
printf "export program start   %6s ms  (an export of nothing, part of the export's time)\n" "$(ms "$m_start")"
echo "export vs ffmpeg remux: $(median '$2 / $1' | awk '{ printf "%.2f", $1 }')x faster (target >= 3)"
echo "export vs plain copy:   $(median '$3 / $1' | awk '{ printf "%.2f", $1 }') of its speed (target >= 0.85)"
echo "export vs cp:           $(median '$4 / $1' | awk '{ printf "%.2f", $1 }')"
