#!/usr/bin/env python3
"""Starts the real Lintra as a desktop user gets it, over and over, and counts the starts that die.

Each start runs on xcb under an X server of its own (Xvfb), with the default renderer (OpenGL; Mesa's
llvmpipe there) and the threaded render loop, signed in through the harness's pass hand-in against
the fake gateway's process, the simulated microphone speaking two sentences in a loop, and the
audience window open. A start that ends before it is asked to, by a signal or with a sanitizer
report, is a crash; the run then stops once it is asked to and must quit cleanly.

Usage:
  desktop_starts.py BUILD_DIR [--runs N] [--seconds S] [--design ID] [--theme light|dark]
                    [--language CODE] [--matrix] [--keep DIR]

--matrix starts once in each design (light and dark, English and Arabic spread across them) and
ignores --runs, --design, --theme and --language. Exits 0 when no start crashed.
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from crash_stacks import allow_core, crash_stacks, live_stacks  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11_window import close_window  # noqa: E402


DESIGNS = ["Lintra_2026", "lintra_v1", "elegant", "kids", "warm", "swiss", "synth", "manga", "8bit", "a500", "roses"]


def matrix():
    """Every design once; dark and Arabic on alternate ones so both meet every kind of backdrop."""
    for i, design in enumerate(DESIGNS):
        yield design, ("dark" if i % 2 else "light"), ("ar" if i % 3 == 1 else "en")


class Child:
    """A process a start runs beside the application, ended with the start."""
    proc = None

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)


class XServer(Child):
    def __init__(self, work):
        path = os.path.join(work, "display")
        for _ in range(3):
            with open(path, "w") as out:
                fd = out.fileno()
                self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(fd), "-screen", "0", "2560x1080x24",
                                              "-nolisten", "tcp", "-noreset"], pass_fds=(fd,), stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL)
            for _ in range(100):
                text = open(path).read().strip()
                if text.isdigit():
                    self.display = ":" + text
                    return
                time.sleep(0.1)
            self.proc.kill()
            self.proc.wait()
        raise RuntimeError("Xvfb did not start")


class Gateway(Child):
    def __init__(self, server, work):
        self.proc = subprocess.Popen([server, "--socket", "--record", os.path.join(work, "requests.jsonl"),
                                      "--pass", "pass-e2e", "key-e2e", "Road Test"],
                                     stdout=subprocess.PIPE, stderr=open(os.path.join(work, "gateway.log"), "w"),
                                     text=True)
        line = self.proc.stdout.readline().strip()
        if not line.startswith("listening "):
            raise RuntimeError(f"the fake gateway printed {line!r}")
        self.url = line[len("listening "):]


class SessionBus(Child):
    """A D-Bus session bus of the start's own, as a desktop session has one, with no services to
    start. Without one, a library that asks for the session bus has the D-Bus library launch a bus
    for the X display: it forks the multi-threaded process and, in the child, allocates before it
    runs the launcher, which under AddressSanitizer can wait forever on an allocator lock another
    thread held at the fork, with the asking thread (the GUI's) waiting on the child."""

    CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support", "private_bus",
                          "session.conf")

    def __init__(self, work):
        address = "unix:path=" + os.path.join(work, "bus")
        self.proc = subprocess.Popen(["dbus-daemon", "--nofork", "--nopidfile", "--print-address",
                                      f"--config-file={self.CONFIG}", f"--address={address}"],
                                     stdout=subprocess.PIPE, stderr=open(os.path.join(work, "bus.log"), "w"), text=True)
        self.address = self.proc.stdout.readline().strip()
        if not self.address:
            raise RuntimeError("dbus-daemon did not start")


