"""Runs a command and reports its wall time and the peak working set of the Wine processes
it starts, also of those that outlive it (an uninstaller that hands over to a copy of
itself): every process of the prefix named by WINEPREFIX (when set) whose command line
contains PATTERN (ignoring case) is sampled for its VmHWM every few milliseconds until none
is left.

  wine_peak.py [--where] PATTERN COMMAND [ARGS...]

Prints one line: "<seconds> <peak KiB>" (the largest VmHWM of one process). Exits with the
command's exit code. With --where it then tells where the peak is held: the mappings of the
process with the largest resident set seen (the moment closest to its peak that sampling
caught), each file's resident KiB summed over its mappings, anonymous memory per mapping
with its address range (a large block of data, the heap, one per thread), largest first.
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


def status_kib(pid, field):
    try:
        with open("/proc/%s/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def hwm_kib(pid):
    return status_kib(pid, "VmHWM")


def resident_mappings(pid):
    """The process's resident KiB per file, and per anonymous mapping by its address range."""
    held = {}
    name = None
    try:
        with open("/proc/%s/smaps" % pid) as f:
            for line in f:
                fields = line.split()
                if fields and "-" in fields[0] and not fields[0].endswith(":"):
                    name = fields[5] if len(fields) > 5 else "anonymous " + fields[0]
                elif fields and fields[0] == "Rss:":
                    held[name] = held.get(name, 0) + int(fields[1])
    except OSError:
        return None
    return held


def print_where(held, rss):
    print("resident at the largest sample: %d KiB" % rss)
    for name, kib in sorted(held.items(), key=lambda item: -item[1]):
        if kib >= 256:
            print("%8d %s" % (kib, name))
    rest = sum(kib for kib in held.values() if kib < 256)
    print("%8d (the rest, mappings of less than 256 KiB each)" % rest)


def main(argv):
    where = len(argv) > 1 and argv[1] == "--where"
    if where:
        argv = argv[:1] + argv[2:]
    if len(argv) < 3:
        sys.exit(__doc__)
    pattern = argv[1].lower()
    start = time.monotonic()
    child = subprocess.Popen(argv[2:], stdin=subprocess.DEVNULL)
    peak = 0
    largest = (0, None)
    ended = None
    while True:
        pids = list(matching_pids(pattern))
        for pid in pids:
            peak = max(peak, hwm_kib(pid))
            if where:
                rss = status_kib(pid, "VmRSS")
                if rss > largest[0]:
                    held = resident_mappings(pid)
                    if held is not None:
                        largest = (rss, held)
        if ended is None and child.poll() is not None:
            ended = time.monotonic()
        if ended is not None and (not pids or time.monotonic() - ended > LINGER):
            break
        time.sleep(POLL)
    print("%.3f %d" % (time.monotonic() - start, peak))
    if where and largest[1] is not None:
        print_where(largest[1], largest[0])
    return child.returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv))
