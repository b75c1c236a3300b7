#!/usr/bin/env python3
"""The house's banned patterns: each recurring job has one helper, and code that does the job
by hand instead fails this check with the message naming that helper. The helper's own home
is excepted.

    python3 tools/checks/check_patterns.py            # the whole tree; exit 1 on a finding
    python3 tools/checks/check_patterns.py --counts   # the findings per pattern and file

Sites not yet moved to their helper are listed, by file and count, in allowlist.txt beside
this script; the list only ever shrinks. Unscoped enums that exist are listed by name in
unscoped_enums.txt; a new enum is `enum class`.
"""
import argparse
import os
import re
import sys
from collections import Counter, defaultdict

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
FOLDERS = ["platform", "ORB", "setup", "tools", "tests", "bench", "demo"]
SUFFIXES = (".h", ".hpp", ".cpp", ".c")
ALLOWLIST = os.path.join(HERE, "allowlist.txt")
ENUM_LIST = os.path.join(HERE, "unscoped_enums.txt")

# id, pattern, homes (paths where the pattern is the helper itself), message
PATTERNS = [
    ("catch-all", re.compile(r"\bcatch\s*\(\s*\.\.\.\s*\)"),
     {"platform/runtime/Boundary.h", "platform/runtime/Boundary.cpp", "platform/runtime/Finally.h"},
     "catch (...) by hand: clean-up goes in obScopeExit (cannot raise), obWithFinally or obWithRollback "
     "(platform/runtime/Finally.h) or obWithUpdate (platform/runtime/UpdateBracket.h); a place no exception "
     "may leave uses a helper of platform/runtime/Boundary.h"),
    ("raw-release", re.compile(r"(?<![\w.>])(?:::)?(CloseHandle|DeleteObject|ReleaseDC|DeleteDC)\s*\("),
     {"platform/runtime/Handles.h", "platform/runtime/Handles.cpp", "tests/platform/Handles.Tests.cpp"},
     "a handle closed by hand: hold it in an owner of platform/runtime/Handles.h (TKernelHandle, TGdiObject, "
     "TWindowDC, TMemoryDC, TSelectObject, ...)"),
    ("std-mutex", re.compile(r"\bstd::(recursive_|timed_|recursive_timed_|shared_)?mutex\b"),
     set(),
     "std::mutex: the house's blocking lock is TLock (platform/runtime/Lock.h): auto locked = FLock.Lock();"),
    # A pump: messages removed in a loop (a loop header on the line or just above it).
    ("message-pump", re.compile(r"\bPeekMessage[AW]?\s*\([^;]*\bPM_REMOVE\b"),
     {"platform/runtime/MessageLoop.cpp"},
     "a message pump of its own: run the shared loop (RunMessageLoop in platform/runtime/MessageLoop.h) with "
     "this call's Filter, Done and Idle"),
    ("get-proc-address", re.compile(r"\bGetProcAddress\s*\("),
     {"platform/runtime/ApiLookup.h", "platform/runtime/ApiLookup.cpp"},
     "GetProcAddress by hand: look the function up with obGetApi (platform/runtime/ApiLookup.h), typed from "
     "the SDK's declaration"),
]

ENUM = re.compile(r"\benum\s+(?!class\b|struct\b)(\w+)?\s*(?::\s*[\w:\s]+?)?\s*\{")
ENUM_MESSAGE = "a new unscoped enum: write `enum class` (only the enums in unscoped_enums.txt stay unscoped)"


def source_files():
    for folder in FOLDERS:
        top = os.path.join(ROOT, folder)
        for base, dirs, files in os.walk(top):
            dirs[:] = sorted(d for d in dirs if not d.startswith("build"))
            for name in sorted(files):
                if name.endswith(SUFFIXES):
                    yield os.path.relpath(os.path.join(base, name), ROOT).replace(os.sep, "/")


def code_lines(path):
    """The lines of a file without comments (string contents are kept: none of the patterns
    appears in a literal)."""
    in_block = False
    with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            text = ""
            rest = line
            while rest:
                if in_block:
                    end = rest.find("*/")
                    if end < 0:
                        rest = ""
                    else:
                        rest, in_block = rest[end + 2:], False
                    continue
                start_block, start_line = rest.find("/*"), rest.find("//")
                if start_line >= 0 and (start_block < 0 or start_line < start_block):
                    text += rest[:start_line]
                    break
                if start_block >= 0:
                    text += rest[:start_block]
                    rest, in_block = rest[start_block + 2:], True
                    continue
                text += rest
                break
            yield number, text