def write_home(work, wav, design, theme, language):
    support = os.path.join(work, "support")
    os.makedirs(os.path.join(support, "g3"), exist_ok=True)
    settings = {
        "allColumns": [
            {"id": 1, "language": "en", "channel": 1, "source_device_id": "desk", "source_display_name": "Desk Mic"},
            {"id": 2, "language": "de", "channel": -1},
            {"id": 3, "language": "ar", "channel": -1},
        ],
        "next_col_n": 4, "audioDeviceId": "desk", "micMode": "talk/mute", "microphoneMode": "perColumn",
        "designTheme": design, "theme": theme, "language": language, "_schema_version": 6,
    }
    with open(os.path.join(support, "g3", "settings.json"), "w") as f:
        json.dump(settings, f)
    shutil.copy(wav, os.path.join(work, "speech.wav"))
    sim = {"defaultInput": "desk",
           "devices": [{"uid": "desk", "name": "Desk Mic", "inputChannels": 1, "nominalRate": 48000,
                        "signal": {"kind": "wav", "path": os.path.join(work, "speech.wav")}}],
           "script": []}
    sim_file = os.path.join(work, "sim.json")
    with open(sim_file, "w") as f:
        json.dump(sim, f)
    return sim_file


def audience_windows(display):
    """The shown windows other than the main one (named "Lintra"): the audience window, whatever
    language its title is in."""
    def run(*args):
        return subprocess.run(["xdotool", *args], capture_output=True, text=True,
                              env=dict(os.environ, DISPLAY=display)).stdout
    return [int(w) for w in run("search", "--onlyvisible", "--name", ".").split()
            if run("getwindowname", w).strip() != "Lintra"]


def reopen_audience(bin_dir, env, display, work):
    """Closes the audience window as its close button does, then has a second start open it again:
    the second start's exit status, or None while there is no audience window yet."""
    shown = audience_windows(display)
    if not shown:
        return None
    os.environ["DISPLAY"] = display
    for w in shown:
        close_window(w)
    deadline = time.monotonic() + 20
    while audience_windows(display) and time.monotonic() < deadline:
        time.sleep(0.2)
    second = {k: v for k, v in env.items() if k != "LINTRA_TEST_PASS_FD"}
    with open(os.path.join(work, "second-start.log"), "w") as log:
        done = subprocess.run([os.path.join(bin_dir, "Lintra"), "--audience"], env=second, stdout=log,
                              stderr=subprocess.STDOUT, cwd=work, timeout=60, preexec_fn=allow_core)
    deadline = time.monotonic() + 30
    while not audience_windows(display) and time.monotonic() < deadline:
        time.sleep(0.2)
    return done.returncode


def heard_speech(work):
    """Whether the fake gateway heard a take of the room: signed in, and the microphone's speech sent."""
    requests = os.path.join(work, "requests.jsonl")
    if not os.path.exists(requests):
        return False
    with open(requests, errors="replace") as f:
        return any("stt_rt_open" in line or "transcriptions" in line for line in f)


def how(rc):
    """A status as a person reads it: a signal by its name, so a crash is never taken for a failure."""
    if rc < 0:
        try:
            return f"died by {signal.Signals(-rc).name}"
        except ValueError:
            return f"died by signal {-rc}"
    return f"status {rc}"


FAULT_MARKS = ("ERROR: AddressSanitizer", "WARNING: ThreadSanitizer", "runtime error:", "font face fault:")


def crashed(rc, log_text):
    return rc < 0 or rc >= 128 or "Sanitizer" in log_text or any(mark in log_text for mark in FAULT_MARKS)


def report_of(log_text):
    """What to print of a failed start's log: a fault's report from its first line, where it names the
    frames it stopped in, else the log's last lines."""
    lines = log_text.strip().splitlines()
    for i, line in enumerate(lines):
        if any(mark in line for mark in FAULT_MARKS):
            return lines[max(0, i - 3):i + 60]
    return lines[-15:]


def font_face_check(build):
    """The library that stops a process at a font face released on another thread than its own, if
    the build has it."""
    path = os.path.join(build, "tests/support/font_face_threads/liblintra_font_face_threads.so")
    return path if os.path.exists(path) else None


def lintra_processes():
    """Every Lintra process running, with its parent and age, as ps prints them."""
    out = subprocess.run(["ps", "-e", "-o", "pid=,ppid=,etimes=,stat=,args="], capture_output=True, text=True).stdout
    return [line.strip() for line in out.splitlines() if "bin/Lintra" in line]


