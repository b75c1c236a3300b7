"""Points in a running setup that the setup sweep waits for, to stop, kill or change the run there.

  setup_sweep_watch.py hold PREFIX PROGRAM ENDED
      Waits until a Windows program named PROGRAM (its file name, e.g. "Zentrix.exe") starts in
      the Wine prefix PREFIX, stops it (SIGSTOP: whoever waits for it waits on) and prints its
      process id; the caller lets it go on with SIGCONT. Fails when the file ENDED (the run's
      exit code) appears first, or after two minutes.
  setup_sweep_watch.py count PATTERN ENDED STAGE...
      Waits until the number of names that match PATTERN (a glob) has met each STAGE in turn:
      ">=N" (at least N), "<=N" (at most N) or "N-M" (from N to M). Fails when ENDED appears
      first, or after four minutes.
  setup_sweep_watch.py freeze PREFIX PROGRAM PATTERN ENDED STAGE...
      Waits as "count" does, then stops (SIGSTOP) every process that runs the Windows program
      PROGRAM in the Wine prefix PREFIX and prints their process ids, one a line: the run is
      caught at the point however fast it goes on from there. Fails when none runs.
  setup_sweep_watch.py kill PREFIX PATH
      Kills (SIGKILL) every process of the Wine prefix PREFIX that runs the Windows program at
      PATH (its full path, e.g. "C:\\Apps\\QIRO\\Uninstall.exe"; a program of the same name
      elsewhere is left alone) and prints their process ids, one a line. Fails when none runs.
"""
import glob
import os
import signal
import sys
import time

PAUSE = 0.001


def ended(path):
    return os.path.exists(path)


def prefix_of(pid):
    try:
        with open("/proc/%s/environ" % pid, "rb") as stream:
            for item in stream.read().split(b"\0"):
                if item.startswith(b"WINEPREFIX="):
                    return item[len(b"WINEPREFIX="):].decode(errors="replace").rstrip("/")
    except OSError:
        pass
    return None


def command_words(pid):
    """The first two words of the process's command line (Wine's loader, then the program, or
    the program alone); empty for a process that has gone."""
    try:
        with open("/proc/%s/cmdline" % pid, "rb") as stream:
            return [word.decode(errors="replace") for word in stream.read().split(b"\0")[:2]]
    except OSError:
        return []


def runs(pid, program):
    """Whether the Wine process runs the Windows program: its command line starts with it, or
    with Wine's loader and then it."""
    names = [word.replace("/", "\\").rsplit("\\", 1)[-1].lower() for word in command_words(pid)]
    return names[:1] == [program] or (names[:1] in (["wine"], ["wine64"]) and names[1:2] == [program])


def program_path(pid):
    """The Windows path of the program the Wine process runs, lower case; None for another."""
    words = command_words(pid)
    if words[:1] and words[0].rsplit("/", 1)[-1] in ("wine", "wine64"):
        words = words[1:]
    return words[0].replace("/", "\\").lower() if words and words[0] else None


def pids():
    return {pid for pid in os.listdir("/proc") if pid.isdigit()}


def hold(prefix, program, ended_file):
    prefix = os.path.abspath(prefix).rstrip("/")
    program = program.lower()
    # Only processes started from now on are looked at (a scan of them all would take longer
    # than a short program lives), each until it ends: one may be a fork that becomes the
    # program. A number that goes may come back for a new process.
    older = pids()
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        now = pids()
        older &= now
        for pid in now - older:
            if runs(pid, program) and prefix_of(pid) == prefix:
                os.kill(int(pid), signal.SIGSTOP)
                print(pid)
                return 0
        if ended(ended_file):
            print("the run ended before %s ran" % program, file=sys.stderr)
            return 1
        time.sleep(PAUSE)
    print("%s never ran" % program, file=sys.stderr)
    return 1


def met(stage, count):
    if stage.startswith(">="):
        return count >= int(stage[2:])
    if stage.startswith("<="):
        return count <= int(stage[2:])
    low, high = stage.split("-")
    return int(low) <= count <= int(high)


def count(pattern, ended_file, stages):
    deadline = time.monotonic() + 240
    done = 0
    while time.monotonic() < deadline:
        number = len(glob.glob(pattern))
        while done < len(stages) and met(stages[done], number):
            done += 1
        if done == len(stages):
            return 0
        if ended(ended_file):
            print("the run ended before %s met %s (%d now)" % (pattern, stages[done], number), file=sys.stderr)
            return 1
        time.sleep(PAUSE)
    print("%s never met %s" % (pattern, stages[done]), file=sys.stderr)
    return 1


def freeze(prefix, program, pattern, ended_file, stages):
    if count(pattern, ended_file, stages) != 0:
        return 1
    prefix = os.path.abspath(prefix).rstrip("/")
    stopped = []
    for pid in pids():
        if runs(pid, program.lower()) and prefix_of(pid) == prefix:
            os.kill(int(pid), signal.SIGSTOP)
            stopped.append(pid)
    if not stopped:
        print("no %s ran when %s met its stages" % (program, pattern), file=sys.stderr)
        return 1
    print("\n".join(stopped))
    return 0


def kill(prefix, path):
    prefix = os.path.abspath(prefix).rstrip("/")
    killed = []
    for pid in pids():
        if program_path(pid) == path.lower() and prefix_of(pid) == prefix:
            os.kill(int(pid), signal.SIGKILL)
            killed.append(pid)
    if not killed:
        print("no process ran %s" % path, file=sys.stderr)
        return 1
    print("\n".join(killed))
    return 0


def main(argv):
    if len(argv) == 5 and argv[1] == "hold":
        return hold(argv[2], argv[3], argv[4])
    if len(argv) >= 5 and argv[1] == "count":
        return count(argv[2], argv[3], argv[4:])
    if len(argv) >= 7 and argv[1] == "freeze":
        return freeze(argv[2], argv[3], argv[4], argv[5], argv[6:])
    if len(argv) == 4 and argv[1] == "kill":
        return kill(argv[2], argv[3])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
