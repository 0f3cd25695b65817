#!/usr/bin/env python3
"""Starts the real Lintra as a desktop user gets it, over and over, and counts the starts that die.

Each start runs on xcb under an X server of its own (Xvfb), with the default renderer (OpenGL; Mesa's
llvmpipe there) and the threaded render loop, signed in through the harness's pass hand-in against
the fake gateway's process, the simulated microphone speaking two sentences in a loop, and the
audience window open. A start that ends before it is asked to, by a signal or with a sanitizer
report, is a crash; the run then stops once it is asked to and must quit cleanly (status 0, no
signal). Each start reads the application over the accessibility bus, as a screen reader does, and
fails when what it reads is not in the interface language asked for.

--desktop starts instead as a desktop user's session has it: a session bus with the accessibility
bus, a keyring daemon holding the sign-in, a sound server whose default input plays the speech on
cue, a window manager, a home the application has never seen (its interface language then comes
from the session's locale), and the real voice and guides; the application is read over the
accessibility bus, and it is quit by its window's close through the window manager. Its home
starts in push-to-talk: the start closes the guides and holds the first column's message area
with the X pointer while the sound server's input says the first sentence, and that take goes
through the sound server.

Every start checks each take the gateway received against what the microphone said: a take shorter
than its sentence and the silence that ended it (or, held, than its hold) lost its first words, and
fails the start.

Usage:
  desktop_starts.py BUILD_DIR [--runs N] [--seconds S] [--design ID] [--theme light|dark]
                    [--language CODE] [--matrix] [--desktop] [--keep DIR]

--matrix starts once in each design (light and dark, English and Arabic spread across them), or
with --desktop once in an English and once in an Arabic session, and ignores --runs, --design,
--theme and --language. Exits 0 when no start failed.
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

from x11_window import ask_window_manager_to_close, close_window  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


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
        os.makedirs(os.path.join(work, "audio"), exist_ok=True)
        self.proc = subprocess.Popen([server, "--socket", "--record", os.path.join(work, "requests.jsonl"),
                                      "--audio-dir", os.path.join(work, "audio"),
                                      "--pass", "pass-e2e", "key-e2e", "Road Test"],
                                     stdout=subprocess.PIPE, stderr=open(os.path.join(work, "gateway.log"), "w"),
                                     text=True)
        line = self.proc.stdout.readline().strip()
        if not line.startswith("listening "):
            raise RuntimeError(f"the fake gateway printed {line!r}")
        self.url = line[len("listening "):]


def start_accessibility_bus(bus_address, display, work):
    """The accessibility bus's launcher on the session bus at `bus_address`, answering before the
    application starts (one started before it never joins it)."""
    env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus_address, DISPLAY=display)
    proc = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=env,
                            stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "atspi.log"), "w"))
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and proc.poll() is None:
        out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                              "org.a11y.Bus.GetAddress"], env=env, capture_output=True, text=True).stdout
        if "unix:" in out:
            return proc
        time.sleep(0.1)
    if proc.poll() is None:
        proc.terminate()
        proc.wait(10)
    raise RuntimeError("the accessibility bus did not start")


class SessionBus(Child):
    """A D-Bus session bus of the start's own, as a desktop session has one, with no services to
    start. Without one, a library that asks for the session bus has the D-Bus library launch a bus
    for the X display: it forks the multi-threaded process and, in the child, allocates before it
    runs the launcher, which under AddressSanitizer can wait forever on an allocator lock another
    thread held at the fork, with the asking thread (the GUI's) waiting on the child. The
    accessibility bus runs on it, so that each start reads the interface as a screen reader does."""

    CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support", "private_bus",
                          "session.conf")

    def __init__(self, work, display):
        address = "unix:path=" + os.path.join(work, "bus")
        self.proc = subprocess.Popen(["dbus-daemon", "--nofork", "--nopidfile", "--print-address",
                                      f"--config-file={self.CONFIG}", f"--address={address}"],
                                     stdout=subprocess.PIPE, stderr=open(os.path.join(work, "bus.log"), "w"), text=True)
        self.address = self.proc.stdout.readline().strip()
        if not self.address:
            raise RuntimeError("dbus-daemon did not start")
        self.atspi = start_accessibility_bus(self.address, display, work)

    def stop(self):
        for p in (self.atspi, self.proc):
            if p and p.poll() is None:
                p.terminate()
                p.wait(10)


class DesktopSession:
    """What a desktop session runs beside its applications, each a process of the start's own: the
    session bus (the system's session configuration, so services start on demand as they do on a
    desktop), the accessibility bus, a keyring daemon unlocked with the session's password, a sound
    server whose default input is the monitor of a sink that plays the speech when the start says
    it, and a window manager on the X server."""

    def __init__(self, work, display, wav):
        self.children = []
        self.run = os.path.join(work, "home", "run")
        os.makedirs(self.run, mode=0o700, exist_ok=True)
        home = os.path.join(work, "home")
        self.env = {"HOME": home, "XDG_RUNTIME_DIR": self.run, "DISPLAY": display,
                    "XDG_DATA_HOME": home + "/data", "XDG_CONFIG_HOME": home + "/config",
                    "XDG_CACHE_HOME": home + "/cache", "XDG_STATE_HOME": home + "/state"}
        try:
            self._start(work, wav)
        except Exception:
            self.stop()
            raise

    def _spawn(self, argv, log, **kw):
        env = dict(os.environ, **self.env)
        for k in ("QT_QPA_PLATFORM", "QT_QUICK_BACKEND", "WAYLAND_DISPLAY", "PULSE_SERVER", "DBUS_SESSION_BUS_ADDRESS"):
            if k not in self.env:
                env.pop(k, None)
        proc = subprocess.Popen(argv, env=env, stderr=open(log, "w"), **kw)
        self.children.append(proc)
        return proc

    def _start(self, work, wav):
        bus = self._spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address",
                           "--address=unix:path=" + os.path.join(self.run, "bus")],
                          os.path.join(work, "bus.log"), stdout=subprocess.PIPE, text=True)
        address = bus.stdout.readline().strip()
        if not address:
            raise RuntimeError("the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        # The accessibility bus answers before the application starts, or the application never joins
        # it. The session bus starts its launcher when asked for it, as on a desktop; the launcher ends
        # with the bus.
        self._wait_for("the accessibility bus", lambda: "unix:" in self._call(
            ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.a11y.Bus.GetAddress"]))
        keyring = self._spawn(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                              os.path.join(work, "keyring.log"), stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
        keyring.stdin.write(b"session password")
        keyring.stdin.close()
        self._wait_for("the keyring", lambda: "org.freedesktop.secrets" in self._call(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.ListNames"]))
        socket = os.path.join(self.run, "pulse", "native")
        os.makedirs(os.path.dirname(socket), mode=0o700, exist_ok=True)
        self._spawn(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                     "--use-pid-file=no", "--log-target=stderr",
                     "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket,
                     "-L", "module-null-sink sink_name=room rate=48000 channels=1",
                     "-L", "module-always-sink"], os.path.join(work, "pulse.log"))
        self.env["PULSE_SERVER"] = "unix:" + socket
        self._wait_for("the sound server", lambda: "room" in self._call(["pactl", "list", "short", "sinks"]))
        self._call(["pactl", "set-default-sink", "room"])
        # The room's microphone: a source of its own over the room's sound, as a desk microphone
        # is; the application never takes a sink's monitor for a microphone by itself.
        self._call(["pactl", "load-module", "module-remap-source", "master=room.monitor", "source_name=desk_mic",
                    "source_properties=device.description=Desk_Microphone"])
        self._wait_for("the room's microphone", lambda: "desk_mic" in self._call(["pactl", "list", "short", "sources"]))
        self._call(["pactl", "set-default-source", "desk_mic"])
        # The room's microphone hears the speech when the start says it (say()), so what each take
        # should hold is known.
        self.wav = wav
        self.work = work
        self._spawn(["openbox", "--sm-disable"], os.path.join(work, "openbox.log"))
        # The window manager names itself on the root window once it manages the screen.
        self._wait_for("the window manager", lambda: "window id" in self._call(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]))

    def say(self):
        """The speech played once into the sink whose monitor is the default input."""
        return self._spawn(["paplay", "--device=room", self.wav], os.path.join(self.work, "paplay.log"))

    def _call(self, argv):
        env = dict(os.environ, **self.env)
        try:
            return subprocess.run(argv, env=env, capture_output=True, text=True, timeout=10).stdout
        except (OSError, subprocess.TimeoutExpired):
            return ""

    def _wait_for(self, what, ready):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if ready():
                return
            for proc in self.children:
                if proc.poll() is not None:
                    raise RuntimeError(f"{what}: {proc.args[0]} ended ({how(proc.returncode)})")
            time.sleep(0.1)
        raise RuntimeError(f"{what} did not start")

    def stop(self):
        for proc in reversed(self.children):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()


ATSPI_NAMES = """
import json, sys, time
sys.path.insert(0, sys.argv[2])
from atspi_driver import App, StepFailed, _safe_name
try:
    app = App(int(sys.argv[1]), 60)
    # The screen is built in steps: read until its names stop growing.
    names, last = set(), -1
    for _ in range(20):
        names |= {_safe_name(n) for n in app.nodes()}
        if len(names) == last:
            break
        last = len(names)
        time.sleep(0.5)
    print(json.dumps({"windows": [w.name for w in app.windows()], "names": sorted(n for n in names if n)}))
except StepFailed as e:
    print(json.dumps({"failed": str(e)}))
"""


def atspi_names(env, pid):
    """The application's windows and every name its shown controls and texts read out as, over the
    accessibility bus; {"failed": why} when the application is not there."""
    walks = os.path.join(ROOT, "tests", "e2e", "accessibility")
    try:
        # The system's own Python, which has the accessibility library (another on the path may not).
        python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
        out = subprocess.run([python, "-c", ATSPI_NAMES, str(pid), walks], env=env, capture_output=True,
                             text=True, timeout=120).stdout.strip().splitlines()
        return json.loads(out[-1]) if out else {"failed": "the accessibility reader printed nothing"}
    except (subprocess.TimeoutExpired, ValueError) as e:
        return {"failed": f"the accessibility reader failed: {e}"}


COLUMN_PLACE = """
import json, sys, time
sys.path.insert(0, sys.argv[2])
import pyatspi
from atspi_driver import App, StepFailed
texts = json.loads(sys.argv[3])
try:
    app = App(int(sys.argv[1]), 60)
    # A fresh home offers its guides first; a user who came to speak closes them.
    deadline = time.monotonic() + 40
    while time.monotonic() < deadline:
        shown = [g for g in texts["guides"] if app.find_all(None, g)]
        buttons = [n for name in texts["dismiss"] for n in app.find_all("push button", name)]
        headers = [n for name in texts["headers"] for n in app.find_all("push button", name)]
        if not shown and headers:
            break
        if shown and buttons:
            app.press(buttons[0])
        time.sleep(0.8)
    if not headers:
        raise StepFailed(f"no column header named any of {texts['headers']!r}")
    # The first column's header names its language; its message area lies below it.
    box = min((n.queryComponent().getExtents(pyatspi.DESKTOP_COORDS) for n in headers), key=lambda b: b.x)
    print(json.dumps({"x": box.x + box.width // 2, "y": box.y + box.height + 260}))
except StepFailed as e:
    print(json.dumps({"failed": str(e)}))
"""


def column_place(env, pid, language):
    """Where the first column's message area is on the screen (below its header), read over the
    accessibility bus once the guide a fresh home offers is skipped; {"failed": why} when it cannot
    be found."""
    walks = os.path.join(ROOT, "tests", "e2e", "accessibility")
    texts = locale_texts(language)
    en = locale_texts("en")
    text = lambda key: texts.get(key, en[key])  # noqa: E731
    try:
        python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
        # A fresh home's first column is English; its header names it in the interface's language
        # or in English, by the language label style.
        wanted = {"guides": [text("ui.onboardingGuide.promptTitle"), text("ui.featureGuide.eyebrow")],
                  "dismiss": [text("ui.onboardingGuide.skip"), text("ui.onboardingGuide.close")],
                  "headers": [text("languages.name.en"), en["languages.name.en"]]}
        out = subprocess.run([python, "-c", COLUMN_PLACE, str(pid), walks, json.dumps(wanted)],
                             env=env, capture_output=True, text=True, timeout=120).stdout.strip().splitlines()
        return json.loads(out[-1]) if out else {"failed": "the accessibility reader printed nothing"}
    except (subprocess.TimeoutExpired, ValueError) as e:
        return {"failed": f"the accessibility reader failed: {e}"}


def held_take(session, env, pid, language, display):
    """A take made as a desktop user makes one in push-to-talk: the first column's message area
    held with the X pointer while the sound server's input says the first sentence, then let go.
    The seconds it was held, or why there was no hold."""
    place = column_place(env, pid, language)
    if "failed" in place:
        return None, f"no column to hold: {place['failed']}"
    xdo = lambda *args: subprocess.run(["xdotool", *map(str, args)], env=dict(os.environ, DISPLAY=display),  # noqa: E731
                                       capture_output=True, timeout=10)
    # The main window in front (the audience window opened over it at the start), as a user clicks it.
    for w in main_windows(display):
        xdo("windowactivate", "--sync", w)
    time.sleep(0.3)
    xdo("mousemove", place["x"], place["y"])
    time.sleep(0.2)
    xdo("mousedown", 1)
    pressed = time.monotonic()
    # Past the press's wait before it counts as a hold, then the sentence and a little silence.
    time.sleep(0.6)
    player = session.say()
    first_from, first_to = said_spans_of(session.wav)[0]
    time.sleep(first_to + 0.6)
    xdo("mouseup", 1)
    held = time.monotonic() - pressed
    print(f"    held the first column at ({place['x']}, {place['y']}) for {held:.2f} s", flush=True)
    if player.poll() is None:
        player.terminate()
        player.wait(10)
    return held, None


# The silence after its last word that ends a take: the columns' default, which the homes here keep.
GAP_SECONDS = 1.5
# What a whole take may lack of what was said into it: its end is judged by the tick, and a take whose
# speech began as the microphone opened has no pre-roll before it.
SLACK_SECONDS = 0.2


def said_spans_of(wav):
    """The voiced spans of the speech clip, in seconds of it."""
    with open(wav + ".json") as f:
        return [tuple(span) for span in json.load(f)["voiced_seconds"]]


def opus_seconds(path):
    """The seconds of audio an Ogg Opus file holds (its last granule position less the pre-skip), or
    None when it is not one."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    pos, granule, pre_skip = 0, None, None
    while pos + 27 <= len(data):
        if data[pos:pos + 4] != b"OggS":
            return None
        count = data[pos + 26]
        body = pos + 27 + count
        if body > len(data):
            return None
        size = sum(data[pos + 27:body])
        if pre_skip is None and data[body:body + 8] == b"OpusHead":
            pre_skip = int.from_bytes(data[body + 10:body + 12], "little")
        g = int.from_bytes(data[pos + 6:pos + 14], "little", signed=True)
        if g >= 0:
            granule = g
        pos = body + size
    if granule is None or pre_skip is None:
        return None
    return max(0, granule - pre_skip) / 48000.0


def final_takes(work):
    """Each take's audio as the gateway received it, in order: the final transcriptions over HTTP and
    the realtime lanes the session socket closed."""
    requests = os.path.join(work, "requests.jsonl")
    if not os.path.exists(requests):
        return []
    out = []
    with open(requests, errors="replace") as f:
        for line in f:
            try:
                r = json.loads(line)
            except ValueError:
                continue
            kept = None
            if r.get("path", "").endswith("/audio/transcriptions") and (r.get("query") or {}).get("variant") == "final":
                kept = next((p["kept"] for p in r.get("form", []) if isinstance(p, dict) and "kept" in p), None)
            elif r.get("type") == "stt_rt_close":
                kept = r.get("kept")
            if kept:
                out.append(os.path.join(work, "audio", kept))
    return out


def short_take(work, wanted):
    """Why the takes the gateway received fall short of what was said into them (`wanted`: the seconds
    each should hold at least, in order), or None."""
    takes = final_takes(work)
    if len(takes) < len(wanted):
        return f"{len(takes)} take(s) reached the gateway, of the {len(wanted)} said"
    for n, (take, need) in enumerate(zip(takes, wanted), 1):
        seconds = opus_seconds(take)
        if seconds is None:
            return f"take {n} ({os.path.basename(take)}) is not Ogg Opus"
        if seconds < need - SLACK_SECONDS:
            return (f"take {n} holds {seconds:.2f} s of audio, short of the {need:.2f} s said into it: its first "
                    "words are lost")
    return None


def locale_texts(tag):
    path = os.path.join(ROOT, "app", "i18n", "data", f"{tag}.json")
    with open(path, encoding="utf-8") as f:
        return json.load(f)["texts"]


def interface_language_fault(names, language):
    """Why the names a screen reader reads are not those of an interface in `language`, or None.
    Only texts that the two tables word differently tell the languages apart (a text Arabic's
    table lacks is shown in English in an Arabic interface too); the names of languages do not,
    since a column may name its language in a style of its own whatever the interface's."""
    en, other = locale_texts("en"), locale_texts("ar" if language == "en" else language)
    telling = [k for k in other if k in en and other[k] != en[k] and not k.startswith("languages.")]
    english = {en[k] for k in telling} - set(other.values())
    foreign = {other[k] for k in telling} - set(en.values())
    shown = set(names)
    want, wrong = (english, foreign) if language == "en" else (foreign, english)
    if wrong & shown:
        return f"it reads {sorted(wrong & shown)[:5]!r}, of another language than {language!r}"
    if not want & shown:
        return f"none of its {len(shown)} names is a text of {language!r}'s table"
    return None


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
        "designTheme": design, "theme": theme, "uiLocale": language, "_schema_version": 6,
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


LOSS_MARKS = ("err_xrun_overflow", "input ring was full", "input ring saturated", "frames dropped during capture")


def lost_input(work):
    """The engine's reports of input it lost (a full input ring, a starved encoder) in the
    application's own logs, wherever its home put them."""
    found = []
    for folder, _, files in os.walk(work):
        for name in files:
            if name.endswith(".log") and name.startswith("lintra-"):
                with open(os.path.join(folder, name), errors="replace") as f:
                    found += [line.strip()[:300] for line in f
                              if any(mark in line for mark in LOSS_MARKS)]
    return found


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


# The session locale a fresh home's interface language comes from, by the language asked for.
SESSION_LOCALES = {"en": "en_US.UTF-8", "ar": "ar_EG.UTF-8", "de": "de_DE.UTF-8", "ur": "ur_PK.UTF-8"}


def main_windows(display):
    def run(*args):
        return subprocess.run(["xdotool", *args], capture_output=True, text=True,
                              env=dict(os.environ, DISPLAY=display)).stdout
    return [int(w) for w in run("search", "--onlyvisible", "--name", "^Lintra$").split()]


def close_by_window_manager(app, display, timeout):
    """Closes the application's windows as a user does, each through the window manager (the
    audience window first, then the main one, after which the application quits). Whether it
    ended within `timeout` seconds."""
    os.environ["DISPLAY"] = display
    deadline = time.monotonic() + timeout
    for shown in (audience_windows, main_windows):
        for w in shown(display):
            ask_window_manager_to_close(w)
        while shown(display) and app.poll() is None and time.monotonic() < deadline:
            time.sleep(0.2)
    try:
        app.wait(max(1, deadline - time.monotonic()))
        return True
    except subprocess.TimeoutExpired:
        return False


def one_start(build, bin_dir, work, design, theme, language, seconds, display, gateway_url, bus_address,
              session=None):
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, "run"), mode=0o700, exist_ok=True)
    wav = os.path.join(build, "tests/support/speech_clip/two_sentences.wav")
    env = {k: v for k, v in os.environ.items() if k not in ("QT_QUICK_BACKEND", "QSG_RENDER_LOOP", "QSG_RHI_BACKEND",
                                                            "QT_MEDIA_BACKEND", "WAYLAND_DISPLAY", "PULSE_SERVER",
                                                            "LC_ALL", "LC_MESSAGES", "LANGUAGE", "LANG")}
    env.update({
        "DISPLAY": display, "QT_QPA_PLATFORM": "xcb", "HOME": home, "XDG_DATA_HOME": home + "/data",
        "XDG_CONFIG_HOME": home + "/config", "XDG_CACHE_HOME": home + "/cache", "XDG_STATE_HOME": home + "/state",
        "XDG_RUNTIME_DIR": home + "/run", "LINTRA_TEST_RUN": "1", "LINTRA_TEST_GATEWAY_URL": gateway_url,
        # As with a screen reader running: the application speaks on the accessibility bus.
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
    })
    if session is None:
        env.update({
            "LINTRA_SECRET_STORE": "memory", "LINTRA_TEST_GUIDES_SEEN": "1",
            "LINTRA_AUDIO_SIM": write_home(work, wav, design, theme, language),
            "LINTRA_SUPPORT_DIR": work + "/support", "LINTRA_DOCUMENTS_DIR": work + "/documents",
            "LINTRA_SPEECH_SIM": "1", "DBUS_SESSION_BUS_ADDRESS": bus_address, "LANG": "C.UTF-8",
        })
    else:
        # A home with nothing in it: the interface language is the session's.
        env.update(session.env)
        env["LANG"] = SESSION_LOCALES.get(language, "en_US.UTF-8")
        env["LANGUAGE"] = language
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
    # What each take should hold at least: in a desktop session the one the start holds; else each
    # sentence the simulated microphone says from its start, with the silence that ends its take.
    held, hold_fault = None, None
    if session is not None:
        held, hold_fault = held_take(session, env, app.pid, language, display)
        wanted = [held] if held is not None else []
    else:
        wanted = [(to - fro) + GAP_SECONDS for fro, to in said_spans_of(wav)]
    # At least `seconds`, and on a busy machine on until every take said reached the gateway.
    # Half way the audience window is closed and opened again, as a second start asks for it.
    begun = time.monotonic()
    reopened = False
    second_rc = None
    while app.poll() is None:
        elapsed = time.monotonic() - begun
        if not reopened and elapsed >= seconds / 2:
            second_rc = reopen_audience(bin_dir, env, display, work)
            reopened = second_rc is not None
        if elapsed >= seconds and ((reopened and len(final_takes(work)) >= len(wanted)) or elapsed >= seconds + 60):
            break
        time.sleep(0.2)
    early = app.poll()
    audience_back = bool(audience_windows(display))
    read_out = atspi_names(env, app.pid) if early is None else None
    if read_out is not None:
        with open(os.path.join(work, "atspi-names.json"), "w", encoding="utf-8") as f:
            json.dump(read_out, f, ensure_ascii=False, indent=1)
    closed_by_user = False
    if early is None:
        if session is not None:
            closed_by_user = close_by_window_manager(app, display, 30)
        if app.poll() is None:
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
    if session is not None and not closed_by_user:
        return f"did not quit when its windows were closed through the window manager ({how(rc)} after SIGTERM)", text
    if rc != 0:
        return f"quit with status {rc}", text
    if second_rc not in (None, 0):
        # The second start only hands its arguments over; it too ends with code 0.
        return f"the second start ended with {how(second_rc)}", text + open(os.path.join(work, "second-start.log"), errors="replace").read()
    if left:
        return "a process of this start was still running after the start quit", text
    if lost := lost_input(work):
        return f"the engine lost input while it ran ({len(lost)} reports): {lost[0]}", text
    if hold_fault:
        return hold_fault, text
    if short := short_take(work, wanted):
        return short, text
    if not reopened:
        return "the audience window never showed", text
    if not audience_back:
        return "the audience window did not come back when a second start asked for it", text
    if "failed" in read_out:
        return f"the application was not read over the accessibility bus: {read_out['failed']}", text
    if fault := interface_language_fault(read_out["names"], language):
        return f"the interface is not in {language!r}: {fault}", text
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
    ap.add_argument("--desktop", action="store_true",
                    help="start in a desktop session of its own with a fresh home, and quit by the windows' close")
    ap.add_argument("--keep", help="folder for the logs of the starts that crashed")
    ap.add_argument("--keep-all", help="folder for the logs of every start")
    ap.add_argument("--bin", help="the folder of Lintra and App's library (default: BUILD_DIR/bin)")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    server = os.path.join(build, "tests/support/fake_gateway_server/fake_gateway_server")
    if a.matrix:
        # A desktop start's home is fresh, so only the session's language varies.
        starts = [("", "", "en"), ("", "", "ar")] if a.desktop else list(matrix())
    else:
        starts = [(a.design, a.theme, a.language)] * a.runs
    failures = 0
    for n, (design, theme, language) in enumerate(starts, 1):
        work = tempfile.mkdtemp(prefix="lintra-start-")
        x = gw = bus = None
        try:
            x = XServer(work)
            gw = Gateway(server, work)
            if a.desktop:
                bus = DesktopSession(work, x.display, os.path.join(build, "tests/support/speech_clip/two_sentences.wav"))
            else:
                bus = SessionBus(work, x.display)
            fault, text = one_start(build, os.path.abspath(a.bin) if a.bin else os.path.join(build, "bin"), work, design,
                                    theme, language, a.seconds, x.display, gw.url,
                                    None if a.desktop else bus.address, bus if a.desktop else None)
        finally:
            for p in (bus, gw, x):
                if p:
                    p.stop()
        if not fault and not a.desktop and not heard_speech(work):
            fault = "the gateway heard no speech from the room (not signed in, or no take sent)"
        what = f"start {n}/{len(starts)} design={design} theme={theme} language={language}"
        if a.desktop:
            what = f"desktop start {n}/{len(starts)} fresh home, session language={language}"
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