def started_under(home):
    """The Lintra processes still running with `home` as their home: a start's own."""
    found = []
    for line in lintra_processes():
        pid = int(line.split()[0])
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if f"HOME={home}".encode() in f.read().split(b"\0"):
                    found.append(pid)
        except OSError:
            pass
    return found


def hung_report(pid, bin_dir):
    print(f"    process {pid} did not end when asked; Lintra processes:", flush=True)
    print("\n".join("      " + line for line in lintra_processes()), flush=True)
    stacks = live_stacks(pid, os.path.join(os.path.abspath(bin_dir), "Lintra")).splitlines()
    print("\n".join("    " + line for line in stacks[:3000]), flush=True)


def one_start(build, bin_dir, work, design, theme, language, seconds, display, gateway_url, bus_address):
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, "run"), mode=0o700, exist_ok=True)
    sim_file = write_home(work, os.path.join(build, "tests/support/speech_clip/two_sentences.wav"), design, theme, language)
    env = {k: v for k, v in os.environ.items() if k not in ("QT_QUICK_BACKEND", "QSG_RENDER_LOOP", "QSG_RHI_BACKEND",
                                                            "QT_MEDIA_BACKEND", "WAYLAND_DISPLAY")}
    env.update({
        "DISPLAY": display, "QT_QPA_PLATFORM": "xcb", "HOME": home, "XDG_DATA_HOME": home + "/data",
        "XDG_CONFIG_HOME": home + "/config", "XDG_CACHE_HOME": home + "/cache", "XDG_STATE_HOME": home + "/state",
        "XDG_RUNTIME_DIR": home + "/run", "LINTRA_SECRET_STORE": "memory", "LINTRA_TEST_RUN": "1",
        "LINTRA_TEST_GUIDES_SEEN": "1", "LINTRA_TEST_GATEWAY_URL": gateway_url, "LINTRA_AUDIO_SIM": sim_file,
        "LINTRA_SUPPORT_DIR": work + "/support", "LINTRA_DOCUMENTS_DIR": work + "/documents", "LINTRA_SPEECH_SIM": "1",
        "DBUS_SESSION_BUS_ADDRESS": bus_address,
    })
    check = font_face_check(build)
    if check:
        env["LD_PRELOAD"] = ":".join(p for p in (check, env.get("LD_PRELOAD")) if p)
        # AddressSanitizer's runtime then is not the first library loaded, which it works with.
        env["ASAN_OPTIONS"] = ":".join(p for p in (env.get("ASAN_OPTIONS"), "verify_asan_link_order=0") if p)
    r, w = os.pipe()
    os.write(w, b'{"p":"pass-e2e","k":"key-e2e","n":"Road Test"}')
    os.close(w)
    env["LINTRA_TEST_PASS_FD"] = str(r)
    log_path = os.path.join(work, "app.log")
    with open(log_path, "w") as log:
        # A crash leaves its core in the work folder (where the system writes cores there) for the
        # backtrace below.
        app = subprocess.Popen([os.path.join(bin_dir, "Lintra"), "--audience"], env=env, stdout=log,
                               stderr=subprocess.STDOUT, pass_fds=(r,), cwd=work,
                               preexec_fn=allow_core)
    os.close(r)
    # At least `seconds`, and on a busy machine on until the room's speech reached the gateway.
    # Half way the audience window is closed and opened again, as a second start asks for it.
    begun = time.monotonic()
    reopened = False
    second_rc = None
    while app.poll() is None:
        elapsed = time.monotonic() - begun
        if not reopened and elapsed >= seconds / 2:
            second_rc = reopen_audience(bin_dir, env, display, work)
            reopened = second_rc is not None
        if elapsed >= seconds and ((reopened and heard_speech(work)) or elapsed >= seconds + 60):
            break
        time.sleep(0.2)
    early = app.poll()
    audience_back = bool(audience_windows(display))
    if early is None:
        app.send_signal(signal.SIGTERM)
        try:
            app.wait(30)
        except subprocess.TimeoutExpired:
            # What it waits on, read before it is killed: a hang leaves no core.
            hung_report(app.pid, bin_dir)
            app.kill()
            app.wait()
    rc = app.returncode
    left = started_under(home)
    if left:
        # A process of this start still running (a second start, or one the first started) would
        # outlive the run and hold its files: it is named and ended.
        print("    Lintra processes of this start left running: " + ", ".join(map(str, left)), flush=True)
        for pid in left:
            hung_report(pid, bin_dir)
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
    text = open(log_path, errors="replace").read()
    if early is not None:
        return f"ended by itself while it ran ({how(rc)})", text
    if crashed(rc, text):
        return f"crashed at quit ({how(rc)})", text
    if rc != 0:
        return f"quit with status {rc}", text
    if second_rc not in (None, 0):
        # The second start only hands its arguments over; it too ends with code 0.
        return f"the second start ended with {how(second_rc)}", text + open(os.path.join(work, "second-start.log"), errors="replace").read()
    if left:
        return "a process of this start was still running after the start quit", text
    if not reopened:
        return "the audience window never showed", text
    if not audience_back:
        return "the audience window did not come back when a second start asked for it", text
    return None, text


