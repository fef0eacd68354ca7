#!/usr/bin/python3
"""The phone's web page in a real browser: headless Chromium (Debian's package) driven over its
DevTools protocol logs in to a running `tavrel record`, sees the live pictures change, opens a
recording, keeps a span of it, exports and downloads it (ffprobe reads the file) and deletes a
recording after the question. Screenshots of each page at a phone's size (390x844) land in the
folder given as the first argument.

Usage: browser_test.py TAVREL_EXECUTABLE PICTURE_FOLDER
"""
import base64
import glob
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

import websocket  # Debian's python3-websocket

PASSWORD = "drive-safely-2026"
WIDTH, HEIGHT = 390, 844


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


def wait_for(what, check, seconds=20.0, step=0.1):
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        value = check()
        if value:
            return value
        time.sleep(step)
    raise AssertionError("timed out waiting for " + what)


class Browser:
    """One Chromium page over the DevTools protocol (flat sessions)."""

    def __init__(self, profile):
        self.process = subprocess.Popen(
            ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--user-data-dir=" + profile, "--remote-debugging-port=0", "--remote-allow-origins=*", "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        url = None
        until = time.monotonic() + 30
        while time.monotonic() < until and url is None:
            line = self.process.stderr.readline()
            match = re.search(r"DevTools listening on (ws://\S+)", line)
            if match:
                url = match.group(1)
        if url is None:
            raise AssertionError("chromium did not start")
        self.socket = websocket.create_connection(url, timeout=30)
        self.next_id = 0
        self.events = []
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        self.call("Page.enable", session=True)
        self.call("Runtime.enable", session=True)
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": WIDTH, "height": HEIGHT, "deviceScaleFactor": 1, "mobile": True}, session=True)

    def call(self, method, params=None, session=False):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = self.session
        self.socket.send(json.dumps(message))
        while True:
            answer = json.loads(self.socket.recv())
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise AssertionError(method + ": " + json.dumps(answer["error"]))
                return answer.get("result", {})
            self.events.append(answer)

    def js(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                                "returnByValue": True}, session=True)
        if "exceptionDetails" in result:
            raise AssertionError("script failed: " + json.dumps(result["exceptionDetails"]))
        return result["result"].get("value")

    def click(self, selector):
        self.js("document.querySelector(%s).click()" % json.dumps(selector))

    def visible(self, element_id):
        return self.js("(e => !!e && !e.closest('[hidden]'))(document.getElementById(%s))" % json.dumps(element_id))

    def screenshot(self, path):
        time.sleep(0.3)  # the last layout and pictures
        data = self.call("Page.captureScreenshot", {"format": "png"}, session=True)["data"]
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))

    def close(self):
        try:
            self.socket.close()
        finally:
            self.process.terminate()
            self.process.wait(10)


def picture_sum(browser, element_id):
    """A checksum of the picture an <img> shows now (drawn into a canvas), or None when empty."""
    return browser.js("""(() => {
        const img = document.getElementById(%s);
        if (!img.naturalWidth) return null;
        const canvas = document.createElement('canvas');
        canvas.width = 160; canvas.height = 90;
        const context = canvas.getContext('2d');
        context.drawImage(img, 0, 0, 160, 90);
        const data = context.getImageData(0, 0, 160, 90).data;
        let sum = 0;
        for (let i = 0; i < data.length; i += 4) sum = (sum * 31 + data[i] + data[i + 1] + data[i + 2]) %% 1000000007;
        return sum;
    })()""" % json.dumps(element_id))


def raw_request(port, data, source="127.0.0.1", wait=3.0):
    """Sends bytes as they stand and answers the status code (0: no answer) and the answer."""
    with socket.create_connection(("127.0.0.1", port), timeout=wait, source_address=(source, 0)) as s:
        try:
            s.sendall(data)
            answer = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                answer += chunk
        except OSError:
            pass
    match = re.match(rb"HTTP/1\.1 (\d+)", answer)
    return (int(match.group(1)) if match else 0), answer


