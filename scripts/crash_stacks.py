"""What a crashed child leaves to read: its core, where the system writes cores into the child's
working folder, and every thread's stack from it."""

import os
import resource
import shutil
import signal
import subprocess


def allow_core():
    """A Popen's preexec_fn: a crash of the child leaves its core in the child's working folder."""
    resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY,) * 2)


def crash_stacks(work, exe):
    """Every thread's stack from a core left in `work`, the thread that crashed first (a report cut
    short still names where it died), or an empty text."""
    cores = [name for name in os.listdir(work) if name.startswith("core")]
    if not cores or not shutil.which("gdb"):
        return ""
    out = subprocess.run(["gdb", "-q", "-batch", "-ex", "echo Thread that crashed:\\n", "-ex", "bt 40",
                          "-ex", "thread apply all bt 25", exe, os.path.join(work, cores[0])],
                         capture_output=True, text=True, errors="replace", timeout=300).stdout
    return _frames(out)


def live_stacks(pid, exe):
    """Every thread's stack of a process that is still running (one that does not end when asked),
    read by attaching to it, or an empty text."""
    if not shutil.which("gdb"):
        return ""
    try:
        out = subprocess.run(["gdb", "-q", "-batch", "-p", str(pid), "-ex", "thread apply all bt 30", exe],
                             capture_output=True, text=True, errors="replace", timeout=300).stdout
    except subprocess.TimeoutExpired:
        return ""
    return _frames(out)


def _frames(gdb_output):
    return "\n".join(line for line in gdb_output.splitlines() if line.startswith(("#", "Thread")))


def end_fault(proc, work, exe, expect=0):
    """How a finished child ended, as a fault naming its signal or code and, for a crash, every
    thread's stack from its core; None when it ended normally with `expect`."""
    rc = proc.returncode
    if rc == expect:
        return None
    if rc < 0:
        try:
            what = f"signal {-rc} ({signal.Signals(-rc).name})"
        except ValueError:
            what = f"signal {-rc}"
    else:
        what = f"exit code {rc}"
    stacks = crash_stacks(work, exe)
    return f"{os.path.basename(exe)} ended by {what}, not with code {expect}" + (f"\n{stacks}" if stacks else "")


def finish(proc, work, exe, timeout, expect=0):
    """Waits up to `timeout` seconds for the child to end and checks how it ended: the fault (it
    did not end, with its live stacks; or it ended otherwise than with `expect`), or None."""
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        stacks = live_stacks(proc.pid, exe)
        proc.kill()
        proc.wait()
        return f"{os.path.basename(exe)} did not end within {timeout} s" + (f"\n{stacks}" if stacks else "")
    return end_fault(proc, work, exe, expect)


def quit_app(proc, work, exe, timeout=15, expect=0):
    """The user's quit (SIGTERM) of a child still running, then finish(); a child that had already
    ended is checked as it ended."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
    return finish(proc, work, exe, timeout, expect)
