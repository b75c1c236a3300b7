#!/usr/bin/env python3
"""The registry file reader (tests/e2e/wine_registry.py) answers as reg does under either loader,
in either view, over registry files laid out as Wine writes them when a 32-bit program (the i686
build, or reg run by the 32-bit loader) or a 64-bit one (the x86_64 build) wrote the product's
keys. A machine of either kind runs every row, so a change to the reader is checked against the
loader that machine cannot run. wine_registry_files checks the same reader against reg itself.

    wine_registry_layouts.py WORK_FOLDER
"""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
READER = os.path.join(HERE, "..", "..", "e2e", "wine_registry.py")

HEADER = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n"
# What a 64-bit prefix holds before any program of ours ran: the 32-bit programs' classes are a
# link to the shared node, whose redirected sub-keys (CLSID) stand there; Wine's own drive
# settings lie in the 64-bit view.
WINE_OWN = r'''
[Software\\Classes\\.txt] 1797458000
@="txtfile"

[Software\\Classes\\Wow6432Node\\CLSID\\{00000000-0000-0000-0000-000000000001}] 1797458000
@="a 32-bit class"

[Software\\Classes\\CLSID\\{00000000-0000-0000-0000-000000000001}] 1797458000
@="a 64-bit class"

[Software\\Wine\\Drives] 1797458000
"r:"="cdrom"

[Software\\Wow6432Node\\Classes] 1797458000
#link
"SymbolicLinkValue"=hex(6):5c,00,52,00,65,00,67,00,69,00,73,00,74,00,72,00,79,00,5c,00,4d,00,61,00,63,00,68,00,69,00,6e,00,65,00,5c,00,53,00,6f,00,66,00,74,00,77,00,61,00,72,00,65,00,5c,00,43,00,6c,00,61,00,73,00,73,00,65,00,73,00,5c,00,57,00,6f,00,77,00,36,00,34,00,33,00,32,00,4e,00,6f,00,64,00,65,00

[Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion] 1797458000
"ProgramFilesDir"="C:\\Program Files (x86)"
'''
# The product's keys as a 32-bit program leaves them: its file type in the classes themselves
# (the shared node falls back to them), its own keys below Wow6432Node; the file type's "shell"
# and "open" stand only as parents of "command".
WRITTEN_32 = r'''
[Software\\Classes\\QIRO.AudioFile] 1797458111
@="QIRO audio file"

[Software\\Classes\\QIRO.AudioFile\\shell\\open\\command] 1797458111
@="\"C:\\Program Files (x86)\\QIRO\\QIRO.exe\" \"%1\""

[Software\\Wow6432Node\\QIRO\\Capabilities] 1797458111
"ApplicationName"="QIRO"
'''
# The same keys as a 64-bit program that asked for the 32-bit view leaves them: its library
# redirects it once, at "Software", so the file type lies in the shared node.
WRITTEN_64 = WRITTEN_32.replace(r"[Software\\Classes\\QIRO", r"[Software\\Classes\\Wow6432Node\\QIRO")

OPEN = "HKLM\\Software\\Classes\\QIRO.AudioFile\\shell\\open"
TREE_32 = "\n".join([
    "",
    "HKEY_LOCAL_MACHINE\\Software\\Classes\\QIRO.AudioFile",
    "    (Default)    REG_SZ    QIRO audio file",
    "",
    "HKEY_LOCAL_MACHINE\\Software\\Classes\\QIRO.AudioFile\\shell",
    "",
    "HKEY_LOCAL_MACHINE\\Software\\Classes\\QIRO.AudioFile\\shell\\open",
    "",
    "HKEY_LOCAL_MACHINE\\Software\\Classes\\QIRO.AudioFile\\shell\\open\\command",
    "    (Default)    REG_SZ    \"C:\\Program Files (x86)\\QIRO\\QIRO.exe\" \"%1\"",
    "", ""])
EITHER = ("i686", "x86_64")