def attack(port, seconds):
    """Hostile requests beside the recording: dripping headers, wrong passwords, paths that try to
    leave the video folder, a huge header. Answers what each got."""
    answers = {}
    stop = time.monotonic() + seconds

    def drip():
        with socket.create_connection(("127.0.0.1", port), source_address=("127.0.0.3", 0)) as s:
            s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n")
            try:
                while time.monotonic() < stop:
                    s.sendall(b"X")
                    time.sleep(0.5)
            except OSError:
                pass

    dripper = threading.Thread(target=drip)
    dripper.start()
    host = b"Host: 127.0.0.1\r\nConnection: close\r\n"
    wrong = [raw_request(port, b"POST /login HTTP/1.1\r\n" + host + b"Content-Length: 5\r\n\r\nguess", "127.0.0.2")[0]
             for _ in range(20)]
    answers["20 wrong passwords"] = sorted(set(wrong))
    for path in [b"/../config.xml", b"/%2e%2e/config.xml", b"/download?e=../../config.xml", b"/watch.mjpg?r=../log.txt"]:
        status, body = raw_request(port, b"GET " + path + b" HTTP/1.1\r\n" + host + b"\r\n")
        assert PASSWORD.encode() not in body
        answers[path.decode()] = status
    answers["200 kB header"] = raw_request(port, b"GET / HTTP/1.1\r\n" + host + b"X: " + b"a" * 200000 + b"\r\n\r\n")[0]
    dripper.join()
    return answers


