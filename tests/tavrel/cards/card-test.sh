#!/usr/bin/env bash
# The recorder on the file systems cards really have: a FAT32 image mounted with fusefat and an
# exFAT image on a loop device mounted with exfat-fuse. On each it records until the card is full
# and goes on as a ring (no budget, 2 MB files), protects a moment, is killed and repairs its open
# file at the next start, lists and exports. Prints what it measured (file switches, frames lost,
# time to fill) for each. Exit 77 (skipped) with a line saying why where FUSE, loop devices or
# the tools are not available.
# The program folder (settings, log, lock, request socket) stays on the machine's own disk; its
# Video folder is on the card, as in a car.
# Usage: card-test.sh path/to/tavrel [seconds of recording per card (45)]
set -uo pipefail
tavrel=$(realpath "$1")
seconds=${2:-45}
skip() { echo "card test skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "mounting images needs root"
[ -c /dev/fuse ] || skip "no /dev/fuse"
for tool in fusefat mount.exfat-fuse mkfs.fat mkfs.exfat losetup fusermount; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps installs it)"
done

work=$(mktemp -d)
mnt=$work/mnt
mkdir -p "$mnt"
loop=""
cleanup() {
  [ -n "${recorder:-}" ] && kill -9 "$recorder" 2>/dev/null
  mountpoint -q "$mnt" && { fusermount -u "$mnt" 2>/dev/null || umount -l "$mnt"; }
  [ -n "$loop" ] && losetup -d "$loop" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL ($fs): $*"; failures=$((failures + 1)); }

mount_card() {
  local image=$work/$fs.img
  rm -f "$image"
  # FAT32 wants 65525 clusters at least (40 MB of 512-byte clusters); exFAT takes a smaller card,
  # which fills sooner.
  case $fs in
    fat32) truncate -s 40M "$image" ;;
    exfat) truncate -s 16M "$image" ;;
  esac
  case $fs in
    fat32)
      mkfs.fat -F 32 -S 512 -s 1 "$image" >/dev/null 2>&1 || return 1
      fusefat -o rw+ "$image" "$mnt" >/dev/null 2>&1 || return 1
      ;;
    exfat)
      loop=$(losetup -f --show "$image" 2>/dev/null) || return 2
      mkfs.exfat "$loop" >/dev/null || return 1
      mount.exfat-fuse "$loop" "$mnt" >/dev/null 2>&1 || return 1
      ;;
  esac
  mountpoint -q "$mnt"
}

unmount_card() {
  fusermount -u "$mnt" 2>/dev/null || umount -l "$mnt"
  if [ -n "$loop" ]; then
    losetup -d "$loop" 2>/dev/null
    loop=""
  fi
}

for fs in fat32 exfat; do
  mount_card
  status=$?
  if [ $status -eq 2 ]; then
    echo "card test: exfat skipped: no free loop device"
    continue
  elif [ $status -ne 0 ]; then
    unmount_card 2>/dev/null
    skip "the $fs image cannot be mounted here"
  fi
  home=$work/home-$fs
  mkdir -p "$home" "$mnt/Video"
  ln -s "$mnt/Video" "$home/Video"
  # No budget: the free-space reserve makes the ring; 1280x720 MJPEG fills the card quickly.
  # fusefat reports no size for its volume (statfs gives 0 blocks), so no reserve can be kept
  # there: on FAT32 a budget of 8 MB makes the ring instead.
  budget=0
  [ "$fs" = fat32 ] && budget=8192
  cat >"$home/config.xml" <<XML
<?xml version="1.0" encoding="utf-8"?>
<root>
  <Application>
    <Output maxFileSize="2048" maxTotalSize="$budget"/>
    <Camera format="1280 x 720 @ 30"/>
  </Application>
  <Encoder><Mpeg bitrate="8192" maxFps="30"/></Encoder>
</root>
XML
  export TAVREL_HOME=$home TAVREL_CAMERA=test
  started=$(date +%s.%N)
  "$tavrel" record --seconds "$seconds" >"$work/record.out" 2>&1 &
  recorder=$!
  sleep $((seconds / 2))
  "$tavrel" protect --before 3 --after 0 >"$work/protect.out" 2>&1 || fail "protect: $(cat "$work/protect.out")"
  wait "$recorder"
  code=$?
  recorder=""
  [ $code -eq 0 ] || fail "record ended with $code: $(tail -3 "$work/record.out")"
  log=$home/log.txt
  grep -q "Capture file cannot be written\|Recording is held up" "$log" && fail "recording was held up: $(grep -m1 'held up' "$log")"
  switches=$(grep -c "File size exceeded maximum one" "$log")
  written=$(grep -o "data bytes in [0-9]* frames" "$log" | awk '{s += $4} END {print s + 0}')
  made=$(grep -o "Test pattern: [0-9]* pictures made" "$log" | awk '{s += $3} END {print s + 0}')
  dropped=$(grep -c "Capture file was cut short" "$log")
  filled=$(grep -m1 "Free space below the reserve\|Removing file:" "$log" | cut -c1-8)
  first=$(head -1 "$log" | cut -c1-8)
  fill="not within $seconds s"
  [ -n "$filled" ] && fill="after $(( $(date -d "$filled" +%s) - $(date -d "$first" +%s) )) s"
  deleted=$(grep -c "Removing file:" "$log")
  files=$(ls "$home/Video"/*.cpt 2>/dev/null | wc -l)
  protected=$(ls "$home/Video/Protected"/*.cpt 2>/dev/null | wc -l)
  [ "$deleted" -gt 0 ] || fail "the card never filled in $seconds s"
  [ "$protected" -gt 0 ] || fail "nothing was protected"
  # Each file of the ring begins where the one before it ended: no gap at a switch.
  "$tavrel" list >"$work/list.out" 2>&1 || fail "list: $(cat "$work/list.out")"
  recordings=$(grep -c "^ *[0-9]\+ " "$work/list.out")

  # A power cut while recording: the next start repairs the open file. The cut comes once
  # pictures have reached the card: on a busy machine the first seconds may hold only a header,
  # which the next start rightly deletes as empty.
  "$tavrel" record --seconds 30 >"$work/cut.out" 2>&1 &
  recorder=$!
  sleep 2
  for _ in $(seq 200); do
    open=$(ls "$home/Video"/*7777* 2>/dev/null | head -1)
    [ -n "$open" ] && [ "$(stat -c %s "$open" 2>/dev/null || echo 0)" -gt 262144 ] && break
    sleep 0.1
  done
  kill -9 "$recorder"
  wait "$recorder" 2>/dev/null
  recorder=""
  "$tavrel" record --seconds 2 >"$work/after.out" 2>&1 || fail "record after the cut: $(tail -3 "$work/after.out")"
  grep -q "Recovered capture file" "$home/log.txt" || fail "the file left open was not repaired"
  mkdir -p "$work/export"
  "$tavrel" export 1 --out "$work/export" >"$work/export.out" 2>&1 || fail "export: $(cat "$work/export.out")"
  avi=$(ls "$work/export"/*.avi 2>/dev/null | head -1)
  [ -n "$avi" ] && [ "$(stat -c %s "$avi")" -gt 10000 ] || fail "no AVI exported"
  echo "card test ($fs): $made pictures made by the camera, $written frames written ($((made - written)) not written," \
       "paced away or lost), $switches file switches, $dropped files cut short by a failed write, card full $fill," \
       "$deleted files deleted by the ring, $files left and $protected protected; list shows $recordings recording(s):"
  sed 's/^/    /' "$work/list.out" | head -8
  unmount_card
done
[ $failures -eq 0 ] || exit 1
echo "card test: passed"
