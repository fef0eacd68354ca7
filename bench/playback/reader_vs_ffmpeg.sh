#!/usr/bin/env bash
# Playback decode rate of the recording reader (FillBuffer into RGB565 samples) against ffmpeg
# decoding the very same 640x480 MJPEG frames into rgb565le, in one run. The two are measured in
# alternating pairs; frames per second are counted both on CPU time (user + system, which the
# other load of a shared machine disturbs least) and on wall time. The headline is the median of
# the pairs' ratios; the best figure of each side is printed too.
# Usage: bench/playback/reader_vs_ffmpeg.sh [build folder, default build] [pairs, default 5]
set -euo pipefail

bin=${1:-build}
[ -x "$bin/bin/bench_reader" ] && bin=$bin/bin
pairs=${2:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The first run writes the fixtures (reader_frames.cpt and reader_frames.mjpeg) into BENCH_DIR.
BENCH_DIR=$work "$bin/bench_reader" --benchmark_filter=NONE > /dev/null 2>&1
# ffmpeg gets the frames ten times over, so that starting the program weighs little.
for i in $(seq 10); do cat "$work/reader_frames.mjpeg"; done > "$work/ffmpeg_input.mjpeg"
ffmpeg_frames=$(( 120 * 10 ))

reader_cpu=() reader_wall=() ffmpeg_cpu=() ffmpeg_wall=()
for pair in $(seq "$pairs"); do
  BENCH_DIR=$work "$bin/bench_reader" --benchmark_min_time=1 --benchmark_format=json \
    --benchmark_out="$work/reader.json" --benchmark_out_format=json > /dev/null 2>&1
  read -r cpu real < <(python3 - "$work/reader.json" <<'PY'
import json, sys
b = json.load(open(sys.argv[1]))["benchmarks"][0]
scale = {"ms": 1e3, "us": 1e6, "ns": 1e9, "s": 1.0}[b["time_unit"]]
print(scale / b["cpu_time"], scale / b["real_time"])
PY
)
  reader_cpu+=("$cpu") reader_wall+=("$real")

  /usr/bin/time -f "%e %U %S" -o "$work/ffmpeg.time" \
    ffmpeg -nostdin -hide_banner -loglevel error -f mjpeg -i "$work/ffmpeg_input.mjpeg" \
    -f rawvideo -pix_fmt rgb565le - > /dev/null
  read -r wall user system < "$work/ffmpeg.time"
  ffmpeg_cpu+=("$(python3 -c "print($ffmpeg_frames / max($user + $system, 1e-3))")")
  ffmpeg_wall+=("$(python3 -c "print($ffmpeg_frames / max($wall, 1e-3))")")
  echo "pair $pair: reader ${cpu%.*} fps cpu, ${real%.*} fps wall | ffmpeg ${ffmpeg_cpu[-1]%.*} fps cpu, ${ffmpeg_wall[-1]%.*} fps wall"
done

python3 - "${reader_cpu[*]}" "${reader_wall[*]}" "${ffmpeg_cpu[*]}" "${ffmpeg_wall[*]}" <<'PY'
import statistics, sys
rc, rw, fc, fw = ([float(x) for x in a.split()] for a in sys.argv[1:5])
cpu = statistics.median(r / f for r, f in zip(rc, fc))
wall = statistics.median(r / f for r, f in zip(rw, fw))
print(f"reader (FillBuffer, RGB565): median {statistics.median(rc):.0f} fps on CPU time, {statistics.median(rw):.0f} on wall time (best {max(rc):.0f} / {max(rw):.0f})")
print(f"ffmpeg -f mjpeg ... -pix_fmt rgb565le: median {statistics.median(fc):.0f} fps on CPU time, {statistics.median(fw):.0f} on wall time (best {max(fc):.0f} / {max(fw):.0f})")
print(f"ratio reader/ffmpeg, median of pairs: {cpu:.2f}x on CPU time, {wall:.2f}x on wall time (target 1.5x)")
PY