def main():
    tavrel, pictures = sys.argv[1], sys.argv[2]
    os.makedirs(pictures, exist_ok=True)
    work = tempfile.mkdtemp(prefix="tavrel-web-")
    home = os.path.join(work, "home")
    downloads = os.path.join(work, "downloads")
    os.makedirs(home)
    os.makedirs(downloads)
    port = free_port()
    with open(os.path.join(home, "config.xml"), "w") as config:
        config.write('<?xml version="1.0" encoding="utf-8"?>\n<root><Application>'
                     '<Camera format="640 x 480 @ 15"/>'
                     '<Web port="%d" address="127.0.0.1" password="%s"/>'
                     '</Application></root>\n' % (port, PASSWORD))
    env = dict(os.environ, TAVREL_HOME=home, TAVREL_CAMERA="test")
    recorder = browser = None
    try:
        # A finished recording to open, keep, export and delete, and then a running recorder.
        subprocess.run([tavrel, "record", "--seconds", "4"], env=env, check=True, stdout=subprocess.DEVNULL)
        time.sleep(2.5)  # more than the gap that joins two files into one recording
        recorder = subprocess.Popen([tavrel, "record"], env=env, stdout=subprocess.DEVNULL)
        wait_for("the web page", lambda: listening(port))

        # The recording goes on while hostile peers try their luck.
        frames = lambda: json.loads(urllib.request.urlopen(urllib.request.Request(
            "http://127.0.0.1:%d/api/status" % port, headers={"Cookie": cookie}), timeout=10).read())["framesWritten"]
        login = urllib.request.urlopen(urllib.request.Request("http://127.0.0.1:%d/login" % port,
                                                              data=PASSWORD.encode(), method="POST"), timeout=10)
        cookie = login.headers["Set-Cookie"].split(";")[0]
        quiet_before, started = frames(), time.monotonic()
        time.sleep(6)
        before, quiet_took = frames(), time.monotonic() - started
        answers = attack(port, 6)
        after, took = frames(), time.monotonic() - started - quiet_took
        print("hostile requests: %s; frames recorded: %d in %.1f s before, %d in %.1f s meanwhile (15 fps camera)"
              % (answers, before - quiet_before, quiet_took, after - before, took))
        assert after > before, "the recording stopped under hostile requests"
        assert answers["20 wrong passwords"] == [401, 429], answers

        browser = Browser(os.path.join(work, "profile"))
        browser.call("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
        browser.call("Page.navigate", {"url": "http://127.0.0.1:%d/" % port}, session=True)
        wait_for("the login page", lambda: browser.visible("login"))
        browser.screenshot(os.path.join(pictures, "web-login.png"))

        # A wrong password is refused with a message; the right one opens the live view.
        browser.js("document.getElementById('password').focus()")
        browser.call("Input.insertText", {"text": "not-it"}, session=True)
        browser.click("#login-button")
        wait_for("the refusal", lambda: browser.js("document.getElementById('login-error').textContent") == "Wrong password")
        browser.js("document.getElementById('password').focus()")
        browser.call("Input.insertText", {"text": PASSWORD}, session=True)
        browser.click("#login-button")
        wait_for("the live view", lambda: browser.visible("live"))
        assert browser.js("document.cookie") == "", "the session cookie must be HttpOnly"

        # The live pictures change.
        first = wait_for("a live picture", lambda: picture_sum(browser, "live-picture"))
        wait_for("another live picture", lambda: picture_sum(browser, "live-picture") not in (None, first), 10)
        # Keeping the moment from the live view.
        browser.click("#keep-now")
        wait_for("the moment kept", lambda: browser.js("document.getElementById('live-message').textContent").startswith("Kept"))
        browser.screenshot(os.path.join(pictures, "web-live.png"))

        # Recordings: the finished one and the live one, newest first.
        browser.click("[data-tab=recordings]")
        wait_for("the list", lambda: browser.js("document.querySelectorAll('#recording-list li').length") == 2)
        assert "REC" in browser.js("document.querySelector('#recording-list li').textContent")
        browser.screenshot(os.path.join(pictures, "web-recordings.png"))

        # Watching the finished recording: pictures come; a span is marked and kept.
        browser.click("#recording-list li:last-child button")
        wait_for("the watch page", lambda: browser.visible("watch"))
        wait_for("a recorded picture", lambda: picture_sum(browser, "watch-picture"))
        time.sleep(0.8)
        browser.click("#mark-start")
        time.sleep(1.5)
        browser.click("#mark-end")
        browser.click("#play")  # pause: the paused picture stays
        wait_for("the paused picture", lambda: browser.js("document.getElementById('play').textContent") == "Play")
        browser.click("#protect")
        wait_for("the span kept", lambda: browser.js("document.getElementById('watch-message').textContent").startswith("Kept"))
        assert glob.glob(os.path.join(home, "Video", "Protected", "*.cpt")), "no protected capture file"
        browser.screenshot(os.path.join(pictures, "web-watch.png"))

        # Export and download; ffprobe reads the file.
        browser.click("#export")
        wait_for("the download link", lambda: browser.js("document.querySelectorAll('#downloads a').length") >= 1, 60)
        browser.screenshot(os.path.join(pictures, "web-export.png"))
        browser.click("#downloads a")
        avi = wait_for("the downloaded file", lambda: [p for p in glob.glob(os.path.join(downloads, "*.avi"))], 30)[0]
        probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                "stream=codec_name,width,height,nb_read_frames", "-of", "json", avi],
                               check=True, capture_output=True, text=True)
        stream = json.loads(probe.stdout)["streams"][0]
        assert stream["codec_name"] == "mjpeg" and stream["width"] == 640 and int(stream["nb_read_frames"]) > 5, stream

        # Deleting asks first; Cancel keeps it, Delete removes it.
        browser.click("#delete")
        wait_for("the question", lambda: browser.js("document.getElementById('confirm').open"))
        browser.screenshot(os.path.join(pictures, "web-delete.png"))
        browser.click("#confirm-no")
        assert glob.glob(os.path.join(home, "Video", "Protected", "*.cpt"))
        browser.click("#delete")
        wait_for("the question again", lambda: browser.js("document.getElementById('confirm').open"))
        browser.click("#confirm-yes")
        wait_for("the list after deleting", lambda: browser.visible("recordings") and
                 browser.js("document.querySelectorAll('#recording-list li').length") == 1)
        assert not glob.glob(os.path.join(home, "Video", "Protected", "*.cpt")), "the kept recording was not deleted"

        browser.click("[data-tab=status]")
        wait_for("the status", lambda: "Yes" in browser.js("document.getElementById('status-list').textContent"))
        browser.screenshot(os.path.join(pictures, "web-status.png"))

        recorder.send_signal(signal.SIGINT)
        assert recorder.wait(30) == 0, "the recorder did not stop cleanly"
        recorder = None
        log = open(os.path.join(home, "log.txt")).read()
        assert PASSWORD not in log, "the password reached the log"
        print("web page: login, live view, watching, keeping, export and download, delete: all passed")
    finally:
        if browser:
            browser.close()
        if recorder:
            recorder.kill()
            recorder.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
