#!/bin/sh
# Storage per hour of a camera's own MJPEG recorded as it came (the date and time stamp written
# into the compressed picture), at 1280x720 and 1920x1080. Each scene is SECONDS of 30 fps made
# by ffmpeg from a photograph: a slow zoom into it and out again (a car driving on), with a little
# sensor noise that changes every frame (NOISE, ffmpeg's noise strength: 4 by default, 0 for
# none). Each picture becomes the 4:2:2 JPEG a USB camera sends (libjpeg-turbo at QUALITY, 85 by
# default, no Huffman tables) and goes through the recorder's pass-through stamp (bench_storage),
# which prints the mean frame and GB per hour. MJPEG codes each picture by itself: motion does
# not change the size, the picture's detail and noise do.
# The photographs are the arguments after QUALITY, or else two that Debian packages ship: a busy
# outdoor one (fur and leaves everywhere: python3-scipy) and a plain indoor portrait
# (python-matplotlib-data). Both are smaller than the picture, so ffmpeg enlarges them; the
# noise stands in for the fine detail a real sensor adds.
# Usage: bench/storage_per_hour.sh [BUILD_DIR] [SECONDS] [QUALITY] [PHOTO...]
set -eu
BUILD=${1:-build}
SECS=${2:-10}
QUALITY=${3:-85}
NOISE=${NOISE:-4}
if [ $# -ge 3 ]; then shift 3; else shift $#; fi
BENCH=$BUILD/bin/bench_storage
[ -x "$BENCH" ] || { echo "build bench_storage first ($BENCH)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-storage-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT

if [ $# -eq 0 ]; then
  face=/usr/lib/python3/dist-packages/scipy/misc/face.dat # 1024x768 RGB, compressed with bzip2
  if [ -f "$face" ] && command -v python3 >/dev/null; then
    python3 -c 'import bz2, sys; sys.stdout.buffer.write(b"P6 1024 768 255\n" + bz2.decompress(open(sys.argv[1], "rb").read()))' \
      "$face" > "$WORK/busy.ppm"
    set -- "$WORK/busy.ppm"
  fi
  portrait=/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg
  [ -f "$portrait" ] && set -- "$@" "$portrait"
fi
[ $# -gt 0 ] || { echo "no photograph: name one, or install python3-scipy or python-matplotlib-data" >&2; exit 1; }

echo "$SECS s of 30 fps per scene, camera JPEG quality $QUALITY, 4:2:2, noise $NOISE"
for size in 1280x720 1920x1080; do
  w=${size%x*}
  h=${size#*x}
  for photo in "$@"; do
    printf "%-10s %-28s " "$size" "$(basename "$photo")"
    # Twice the picture's size, so that the zoom shows the photograph's own detail as it goes in.
    ffmpeg -v error -loop 1 -framerate 30 -i "$photo" -vf \
      "scale=$((w * 2)):$((h * 2)):force_original_aspect_ratio=increase,crop=$((w * 2)):$((h * 2)),zoompan=z='1+0.6*abs(mod(on\,300)-150)/150':x='iw/2-iw/zoom/2':y='ih/2-ih/zoom/2':d=1:s=$size:fps=30,noise=alls=$NOISE:allf=t,format=rgb24" \
      -frames:v $((SECS * 30)) -f rawvideo - | "$BENCH" "$w" "$h" "$QUALITY"
  done
done
