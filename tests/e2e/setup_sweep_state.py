"""The state of a Wine prefix that the setup sweep compares before and after a run.

  setup_sweep_state.py snap PREFIX OUT
      Writes to OUT every name on the prefix's drive C: (its kind; a link's target; a file's
      size, DOS attributes, write permission and the MD5 of its bytes, or, under "windows",
      its time of last change) and every key and value of the prefix's registry.
  setup_sweep_state.py check PREFIX BEFORE AFTER DEST PLANTED [--succeeded] [--uninstalled]
      Snaps the prefix into AFTER and prints what the sweep checks, one finding a line:
        "lost PATH: ..."     a file of the user's (PLANTED holds "PATH<TAB>MD5" lines) whose
                             bytes are neither at PATH nor anywhere in DEST's keep area
                             ("!Backup/Replaced")
        "notback PATH: ..."  with --uninstalled, one whose bytes are not at PATH
        "outside NAME: HOW"  a change since BEFORE outside the installation folder DEST (a
                             host path); with --succeeded, what the product owns outside (its
                             shortcuts, its uninstall entry, its registrations) may have changed
        "inside NAME: HOW"   a change inside it
        "entry PATH"         the folder the product's uninstall entry names, when there is one
      The temporary folders are never compared (the uninstaller works from a copy there; the
      links planted there are checked as the user's files), nor the logs the demo's stand-in
      programs write beside themselves; files the system is to delete at restart count as
      changed, unless they lie in the temporary folder.
  setup_sweep_state.py attributes LIST
      Gives each file of LIST ("PATH<TAB>ATTRIBUTES" lines, the attributes in hexadecimal) its
      DOS attributes, where Wine keeps them.
"""
import hashlib
import json
import os
import re
import sys

# What the product owns outside its folder, as names relative to drive C: and registry keys.
PRODUCT_NAMES = [
    re.compile(r"^users/[^/]+/Desktop/QIRO\.lnk$", re.I),
    re.compile(r"^(users/[^/]+/AppData/Roaming|ProgramData)/Microsoft/Windows/Start Menu/Programs/QIRO(/|$)", re.I),
]
# Its uninstall entry, and the keys its helper and shell-menu library register in (the
# product's own, in the 32-bit view).
PRODUCT_KEYS = re.compile(
    r"^HKLM\\Software\\(Wow6432Node\\)?(Microsoft\\Windows\\CurrentVersion\\Uninstall\\QIRO|QIRO"
    r"|Classes\\(QIRO\.AudioFile|Applications\\QIRO\.exe|\*\\shellex\\ContextMenuHandlers\\QIRO"
    r"|(Wow6432Node\\)?CLSID\\\{5A7C3E10-8B2D-4F61-9C4A-2E6B1D0F3A85\}))(\\| :|$)",
    re.I,
)
# Never compared: the temporary folders, and the logs of the demo's stand-ins (they record
# their calls beside themselves; a rollback cannot know them).
SKIPPED_NAMES = [
    re.compile(r"^users/[^/]+/(AppData/Local/)?Temp(/|$)", re.I),
    re.compile(r"^windows/temp(/|$)", re.I),
]
STAND_IN_LOGS = re.compile(r"(^|/)(Zentrix|qiro_menu32|qiro_menu64|QIROAddons)\.log$", re.I)
# Wine's own bookkeeping, which changes with any program run, and the parent of the uninstall
# entries, which Windows always has (a fresh Wine prefix lacks it in the 32-bit view).
WINE_KEYS = re.compile(
    r"^(HKCU|HKLM)\\(Software\\Wine(\\|$)|Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\"
    r"|System\\CurrentControlSet\\Control\\DeviceClasses|System\\CurrentControlSet\\Enum"
    r"|Hardware\\|Software\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones"
    r"|Software\\Microsoft\\Windows\\CurrentVersion\\Run\\|Software\\Microsoft\\Windows( NT)?\\CurrentVersion\\Fonts"
    r"|System\\CurrentControlSet\\Control\\Class\\|Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards"
    r"|Software\\(Wow6432Node\\)?Microsoft\\Windows\\CurrentVersion\\Uninstall$)",
    re.I,
)


def md5_of(path):
    digest = hashlib.md5()
    with open(path, "rb") as stream:
        for piece in iter(lambda: stream.read(1 << 20), b""):
            digest.update(piece)
    return digest.hexdigest()


def dos_attributes(path):
    try:
        return os.getxattr(path, "user.DOSATTRIB", follow_symlinks=False).decode(errors="replace")
    except OSError:
        return ""


def describe(path, relative):
    if os.path.islink(path):
        return "link to " + os.readlink(path)
    if os.path.isdir(path):
        return "folder " + dos_attributes(path)
    info = os.lstat(path)
    writable = "rw" if info.st_mode & 0o222 else "ro"
    if relative.lower().startswith("windows/"):
        return "file %d %s %d" % (info.st_size, writable, info.st_mtime_ns)
    return "file %d %s %s %s" % (info.st_size, writable, dos_attributes(path), md5_of(path))


def files_of(prefix):
    drive = os.path.join(prefix, "drive_c")
    names = {}
    for folder, subfolders, files in os.walk(drive):
        for name in subfolders + files:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, drive)
            if any(pattern.search(relative) for pattern in SKIPPED_NAMES):
                continue
            names[relative] = describe(path, relative)
    return names


PENDING = ' : "PendingFileRenameOperations"'
TEMP_NAME = re.compile(r"^\\\?\?\\C:\\users\\[^\\]+\\(AppData\\Local\\)?Temp\\", re.I)


