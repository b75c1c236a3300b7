#!/usr/bin/env python3
"""The house's banned patterns: each recurring job has one helper, and code that does the job
by hand instead fails this check with the message naming that helper. The helper's own home
is excepted.

    python3 tools/checks/check_patterns.py            # the whole tree; exit 1 on a finding
    python3 tools/checks/check_patterns.py --counts   # the findings per pattern and file
    python3 tools/checks/check_patterns.py --root DIR # another tree (its own allow-lists)

Every finding is reported, each with its pattern's id, before the check fails.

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


def set_root(root):
    """Checks another tree, with the allow-lists of that tree."""
    global ROOT, ALLOWLIST, ENUM_LIST
    ROOT = os.path.abspath(root)
    ALLOWLIST = os.path.join(ROOT, "tools", "checks", "allowlist.txt")
    ENUM_LIST = os.path.join(ROOT, "tools", "checks", "unscoped_enums.txt")

# id, pattern, homes (paths where the pattern is the helper itself), message. A pattern is
# matched against each line together with the rest of its statement (up to STATEMENT_REACH
# lines), so a call split over lines is found on the line where it starts.
PATTERNS = [
    ("catch-all", re.compile(r"\bcatch\s*\(\s*\.\.\.\s*\)"),
     {"platform/runtime/Boundary.h", "platform/runtime/Boundary.cpp", "platform/runtime/Finally.h"},
     "catch (...) by hand: clean-up goes in obScopeExit (cannot raise), obWithFinally or obWithRollback "
     "(platform/runtime/Finally.h) or obWithUpdate (platform/runtime/UpdateBracket.h); a place no exception "
     "may leave uses a helper of platform/runtime/Boundary.h"),
    ("rethrow", re.compile(r"\bthrow\s*;"),
     {"platform/runtime/Boundary.h", "platform/runtime/Boundary.cpp", "platform/runtime/Finally.h"},
     "throw; by hand: clean-up that lets the exception go on is obWithFinally, an undo obWithRollback "
     "(platform/runtime/Finally.h); a place no exception may leave uses a helper of platform/runtime/Boundary.h"),
    ("raw-release", re.compile(r"(?<![\w.>])(?:::)?(CloseHandle|DeleteObject|ReleaseDC|DeleteDC)\s*\("),
     {"platform/runtime/Handles.h", "platform/runtime/Handles.cpp", "tests/platform/Handles.Tests.cpp"},
     "a handle closed by hand: hold it in an owner of platform/runtime/Handles.h (TKernelHandle, TGdiObject, "
     "TWindowDC, TMemoryDC, TSelectObject, ...)"),
    ("com-reference", re.compile(r"->\s*(?P<name>AddRef|Release)\s*\(\s*\)"),
     set(),
     "a reference counted by hand: hold it in Microsoft::WRL::ComPtr (<wrl/client.h>), which lets go of it "
     "on every way out"),
    ("std-mutex", re.compile(r"\bstd::(recursive_|timed_|recursive_timed_|shared_)?mutex\b"),
     set(),
     "std::mutex: the house's blocking lock is TLock (platform/runtime/Lock.h): auto locked = FLock.Lock();"),
    ("thread-detach", re.compile(r"(?:->|\.|\))\s*detach\s*\(\s*\)"),
     set(),
     "a thread let go with detach: start a thread that nobody joins with obStartThread "
     "(platform/runtime/Thread.h), and close or wait for its handle; a detached std::thread can leave the "
     "next thread waiting for good under the MinGW runtime"),
    # A pump: messages removed in a loop (a loop header on the line or just above it).
    ("message-pump", re.compile(r"\bPeekMessage[AW]?\s*\([^;]*\bPM_REMOVE\b"),
     {"platform/runtime/MessageLoop.cpp"},
     "a message pump of its own: run the shared loop (RunMessageLoop in platform/runtime/MessageLoop.h) with "
     "this call's Filter, Done and Idle"),
    ("get-message-loop", re.compile(r"(?<![\w.>:])(?P<name>GetMessage[AW]?)\s*\("),
     {"platform/runtime/MessageLoop.cpp"},
     "a GetMessage loop of its own: run the shared loop (RunMessageLoop in platform/runtime/MessageLoop.h) "
     "with this call's Filter, Done and Idle"),
    ("get-proc-address", re.compile(r"\bGetProcAddress\s*\("),
     {"platform/runtime/ApiLookup.h", "platform/runtime/ApiLookup.cpp"},
     "GetProcAddress by hand: look the function up with obGetApi (platform/runtime/ApiLookup.h), typed from "
     "the SDK's declaration"),
    ("os-version", re.compile(
        r"(?<![\w.>])(?:::)?(?P<name>GetVersion(?:Ex)?[AW]?|RtlGetVersion|(?:Rtl)?VerifyVersionInfo[AW]?|"
        r"VerSetConditionMask|IsWindows\w*OrGreater|IsWindowsServer)\s*\("
        r"|\"(?:GetVersion(?:Ex)?[AW]?|RtlGetVersion|(?:Rtl)?VerifyVersionInfo[AW]?)\""),
     {"platform/runtime/OSVersion.h", "platform/runtime/OSVersion.cpp"},
     "the OS version read by hand: ask obOSVersion() (platform/runtime/OSVersion.h), read once; a test makes "
     "the program see another version with TOSVersionOverride"),
    ("window-procedure", re.compile(
        r"\bSetWindowLong(?:Ptr)?[AW]?\s*\([^;]*\bGWLP?_WNDPROC\b|(?P<name>SetWindowProc)\s*\("),
     {"platform/windows/WindowMethodHook.cpp"},
     "a window procedure replaced by hand: hook a control's window method with TWindowMethodHook "
     "(platform/windows/WindowMethodHook.h), a foreign window's procedure with TWindowHook "
     "(platform/windows/Controls.h); each hook is an object and leaves the others in place"),
    ("update-bracket", re.compile(r"(?P<name>BeginUpdate)\s*\(\s*\)\s*;"),
     {"platform/runtime/UpdateBracket.h"},
     "a bare BeginUpdate: run the body with obWithUpdate, or obWithCancelledUpdate where its changes are "
     "dropped (platform/runtime/UpdateBracket.h), so that the update ends when the body raises"),
    # A change of a file, folder or registry key made by hand in the installer: a file opened for
    # writing, a move, copy or delete, a folder made or removed, attributes set, a key or value
    # written or deleted (by the system's call or the library's wrapper), a shell link saved.
    ("setup-write", re.compile(
        r"(?<![\w.>:])(?:::)?(?P<name>CreateFile[AW]?(?=\s*\([^;]*\b(?:GENERIC_WRITE|GENERIC_ALL|CREATE_ALWAYS|"
        r"CREATE_NEW|OPEN_ALWAYS|TRUNCATE_EXISTING|FILE_WRITE_DATA|FILE_APPEND_DATA|DELETE)\b)|"
        r"MoveFile(?:Ex|WithProgress)?[AW]?|DeleteFile[AW]?|RemoveDirectory[AW]?|CreateDirectory(?:Ex)?[AW]?|"
        r"CopyFile(?:Ex|2)?[AW]?|SetFileAttributes[AW]?|RegSetValue(?:Ex)?[AW]?|RegSetKeyValue[AW]?|"
        r"RegDeleteValue[AW]?|RegDeleteKey(?:Ex|Value)?[AW]?|RegDeleteTree[AW]?|RegCreateKey(?:Ex)?[AW]?|"
        r"obMoveFile|obDeleteFile|obRemoveDir|obForceDirectories|obForceFileDirectories|obCopyFile|"
        r"obCopyDirectory|obDeleteDirectory|obFileSetAttr|obRegWrite\w*|obRegDelete\w*|obRegCreateKey|"
        r"obRegOpenWrite|obShellCreateLink|obFileCreate|ReplaceFile[AW]?|CreateHardLink[AW]?|"
        r"CreateSymbolicLink[AW]?|SHFileOperation[AW]?|SHCreateDirectory(?:Ex)?[AW]?|SetFileInformationByHandle|"
        r"RegCopyTree[AW]?|RegSaveKey(?:Ex)?[AW]?|RegRestoreKey[AW]?|SHDeleteKey[AW]?|SHDeleteValue[AW]?|"
        r"SHSetValue[AW]?|SHCopyKey[AW]?|WritePrivateProfile(?:String|Section|Struct)[AW]?|"
        r"WriteProfile(?:String|Section)[AW]?)\s*\(|(?:->|\.)(?P<saved>SaveToFile|UpdateFile)\s*\(|\b(?:fmCreate|fmOpenWrite|fmOpenReadWrite)\b|"
        # the zip writer opened on a file name instead of on a stream the gate made
        r"(?:->|\.)(?P<zip>Open)\s*\(\s*(?!SetupGate\(\)->Create\b|\w*->Create\b)\w*(?:Name|Path|File)\s*\)"),
     # the gate's files that change the machine (its walk only reads), and the journal
     {"setup/gate/Setup.Gate.cpp", "setup/gate/Setup.Gate.Internal.cpp",
      "setup/gate/Setup.Gate.Registry.cpp", "setup/gate/Setup.Gate.Replay.cpp",
      "setup/gate/Setup.Gate.Held.cpp", "setup/gate/Setup.Gate.Journal.cpp"},
     "a file, folder or registry key changed by hand in the installer: go through the gate "
     "(setup/gate/Setup.Gate.h: Create, Write, Copy, Move, Delete, ForceFolders, RemoveFolder, RemoveTree, "
     "SetAttributes, CreateShellLink, WriteKey, DeleteKey), which refuses links, folders where a file must go and "
     "places outside the run's roots, and journals the change"),
]

# Patterns that hold only below a folder: the gate is the installer's rule, not the library's.
SCOPES = {"setup-write": "setup/"}

PATTERNS_BY_ID = {pid: pattern for pid, pattern, _, _ in PATTERNS}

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
    """The lines of a file without comments, string and character literals emptied except a
    literal that is one bare name (a function looked up by its name)."""
    for number, text in comment_free_lines(path):
        yield number, LITERAL.sub(lambda m: m.group(0) if BARE_NAME.fullmatch(m.group(0)) else m.group(0)[0] * 2,
                                  text)


LITERAL = re.compile(r"\"(?:\\.|[^\"\\])*\"|(?<!\d)'(?:\\.|[^'\\])*'")  # not a digit separator
BARE_NAME = re.compile(r"\"\w+\"")


def comment_free_lines(path):
    """The lines of a file without comments."""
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
LOOP_REACH = 4  # lines above a message call searched for its loop
STATEMENT_REACH = 4  # lines after a line searched for the end of its statement
LOOPED = {"message-pump", "get-message-loop"}
# Words that may stand right before a call; any other word there is a type: a declaration.
KEYWORDS = {"return", "co_return", "throw", "else", "do", "case", "co_await", "co_yield", "not", "and", "or"}
QUALIFIERS = re.compile(r"(?:\b\w+\s*(?:<[^<>]*>)?\s*::\s*)+$")
# A function whose own job is beginning an update (it hands the call on): its body is no bracket.
BEGIN_UPDATE_HEADER = re.compile(r"BeginUpdate\s*\(\s*\)\s*(?:const\s*)?(?:noexcept\s*)?(?:override\s*)?"
                                 r"(?:final\s*)?$")


def is_declaration(before):
    """Whether the text before a name makes it a declaration or definition (a type stands there)
    rather than a call."""
    text = before.rstrip()
    if text.endswith(("->", ".")):
        return False
    text = QUALIFIERS.sub("", text).rstrip()
    if text.endswith("::"):
        text = text[:-2].rstrip()
    word = re.search(r"\w+$", text)
    if word:
        return word.group(0) not in KEYWORDS
    return text.endswith(("*", "&")) and re.search(r"\w\s*[*&]+$", text) is not None


def follow_blocks(stack, header, text):
    """Moves over text: an open brace opens a block headed by the code before it (back to the
    previous statement's end), a closing brace ends the innermost block. Returns the headers of
    the blocks then open (outermost first) and the code since the last statement's end."""
    for char in text:
        if char == "{":
            stack.append(header.strip())
            header = ""
        elif char == "}":
            if stack:
                stack.pop()
            header = ""
        elif char == ";":
            header = ""
        else:
            header += char
    return stack, header


def enclosing_headers(lines):
    """For each line, the headers of the blocks open where it starts."""
    stack, header, result = [], "", []
    for _, text in lines:
        result.append(list(stack))
        stack, header = follow_blocks(stack, header, text)
        header += " "
    return result


def headers_at(headers, text, column):
    """The headers of the blocks open at a column of a line, given those open at its start."""
    return follow_blocks(list(headers), "", text[:column])[0]


def declared_names(lines):
    """The names of the version calls that a file declares or defines itself (a member named
    GetVersion is the file's own, not the system's)."""
    names = set()
    version = PATTERNS_BY_ID["os-version"]
    for _, text in lines:
        for match in version.finditer(text):
            if match.group("name") and is_declaration(text[:match.start("name")]):
                names.add(match.group("name"))
    return names


def is_site(pid, match, lines, index, headers, own_names):
    """Whether a match is a site of its pattern, not a declaration, a call handed on, a call of
    the file's own function of that name or a call outside a loop."""
    text = lines[index][1]
    if "name" in match.groupdict() and match.group("name") is not None:
        if is_declaration(text[:match.start("name")]):
            return False
        if pid == "os-version" and match.group("name") in own_names:
            return False
    if pid in LOOPED:
        return any(LOOP.search(line) for _, line in lines[max(0, index - LOOP_REACH):index + 1])
    if pid == "update-bracket":
        return not any(BEGIN_UPDATE_HEADER.search(h) for h in headers_at(headers[index], text, match.start()))
    return True


def statement(lines, index):
    """A line and the lines after it up to the end of its statement."""
    text = lines[index][1].rstrip("\n")
    for _, more in lines[index + 1:index + 1 + STATEMENT_REACH]:
        if ";" in text or "{" in text:
            break
        text += " " + more.strip()
    return text


def scan():
    """Findings: {(pattern id, path): [(line, text)]} and the unscoped enums {(path, name): [line]}."""
    findings = defaultdict(list)
    enums = defaultdict(list)
    for path in source_files():
        lines = list(code_lines(path))
        headers = None
        own_names = declared_names(lines)
        for index, (number, text) in enumerate(lines):
            whole = statement(lines, index)
            for pid, pattern, homes, _ in PATTERNS:
                if path in homes or not path.startswith(SCOPES.get(pid, "")):
                    continue
                for match in pattern.finditer(whole):
                    if match.start() >= len(text.rstrip("\n")):
                        break  # starts on a later line: found there
                    if headers is None:
                        headers = enclosing_headers(lines)
                    if is_site(pid, match, lines, index, headers, own_names):
                        findings[(pid, path)].append((number, text.strip()))
                        break  # one finding per line and pattern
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
    parser.add_argument("--root", help="check this tree instead of the repository's")
    args = parser.parse_args()
    if args.root:
        set_root(args.root)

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
            print(f"{path}:{number}: [{pid}] {messages[pid]}\n    {text}")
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