LOOP = re.compile(r"\b(?:while|for)\s*\(|\bdo\s*\{")
LOOP_REACH = 4  # lines above a removing PeekMessage searched for its loop


def is_site(pid, lines, index):
    """Whether a match is a site: a removing PeekMessage only inside a loop."""
    if pid != "message-pump":
        return True
    return any(LOOP.search(text) for _, text in lines[max(0, index - LOOP_REACH):index + 1])


def scan():
    """Findings: {(pattern id, path): [(line, text)]} and the unscoped enums {(path, name): [line]}."""
    findings = defaultdict(list)
    enums = defaultdict(list)
    for path in source_files():
        lines = list(code_lines(path))
        for index, (number, text) in enumerate(lines):
            for pid, pattern, homes, _ in PATTERNS:
                if path not in homes and pattern.search(text) and is_site(pid, lines, index):
                    findings[(pid, path)].append((number, text.strip()))
            for match in ENUM.finditer(text):
                enums[(path, match.group(1) or "<anonymous>")].append(number)
    return findings, enums


def read_allowlist():
    allowed = {}
    if os.path.exists(ALLOWLIST):
        with open(ALLOWLIST, encoding="utf-8") as f:
            for line in f:
                line = line.split("#", 1)[0].strip()
                if line:
                    pid, path, count = line.split()
                    allowed[(pid, path)] = int(count)
    return allowed


def read_enum_list():
    known = Counter()
    if os.path.exists(ENUM_LIST):
        with open(ENUM_LIST, encoding="utf-8") as f:
            for line in f:
                line = line.split("#", 1)[0].strip()
                if line:
                    path, name = line.split()
                    known[(path, name)] += 1
    return known


def write_lists(findings, enums):
    with open(ALLOWLIST, "w", encoding="utf-8") as f:
        f.write("# Sites not yet moved to their helper: pattern, file, how many. Only ever shrinks.\n")
        for (pid, path), lines in sorted(findings.items()):
            f.write(f"{pid} {path} {len(lines)}\n")
    with open(ENUM_LIST, "w", encoding="utf-8") as f:
        f.write("# The unscoped enums that exist: file and name (<anonymous> for a nameless one), one line each.\n")
        for (path, name), lines in sorted(enums.items()):
            for _ in lines:
                f.write(f"{path} {name}\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--counts", action="store_true", help="print the findings per pattern and file")
    parser.add_argument("--write-lists", action="store_true",
                        help="write today's findings as the allow-lists (for the commit that makes them)")
    args = parser.parse_args()

    findings, enums = scan()
    if args.write_lists:
        write_lists(findings, enums)
        return 0
    if args.counts:
        totals = Counter()
        for (pid, path), lines in sorted(findings.items()):
            totals[pid] += len(lines)
            print(f"{pid:18} {len(lines):4}  {path}")
        for pid, *_ in PATTERNS:
            print(f"total {pid:18} {totals[pid]}")
        print(f"total unscoped-enum      {sum(len(v) for v in enums.values())}")
        return 0

    allowed = read_allowlist()
    messages = {pid: message for pid, _, _, message in PATTERNS}
    failures = 0
    for (pid, path), lines in sorted(findings.items()):
        if len(lines) <= allowed.get((pid, path), 0):
            continue
        for number, text in lines:
            print(f"{path}:{number}: {messages[pid]}\n    {text}")
            failures += 1
    known = read_enum_list()
    for (path, name), lines in sorted(enums.items()):
        if len(lines) <= known[(path, name)]:
            continue
        for number in lines:
            print(f"{path}:{number}: {ENUM_MESSAGE}")
            failures += 1
    stale = [key for key, count in allowed.items() if len(findings.get(key, [])) < count]
    for pid, path in sorted(stale):
        print(f"note: {path} has fewer '{pid}' sites than allowlist.txt allows: lower its count", file=sys.stderr)
    if failures:
        print(f"check_patterns: {failures} banned site(s) beyond the allow-lists", file=sys.stderr)
        return 1
    print("check_patterns: no banned patterns")
    return 0


if __name__ == "__main__":
    sys.exit(main())
