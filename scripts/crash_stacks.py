"""What a crashed child leaves to read: its core, where the system writes cores into the child's
working folder, and every thread's stack from it."""

import os
import resource
import shutil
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