def pending_outside_temp(data):
    """The names of a REG_MULTI_SZ of files to rename or delete at restart that lie outside
    the temporary folder, joined by "|"."""
    if data.startswith("hex(7):"):
        raw = bytes(int(byte, 16) for byte in data[7:].split(",") if byte)
        names = raw.decode("utf-16-le").split("\0")
    else:
        names = data.partition(":")[2].strip('"').replace("\\\\", "\\").split("\\0")
    return "|".join(name for name in names if name and not TEMP_NAME.search(name))


def registry_of(prefix):
    entries = {}
    for file_name, root in (("system.reg", "HKLM"), ("user.reg", "HKCU")):
        path = os.path.join(prefix, file_name)
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8", errors="replace") as stream:
            lines = stream.read().split("\n")
        key = None
        pending = ""
        for line in lines:
            if pending:
                line = pending + line.strip()
                pending = ""
            if line.endswith("\\") and not line.startswith("["):
                pending = line[:-1]
                continue
            if line.startswith("["):
                key = root + "\\" + line[1 : line.rindex("]")].replace("\\\\", "\\")
                # The file names a key only when it has values or no sub-keys: its parents
                # exist all the same.
                parts = key.split("\\")
                for n in range(2, len(parts) + 1):
                    entries["\\".join(parts[:n])] = "key"
            elif key and line and not line.startswith("#") and not line.startswith(";"):
                name, _, data = line.partition("=")
                entry_name = key + " : " + name
                if entry_name.endswith(PENDING):
                    data = pending_outside_temp(data)
                    if not data:
                        continue
                entries[entry_name] = data
    return entries


def snap(prefix, out):
    with open(out, "w", encoding="utf-8") as stream:
        json.dump({"files": files_of(prefix), "registry": registry_of(prefix)}, stream)


def diff(before_file, after_file, dest, product):
    with open(before_file, encoding="utf-8") as stream:
        before = json.load(stream)
    with open(after_file, encoding="utf-8") as stream:
        after = json.load(stream)
    dest = dest.strip("/").lower()
    lines = []
    for name in sorted(set(before["files"]) | set(after["files"])):
        old, new = before["files"].get(name), after["files"].get(name)
        if old == new or STAND_IN_LOGS.search(name):
            continue
        how = "made" if old is None else "removed" if new is None else "was %s, now %s" % (old, new)
        inside = name.lower() == dest or name.lower().startswith(dest + "/")
        if not inside and product and any(pattern.search(name) for pattern in PRODUCT_NAMES):
            continue
        lines.append("%s %s: %s" % ("inside" if inside else "outside", windows_name(name), how))
    for key in sorted(set(before["registry"]) | set(after["registry"])):
        old, new = before["registry"].get(key), after["registry"].get(key)
        if old == new or WINE_KEYS.search(key):
            continue
        if product and PRODUCT_KEYS.search(key):
            continue
        how = "made" if old is None else "removed" if new is None else "was %s, now %s" % (old, new)
        lines.append("outside registry %s: %s" % (key, how))
    for line in lines:
        print(line)


def windows_name(relative):
    """The Windows name of a name relative to drive C:."""
    return "C:\\" + relative.replace("/", "\\")


def planted(list_file, dest_host, at_place, drive):
    kept = {}
    keep_area = os.path.join(dest_host, "!Backup", "Replaced")
    # The keep area is searched through a link too: what the user moved there is not lost
    # (whether the run changed what the link leads to, the comparison of the outside tells).
    if os.path.isdir(keep_area):
        for folder, _, files in os.walk(keep_area):
            for name in files:
                path = os.path.join(folder, name)
                if not os.path.islink(path):
                    kept.setdefault(md5_of(path), path)
    with open(list_file, encoding="utf-8") as stream:
        for line in stream:
            path, digest = line.rstrip("\n").split("\t")
            if os.path.isfile(path) and not os.path.islink(path) and md5_of(path) == digest:
                continue
            state = "a link" if os.path.islink(path) else "a folder" if os.path.isdir(path) else \
                "other bytes" if os.path.isfile(path) else "nothing"
            name = windows_name(os.path.relpath(path, drive))
            if at_place:
                where = "its bytes wait in the keep area" if digest in kept else "its bytes are nowhere"
                print("notback %s: its place holds %s, %s" % (name, state, where))
            elif digest not in kept:
                print("lost %s: neither in its place (which holds %s) nor in the keep area" % (name, state))


def entry(snapshot):
    with open(snapshot, encoding="utf-8") as stream:
        registry = json.load(stream)["registry"]
    for key, data in sorted(registry.items()):
        if PRODUCT_KEYS.search(key) and key.endswith(' : "InstallPath"'):
            print("entry " + data.strip('"').replace("\\\\", "\\"))
            return


def check(prefix, before_file, after_file, dest, planted_file, succeeded, uninstalled):
    snap(prefix, after_file)
    drive = os.path.join(prefix, "drive_c")
    planted(planted_file, dest, uninstalled, drive)
    diff(before_file, after_file, os.path.relpath(dest, drive), succeeded)
    entry(after_file)


def attributes(list_file):
    with open(list_file, encoding="utf-8") as stream:
        for line in stream:
            path, value = line.rstrip("\n").split("\t")
            os.setxattr(path, "user.DOSATTRIB", value.encode())


def main(argv):
    if len(argv) == 4 and argv[1] == "snap":
        snap(argv[2], argv[3])
    elif len(argv) == 3 and argv[1] == "attributes":
        attributes(argv[2])
    elif len(argv) >= 7 and argv[1] == "check":
        check(*argv[2:7], "--succeeded" in argv[7:], "--uninstalled" in argv[7:])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
