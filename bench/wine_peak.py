"""Runs a command and reports its wall time and the peak working set of the Wine processes
it starts, also of those that outlive it (an uninstaller that hands over to a copy of
itself): every process of the prefix named by WINEPREFIX (when set) whose command line
contains PATTERN (ignoring case) is sampled for its VmHWM every few milliseconds until none
is left.

  wine_peak.py PATTERN COMMAND [ARGS...]

Prints one line: "<seconds> <peak KiB>" (the largest VmHWM of one process). Exits with the
command's exit code.
"""
import os
import subprocess
import sys
import time

POLL = 0.005
LINGER = 600  # seconds a matching process may outlive the command


def same_prefix(pid, prefix):
    """Whether the process runs in our Wine prefix: other programs of the same name on this
    machine (another prefix's test run, say) are neither waited for nor measured."""
    try:
        with open("/proc/%s/environ" % pid, "rb") as f:
            return b"WINEPREFIX=" + prefix in f.read().split(b"\0")
    except OSError:
        return False


def matching_pids(pattern):
    me = str(os.getpid())
    prefix = os.environ.get("WINEPREFIX", "").encode()
    for name in os.listdir("/proc"):
        if not name.isdigit() or name == me:
            continue
        try:
            with open("/proc/%s/cmdline" % name, "rb") as f:
                cmdline = f.read().replace(b"\0", b" ").decode("utf-8", "replace").lower()
        except OSError:
            continue
        if pattern in cmdline and (not prefix or same_prefix(name, prefix)):
            yield name


def hwm_kib(pid):
    try:
        with open("/proc/%s/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    pattern = argv[1].lower()
    start = time.monotonic()
    child = subprocess.Popen(argv[2:], stdin=subprocess.DEVNULL)
    peak = 0
    ended = None
    while True:
        pids = list(matching_pids(pattern))
        for pid in pids:
            peak = max(peak, hwm_kib(pid))
        if ended is None and child.poll() is not None:
            ended = time.monotonic()
        if ended is not None and (not pids or time.monotonic() - ended > LINGER):
            break
        time.sleep(POLL)
    print("%.3f %d" % (time.monotonic() - start, peak))
    return child.returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv))