def print_backtrace(work, bin_dir):
    """Every thread's stack from the core a crash left, if any, so the report names where it died."""
    lines = crash_stacks(work, os.path.join(os.path.abspath(bin_dir), "Lintra")).splitlines()
    if lines:
        print("\n".join("    " + line for line in lines[:400]), flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--seconds", type=float, default=15)
    ap.add_argument("--design", default="Lintra_2026")
    ap.add_argument("--theme", default="light")
    ap.add_argument("--language", default="en")
    ap.add_argument("--matrix", action="store_true")
    ap.add_argument("--keep", help="folder for the logs of the starts that crashed")
    ap.add_argument("--keep-all", help="folder for the logs of every start")
    ap.add_argument("--bin", help="the folder of Lintra and App's library (default: BUILD_DIR/bin)")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    server = os.path.join(build, "tests/support/fake_gateway_server/fake_gateway_server")
    starts = list(matrix()) if a.matrix else [(a.design, a.theme, a.language)] * a.runs
    failures = 0
    for n, (design, theme, language) in enumerate(starts, 1):
        work = tempfile.mkdtemp(prefix="lintra-start-")
        x = gw = bus = None
        try:
            x = XServer(work)
            gw = Gateway(server, work)
            bus = SessionBus(work)
            fault, text = one_start(build, os.path.abspath(a.bin) if a.bin else os.path.join(build, "bin"), work, design,
                                    theme, language, a.seconds, x.display, gw.url, bus.address)
        finally:
            for p in (bus, gw, x):
                if p:
                    p.stop()
        if not fault and not heard_speech(work):
            fault = "the gateway heard no speech from the room (not signed in, or no take sent)"
        what = f"start {n}/{len(starts)} design={design} theme={theme} language={language}"
        if fault:
            failures += 1
            print(f"{what}: {fault}", flush=True)
            print("\n".join("    " + line for line in report_of(text)), flush=True)
            print_backtrace(work, a.bin or os.path.join(build, "bin"))
            if a.keep:
                os.makedirs(a.keep, exist_ok=True)
                shutil.copy(os.path.join(work, "app.log"), os.path.join(a.keep, f"start-{n}.log"))
                # A core the process left (where the shell lets it write one) goes with its log.
                for name in os.listdir(work):
                    if name.startswith("core"):
                        shutil.copy(os.path.join(work, name), os.path.join(a.keep, f"start-{n}.{name}"))
        else:
            print(f"{what}: ok", flush=True)
            if a.keep_all:
                os.makedirs(a.keep_all, exist_ok=True)
                shutil.copy(os.path.join(work, "app.log"), os.path.join(a.keep_all, f"start-{n}.log"))
        if a.keep_all:
            shutil.copytree(work, os.path.join(a.keep_all, f"work-{n}"), dirs_exist_ok=True, ignore_dangling_symlinks=True)
        shutil.rmtree(work, ignore_errors=True)
    print(f"{failures} of {len(starts)} starts failed", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