# (layout, loaders, the query's arguments, exit status, the output expected or None for any).
CASES = [
    # A key that stands only as a parent is there, in the view that holds its children.
    ("32", EITHER, [OPEN, "/reg:64"], 0, "\n" + "HKEY_LOCAL_MACHINE\\Software\\Classes\\QIRO.AudioFile\\shell\\open\\command\n"),
    # What a 32-bit program wrote in the classes: a 32-bit reg finds it through the shared node, a
    # 64-bit reg asking for the 32-bit view looks only in the node.
    ("32", ("i686",), [OPEN, "/reg:32"], 0, None),
    ("32", ("x86_64",), [OPEN, "/reg:32"], 1, ""),
    ("32", ("i686",), ["HKLM\\Software\\Classes\\QIRO.AudioFile", "/s", "/reg:32"], 0, TREE_32),
    # What a 64-bit program wrote in the 32-bit view lies in the node: both find it there, and
    # the 64-bit view does not hold it.
    ("64", EITHER, [OPEN, "/reg:32"], 0, None),
    ("64", EITHER, [OPEN, "/reg:64"], 1, ""),
    ("64", EITHER, ["HKLM\\Software\\Classes\\QIRO.AudioFile", "/s", "/reg:32"], 0,
     TREE_32),
    # The product's own keys: below Wow6432Node in the 32-bit view, named so in the 64-bit one.
    ("32", EITHER, ["HKLM\\Software\\QIRO\\Capabilities", "/v", "ApplicationName", "/reg:32"], 0,
     "\nHKEY_LOCAL_MACHINE\\Software\\QIRO\\Capabilities\n    ApplicationName    REG_SZ    QIRO\n"),
    ("32", EITHER, ["HKLM\\Software\\QIRO\\Capabilities", "/reg:64"], 1, ""),
    ("32", EITHER, ["HKLM\\Software\\Wow6432Node\\QIRO\\Capabilities", "/v", "ApplicationName", "/reg:64"], 0, None),
    # A class Wine redirects (CLSID) is the node's in the 32-bit view, whoever asks.
    ("32", EITHER, ["HKLM\\Software\\Classes\\CLSID\\{00000000-0000-0000-0000-000000000001}", "/reg:32"], 0,
     "\nHKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{00000000-0000-0000-0000-000000000001}\n"
     "    (Default)    REG_SZ    a 32-bit class\n\n"),
    ("32", EITHER, ["HKLM\\Software\\Classes\\CLSID\\{00000000-0000-0000-0000-000000000001}", "/reg:64"], 0,
     "\nHKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{00000000-0000-0000-0000-000000000001}\n"
     "    (Default)    REG_SZ    a 64-bit class\n\n"),
    # A class only Wine's own 64-bit setup wrote: a 32-bit program sees it through the node.
    ("32", ("i686",), ["HKLM\\Software\\Classes\\.txt", "/reg:32"], 0, None),
    ("32", ("x86_64",), ["HKLM\\Software\\Classes\\.txt", "/reg:32"], 1, ""),
    # Wine's own settings are read in the 64-bit view; a 32-bit view of them is another key.
    ("32", EITHER, ["HKLM\\Software\\Wine\\Drives", "/v", "r:", "/reg:64"], 0,
     "\nHKEY_LOCAL_MACHINE\\Software\\Wine\\Drives\n    r:    REG_SZ    cdrom\n"),
    ("32", EITHER, ["HKLM\\Software\\Wine\\Drives", "/reg:32"], 1, ""),
    ("32", EITHER, ["HKLM\\Software\\Microsoft\\Windows\\CurrentVersion", "/v", "ProgramFilesDir", "/reg:32"], 0,
     "\nHKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\n"
     "    ProgramFilesDir    REG_SZ    C:\\Program Files (x86)\n"),
    # A query that names no view, or a loader the reader does not know, is refused (2), never
    # answered as "not there".
    ("32", EITHER, [OPEN], 2, None),
    ("32", ("",), [OPEN, "/reg:32"], 2, None),
]


def main(argv):
    work = argv[1]
    shutil.rmtree(work, ignore_errors=True)
    failed = 0
    for layout, body in (("32", WRITTEN_32), ("64", WRITTEN_64)):
        os.makedirs(os.path.join(work, layout))
        with open(os.path.join(work, layout, "system.reg"), "w", encoding="utf-8") as stream:
            stream.write(HEADER + WINE_OWN + body)
    for layout, loaders, args, status, expected in CASES:
        for loader in loaders:
            env = dict(os.environ, QIRO_ARCH=loader)
            run = subprocess.run([sys.executable, READER, "query", os.path.join(work, layout)] + args,
                                 capture_output=True, text=True, env=env)
            what = "%s, written by a %s-bit program, reg of the %s loader" % (" ".join(args), layout, loader or "unnamed")
            if run.returncode != status:
                print("FAILED: %s: exit status %d, expected %d %s" % (what, run.returncode, status, run.stderr.strip()),
                      file=sys.stderr)
                failed = 1
            elif expected is not None and run.stdout != expected:
                print("FAILED: %s: printed\n%s\nexpected\n%s" % (what, run.stdout, expected), file=sys.stderr)
                failed = 1
    if not failed:
        shutil.rmtree(work, ignore_errors=True)
        print("passed")
    return failed


if __name__ == "__main__":
    sys.exit(main(sys.argv))
