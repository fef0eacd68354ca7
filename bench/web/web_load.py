#!/usr/bin/python3
"""Load on the phone's web page while recording: `tavrel record` from the test-pattern camera at
1920x1080 @ 30 (MJPEG, 8 Mbit/s), once with nobody connected and once with four phones watching
the live view and one downloading an export, in alternating pairs. Prints the recorder's CPU
(user + system, from wait4, in seconds per minute of recording), the frames each run recorded
(from the capture files' "file info" log lines), what the viewers received, and the medians.

Usage: bench/web/web_load.py BUILD_DIR [SECONDS] [PAIRS]
"""
import json
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

PASSWORD = "bench-password"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write_home(home, port):
    os.makedirs(home, exist_ok=True)
    with open(os.path.join(home, "config.xml"), "w") as config:
        config.write('<?xml version="1.0" encoding="utf-8"?>\n<root><Application>'
                     '<Output maxFileSize="65536" maxTotalSize="0"/><Camera format="1920 x 1080 @ 30"/>'
                     '<Web port="%d" address="127.0.0.1" password="%s"/></Application>'
                     '<Encoder><Mpeg bitrate="7813" maxFps="30"/></Encoder></root>\n' % (port, PASSWORD))


def frames_in_log(home):
    text = open(os.path.join(home, "log.txt")).read()
    return sum(int(n) for n in re.findall(r"file info: .* in (\d+) frames", text))


class Phone:
    """A logged-in client (its own cookie)."""

    def __init__(self, port):
        self.base = "http://127.0.0.1:%d" % port
        self.opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor())
        self.opener.open(urllib.request.Request(self.base + "/login", data=PASSWORD.encode(), method="POST"), timeout=10)

    def open(self, path, method="GET"):
        return self.opener.open(urllib.request.Request(self.base + path, method=method), timeout=30)


def watch_live(phone, until, counts, index):
    with phone.open("/live.mjpg") as stream:
        while time.monotonic() < until:
            chunk = stream.read(65536)
            if not chunk:
                break
            counts[index] += chunk.count(b"Content-Type: image/jpeg")


def download_exports(phone, until, counts, index, rate):
    """Downloads the export again and again at `rate` bytes/s, as a phone on Wi-Fi would."""
    recordings = json.load(phone.open("/api/recordings"))["recordings"]
    oldest = [r for r in recordings if not r["live"]][-1]
    made = json.load(phone.open("/api/export?r=%s&from=0&to=5" % oldest["id"], "POST"))
    while time.monotonic() < until:
        with phone.open("/download?e=%d&kind=avi" % made["export"]) as download:
            started = time.monotonic()
            got = 0
            while time.monotonic() < until:
                chunk = download.read(65536)
                if not chunk:
                    break
                got += len(chunk)
                counts[index] += len(chunk)
                ahead = got / rate - (time.monotonic() - started)
                if ahead > 0:
                    time.sleep(ahead)


def run(tavrel, home, port, seconds, load):
    """One recording; with load, four live viewers and one download. Returns (cpu s/min, frames, received)."""
    before = frames_in_log(home) if os.path.exists(os.path.join(home, "log.txt")) else 0
    env = dict(os.environ, TAVREL_HOME=home, TAVREL_CAMERA="test")
    process = subprocess.Popen([tavrel, "record", "--seconds", str(seconds)], env=env, stdout=subprocess.DEVNULL)
    counts = [0] * 5
    threads = []
    if load:
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                phones = [Phone(port) for _ in range(5)]
                break
            except OSError:
                time.sleep(0.1)
        until = time.monotonic() + seconds - 1
        for i in range(4):
            threads.append(threading.Thread(target=watch_live, args=(phones[i], until, counts, i)))
        threads.append(threading.Thread(target=download_exports, args=(phones[4], until, counts, 4, 2_500_000)))
        for thread in threads:
            thread.start()
    _, status, usage = os.wait4(process.pid, 0)
    for thread in threads:
        thread.join()
    if status != 0:
        raise SystemExit("tavrel record failed (%d)" % status)
    # The log starts anew with each recorder: its file info lines are this run's.
    frames = frames_in_log(home)
    cpu = (usage.ru_utime + usage.ru_stime) * 60 / seconds
    return cpu, frames, counts


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    pairs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    tavrel = os.path.join(build, "bin", "tavrel")
    work = tempfile.mkdtemp(prefix="tavrel-web-bench-")
    try:
        port = free_port()
        home = os.path.join(work, "home")
        write_home(home, port)
        # A finished recording for the export the downloading phone takes.
        subprocess.run([tavrel, "record", "--seconds", "6"], env=dict(os.environ, TAVREL_HOME=home, TAVREL_CAMERA="test"),
                       check=True, stdout=subprocess.DEVNULL)
        time.sleep(2.5)
        print("machine: %d cores; load before: %s" % (os.cpu_count(), open("/proc/loadavg").read().split()[:3]))
        print("%d s of 1920x1080 @ 30 per run (%d frames expected), %d alternating pairs" % (seconds, seconds * 30, pairs))
        results = {False: [], True: []}
        for i in range(pairs):
            for load in ((False, True) if i % 2 == 0 else (True, False)):
                cpu, frames, counts = run(tavrel, home, port, seconds, load)
                results[load].append((cpu, frames))
                extra = "" if not load else "  live pictures %s, downloaded %.1f MB" % (counts[:4], counts[4] / 1e6)
                print("%-8s CPU %.2f s/min, %d frames%s" % ("load" if load else "quiet", cpu, frames, extra))
        quiet = statistics.median(c for c, _ in results[False])
        loaded = statistics.median(c for c, _ in results[True])
        print("median recorder CPU: quiet %.2f s/min, with 4 viewers + 1 download %.2f s/min, extra %.2f s/min (%.1f %% of one core)"
              % (quiet, loaded, loaded - quiet, (loaded - quiet) / 60 * 100))
        print("frames: quiet %s, loaded %s (expected %d each)" % ([f for _, f in results[False]],
                                                                  [f for _, f in results[True]], seconds * 30))
        print("load after: %s" % open("/proc/loadavg").read().split()[:3])
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
