#!/bin/sh
# Recording against ffmpeg doing the same job on the same frames, in the same run: CPU seconds
# (user + system) per minute of recorded 30 fps video, their ratio, and peak memory, at 1920x1080, 1280x720 and
# 640x480, 30 frames a second. The frames are made once from ffmpeg's test source with moving
# grain over it (a detailed moving scene, not a flat card) as 4:2:2 MJPEG, as USB cameras send them.
#   - ours, file: the frames in an AVI through `tavrel record --source` (MJPEG decode, date and
#     time stamp, MJPEG encode at 8 Mbit/s into capture files), paced by the file's frame times;
#   - ours, camera: the test-pattern camera's MJPEG path at the same size and rate for the same
#     time (`tavrel record --seconds`), rotation off, stamp on (not at 640x480: the camera gives
#     that size raw only); "camera-recorder" is the same runs without the processor time the
#     test-pattern camera logs for making its pictures, which a real camera makes in hardware;
#     With the camera's MJPEG the camera runs record its frames as they come, the stamp written
#     into the compressed picture ("camera"); "camera-reencode" is the same with
#     Encoder/Mpeg.passThrough 0 (decode, stamp, encode at 8 Mbit/s);
#   - ffmpeg: -re, the MJPEG stream, drawtext with the date and time, mjpeg at 8 Mbit/s in 4:2:0
#     as ours records, one encoder thread, into segment files;
#   - ffmpeg-copy: -re, the MJPEG stream copied into segment files (-c copy, no stamp). The last
#     column of the camera rows is then their CPU against this run's.
# Each run is timed by /usr/bin/time; runs alternate (ours, ffmpeg, ffmpeg, ours, ...) so that the
# load of a shared machine falls on both alike, and each figure is the median of its runs.
# Usage: bench/record_vs_ffmpeg.sh [BUILD_DIR] [SECONDS] [PAIRS] ["WxH WxH ..."]
set -eu
BUILD=${1:-build}
SECS=${2:-20}
PAIRS=${3:-3}
SIZES=${4:-1920x1080 1280x720 640x480}
TAVREL=$(cd "$BUILD/bin" && pwd)/tavrel
FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
[ -x "$TAVREL" ] || { echo "build tavrel first ($TAVREL)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (Debian package time)" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-record-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# timed NAME FRAMES COMMAND...: appends "cpu_seconds_per_minute peak_kb frames" of one run to
# $WORK/NAME. FRAMES is the number of frames the run recorded, or a log.txt to count them in
# (a camera that is read late skips frames, so its cost is counted per recorded frame: CPU
# seconds per minute of 30 fps video).
timed() {
  name=$1
  count=$2
  shift 2
  /usr/bin/time -f "%U %S %M" -o "$WORK/time.txt" "$@" > /dev/null 2> "$WORK/last.err" ||
    { echo "run failed: $*" >&2; cat "$WORK/last.err" >&2; exit 1; }
  pattern_ms=0
  if [ -f "$count" ]; then
    log=$count
    count=$(sed -n 's/.*file info: .* in \([0-9]*\) frames.*/\1/p' "$log" | awk '{ n += $1 } END { print n + 0 }')
    # What the test-pattern camera spent making its pictures (a real camera does that itself).
    pattern_ms=$(sed -n 's/.*Test pattern: [0-9]* pictures made in \([0-9]*\) ms.*/\1/p' "$log" |
      awk '{ n += $1 } END { print n + 0 }')
  fi
  awk -v f="$count" '{ printf "%.3f %d %d\n", (f > 0 ? ($1 + $2) * 1800 / f : 0), $3, f }' "$WORK/time.txt" >> "$WORK/$name"
  if [ "$pattern_ms" -gt 0 ]; then
    awk -v f="$count" -v p="$pattern_ms" '{ printf "%.3f %d %d\n", (f > 0 ? ($1 + $2 - p / 1000) * 1800 / f : 0), $3, f }' \
      "$WORK/time.txt" >> "$WORK/$name-recorder"
  fi
}
# median NAME COLUMN
median() { sort -n -k "$2" "$WORK/$1" | awk -v c="$2" '{ v[NR] = $c } END { print v[int((NR + 1) / 2)] }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# A home for tavrel: config.xml with the camera format, 8 Mbit/s, every frame of 30 a second,
# MJPEG recorded as it comes unless $4 is 0.
home() {
  dir=$WORK/home-$1
  rm -rf "$dir" && mkdir -p "$dir"
  cat > "$dir/config.xml" <<XML
<?xml version="1.0" encoding="utf-8"?>
<root>
  <Application>
    <Output maxFileSize="16384" maxTotalSize="0"/>
    <Camera format="$2 x $3 @ 30"/>
  </Application>
  <Encoder><Mpeg bitrate="7813" maxFps="30" passThrough="${4:-1}"/></Encoder>
</root>
XML
  echo "$dir"
}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$SECS s of 30 fps per run, $PAIRS alternating pairs, medians"
printf "%-10s %-23s %10s %10s %8s %16s %14s\n" size run "CPU s/min" "peak MB" frames "ours/ffmpeg CPU" "ours/copy CPU"

for size in $SIZES; do
  w=${size%x*}
  h=${size#*x}
  frames=$WORK/frames-$size.mjpeg
  avi=$WORK/frames-$size.avi
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=${size}:rate=30:duration=$SECS,noise=alls=24:allf=t+u" \
    -pix_fmt yuvj422p -c:v mjpeg -q:v 3 -f mjpeg "$frames"
  ffmpeg -v error -y -f mjpeg -framerate 30 -i "$frames" -c copy "$avi"
  rm -f "$WORK/file" "$WORK/camera" "$WORK/camera-recorder" "$WORK/camera-reencode" \
    "$WORK/camera-reencode-recorder" "$WORK/ffmpeg" "$WORK/ffmpeg-copy"
  camera=yes
  [ "$w" -ge 1280 ] || camera=no
  ours() {
    dir=$(home "$size" "$w" "$h")
    timed file "$dir/log.txt" env TAVREL_HOME="$dir" "$TAVREL" record --source "$avi"
    if [ "$camera" = yes ]; then
      dir=$(home "$size" "$w" "$h")
      timed camera "$dir/log.txt" env TAVREL_HOME="$dir" TAVREL_CAMERA=test "$TAVREL" record --seconds "$SECS"
      dir=$(home "$size" "$w" "$h" 0)
      timed camera-reencode "$dir/log.txt" env TAVREL_HOME="$dir" TAVREL_CAMERA=test "$TAVREL" record --seconds "$SECS"
    fi
  }
  theirs() {
    rm -rf "$WORK/segments" && mkdir -p "$WORK/segments"
    timed ffmpeg $((SECS * 30)) ffmpeg -v error -y -re -f mjpeg -framerate 30 -i "$frames" \
      -vf "drawtext=fontfile=$FONT:text='%{localtime}':x=2:y=2:fontcolor=white:bordercolor=black:borderw=1" \
      -pix_fmt yuvj420p -c:v mjpeg -b:v 8M -threads 1 -f segment -segment_time 60 "$WORK/segments/%03d.avi"
    rm -rf "$WORK/segments" && mkdir -p "$WORK/segments"
    timed ffmpeg-copy $((SECS * 30)) ffmpeg -v error -y -re -f mjpeg -framerate 30 -i "$frames" \
      -c copy -f segment -segment_time 60 "$WORK/segments/%03d.avi"
  }
  i=0
  while [ "$i" -lt "$PAIRS" ]; do
    if [ $((i % 2)) -eq 0 ]; then ours; theirs; else theirs; ours; fi
    i=$((i + 1))
  done
  f_cpu=$(median ffmpeg 1)
  c_cpu=$(median ffmpeg-copy 1)
  printf "%-10s %-23s %10s %10s %8s %16s\n" "$size" "ffmpeg" "$f_cpu" "$(mb "$(median ffmpeg 2)")" \
    "$(median ffmpeg 3)" ""
  printf "%-10s %-23s %10s %10s %8s %16s\n" "$size" "ffmpeg -c copy" "$c_cpu" "$(mb "$(median ffmpeg-copy 2)")" \
    "$(median ffmpeg-copy 3)" ""
  for run in file camera camera-recorder camera-reencode camera-reencode-recorder; do
    [ -s "$WORK/$run" ] || continue
    cpu=$(median "$run" 1)
    copy=""
    case $run in camera*) copy=$(ratio "$cpu" "$c_cpu") ;; esac
    printf "%-10s %-23s %10s %10s %8s %16s %14s\n" "$size" "tavrel $run" "$cpu" "$(mb "$(median "$run" 2)")" \
      "$(median "$run" 3)" "$(ratio "$cpu" "$f_cpu")" "$copy"
  done
  # Every run's CPU s/min in the order run, so that the spread behind the medians shows.
  for run in ffmpeg ffmpeg-copy file camera camera-recorder camera-reencode camera-reencode-recorder; do
    [ -s "$WORK/$run" ] && printf "%-10s   %-22s %s\n" "" "$run runs:" "$(cut -d' ' -f1 "$WORK/$run" | tr '\n' ' ')"
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "targets: ours at most 0.5x ffmpeg's CPU, peak memory at most 48 MB at 1920x1080;"
echo "  camera pass-through at most 0.1x ffmpeg's and 3x ffmpeg -c copy's CPU, at most 32 MB at 1920x1080"
