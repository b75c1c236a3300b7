"""The state of a Wine prefix that the setup sweep compares before and after a run.

  setup_sweep_state.py snap PREFIX OUT
      Writes to OUT every name on the prefix's drive C: (its kind; a link's target; a file's
      size, DOS attributes, write permission and the MD5 of its bytes, or, under "windows",
      its time of last change), every key and value of the prefix's registry and the names
      the system is to delete at its next start.
  setup_sweep_state.py check PREFIX BEFORE AFTER DEST PLANTED [--succeeded] [--uninstalled]
      Snaps the prefix into AFTER and prints what the sweep checks, one finding a line:
        "lost PATH: ..."     a file of the user's (PLANTED holds "PATH<TAB>MD5<TAB>ATTRIBUTES"
                             lines) whose bytes are neither at PATH nor anywhere in DEST's
                             keep area ("!Backup/Replaced")
        "notback PATH: ..."  with --uninstalled, one whose bytes are not at PATH
        "changed PATH: ..."  one whose bytes are at PATH with other attributes (read-only,
                             hidden, system) than it was planted with
        "outside NAME: HOW"  a change since BEFORE outside the installation folder DEST (a
                             host path); with --succeeded, what the product owns outside (its
                             shortcuts, its uninstall entry, its registrations) may have changed
        "inside NAME: HOW"   a change inside it
        "entry PATH"         the folder the product's uninstall entry names, when there is one
        "journal KEY"        a run's journal left on record: the next start would replay it
      The temporary folder is compared too: a run may leave there only new folders of its
      own ("QIRO Setup {GUID}", the uninstaller's copy) and remove those a killed run left,
      and at the drive's root only new
      folders of its own under that name that the system deletes at its next start, with all
      they hold (files in use that go then); such names go when the next session starts.
      Never compared: the logs the demo's stand-in programs write beside themselves, and the
      journal's key (checked on its own); files the system is to delete at restart count as
      changed, unless they lie in such a folder at the drive's root or in the temporary folder.
  setup_sweep_state.py attributes LIST
      Gives each file of LIST ("PATH<TAB>ATTRIBUTES" lines, the attributes in hexadecimal) its
      DOS attributes, where Wine keeps them.
  setup_sweep_state.py stamp PLANTED
      Adds to each line of PLANTED that has none the file's attributes as they are now.
  setup_sweep_state.py add PREFIX SNAPSHOT PATH...
      Adds each PATH (a host path on the prefix's drive C:) and what lies below it to
      SNAPSHOT as it is now: what a test plants while a run goes on is then no change of
      that run.
"""
import hashlib
import json
import os
import re
import sys

import wine_registry

# What the product owns outside its folder, as names relative to drive C: and registry keys:
# its shortcuts and their folder (any other file there is the user's).
PRODUCT_NAMES = [
    re.compile(r"^users/[^/]+/Desktop/QIRO\.lnk$", re.I),
    re.compile(
        r"^(users/[^/]+/AppData/Roaming|ProgramData)/Microsoft/Windows/Start Menu/Programs/QIRO"
        r"(/(QIRO|QIRO Manual|Uninstall QIRO)\.lnk)?$",
        re.I,
    ),
]
# Its uninstall entry, and the keys its helper and shell-menu library register in (the
# product's own, in the 32-bit view).
PRODUCT_KEYS = re.compile(
    r"^HKLM\\Software\\(Wow6432Node\\)?(Microsoft\\Windows\\CurrentVersion\\Uninstall\\QIRO|QIRO"
    r"|Classes\\(Wow6432Node\\)?(QIRO\.AudioFile|Applications\\QIRO\.exe|\*\\shellex\\ContextMenuHandlers\\QIRO"
    r"|CLSID\\\{5A7C3E10-8B2D-4F61-9C4A-2E6B1D0F3A85\}))(\\| :|$)",
    re.I,
)
# The temporary folders, and the new folders of its own a run may leave there; at the drive's
# root, the folders of its own it leaves for the system to delete at its next start.
TEMP_NAMES = re.compile(r"^(users/[^/]+/(AppData/Local/)?Temp|windows/temp)/", re.I)
RUN_TEMP_FOLDER = re.compile(
    r"^(users/[^/]+/(AppData/Local/)?Temp|windows/temp)/QIRO Setup \{[0-9A-F-]{36}\}(/|$)", re.I
)
RUN_HELD_FOLDER = re.compile(r"^QIRO Setup \{[0-9A-F-]{36}\}(/|$)", re.I)
# The run's journal: checked on its own, since a run that ended must have taken it off record.
JOURNAL_KEY = re.compile(r"^HKLM\\Software\\(Wow6432Node\\)?QIRO Setup Journal(\\| :|$)", re.I)
# Never compared: the logs of the demo's stand-ins (they record their calls beside
# themselves; a rollback cannot know them).
STAND_IN_LOGS = re.compile(r"(^|/)(Zentrix|qiro_menu32|qiro_menu64|QIROAddons)\.log$", re.I)
# Wine's own bookkeeping, which changes with any program run, and the parents of the uninstall
# entries and of the registrations' keys, which Windows always has (a fresh Wine prefix lacks
# them in the 32-bit view: a 64-bit one keeps that view of the classes apart, and makes them
# the first time a 32-bit key below them is written).
WINE_KEYS = re.compile(
    r"^(HKCU|HKLM)\\(Software\\Wine(\\|$)|Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\"
    r"|System\\CurrentControlSet\\Control\\DeviceClasses|System\\CurrentControlSet\\Enum"
    r"|Hardware\\|Software\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones"
    r"|Software\\Microsoft\\Windows\\CurrentVersion\\Run\\|Software\\Microsoft\\Windows( NT)?\\CurrentVersion\\Fonts"
    r"|System\\CurrentControlSet\\Control\\Class\\|Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards"
    r"|Software\\(Wow6432Node\\)?Microsoft\\Windows\\CurrentVersion\\Uninstall$"
    r"|Software\\Classes\\Wow6432Node\\(\*|\*\\shellex|\*\\shellex\\ContextMenuHandlers|Applications)$)",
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


def attributes_of(path):
    """Read-only, hidden and system, as a file's owner sees them."""
    info = os.lstat(path)
    bits = int(dos_attributes(path) or "0", 16) & 0x6
    return "%s %s%s" % ("ro" if not info.st_mode & 0o222 else "rw", "h" if bits & 2 else "-", "s" if bits & 4 else "-")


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
            names[relative] = describe(path, relative)
    return names


PENDING = ' : "PendingFileRenameOperations"'
TEMP_NAME = re.compile(
    r"^\\\?\?\\C:\\(users\\[^\\]+\\(AppData\\Local\\)?Temp\\|QIRO Setup \{[0-9A-F-]{36}\}(\\|$))", re.I
)


def pending_names(data):
    """The names of a REG_MULTI_SZ of files to rename or delete at restart: source and
    target by turns."""
    if data.startswith("hex(7):"):
        raw = bytes(int(byte, 16) for byte in data[7:].split(",") if byte)
        return raw.decode("utf-16-le").split("\0")
    return data.partition(":")[2].strip('"').replace("\\\\", "\\").split("\\0")


def pending_outside_temp(data):
    """The names of files to rename or delete at restart that lie outside the temporary
    folder, joined by "|"."""
    return "|".join(name for name in pending_names(data) if name and not TEMP_NAME.search(name))


def pending_deletions(data):
    """The names (relative to drive C:, lower case) the system deletes at its next start."""
    names = pending_names(data)
    deleted = []
    for source, target in zip(names[0::2], names[1::2]):
        if not target and source.lower().startswith("\\??\\c:\\"):
            deleted.append(source[7:].replace("\\", "/").rstrip("/").lower())
    return deleted


def registry_of(prefix):
    """Every key and value, and the names the system deletes at its next start."""
    entries = {}
    deletions = []
    for root, file_key, name, data in wine_registry.records(prefix):
        key = root + "\\" + file_key.replace("\\\\", "\\")
        if name is None:
            # The file names a key only when it has values or no sub-keys: its parents exist
            # all the same.
            parts = key.split("\\")
            for n in range(2, len(parts) + 1):
                entries["\\".join(parts[:n])] = "key"
            continue
        entry_name = key + " : " + name
        if entry_name.endswith(PENDING):
            deletions += pending_deletions(data)
            data = pending_outside_temp(data)
            if not data:
                continue
        entries[entry_name] = data
    return entries, deletions


def snap(prefix, out):
    registry, deletions = registry_of(prefix)
    with open(out, "w", encoding="utf-8") as stream:
        json.dump({"files": files_of(prefix), "registry": registry, "pending": deletions}, stream)


def add(prefix, snapshot, paths):
    drive = os.path.join(prefix, "drive_c")
    with open(snapshot, encoding="utf-8") as stream:
        state = json.load(stream)
    for path in paths:
        found = [path]
        if os.path.isdir(path) and not os.path.islink(path):
            for folder, subfolders, files in os.walk(path):
                found += [os.path.join(folder, name) for name in subfolders + files]
        for name in found:
            relative = os.path.relpath(name, drive)
            state["files"][relative] = describe(name, relative)
    with open(snapshot, "w", encoding="utf-8") as stream:
        json.dump(state, stream)


def temp_change_allowed(name, old, new, before, after):
    """A run's own new folder in the temporary folder, or one a killed run left there gone (a
    later start removes those); or one at the drive's root, left for the system to delete at its
    next start with all it holds; or such a name gone as the next session started."""
    if RUN_TEMP_FOLDER.search(name):
        return old is None or new is None
    if old is None:
        return bool(RUN_HELD_FOLDER.search(name)) and name.lower() in set(after.get("pending", []))
    if new is None and (TEMP_NAMES.search(name) or RUN_HELD_FOLDER.search(name)):
        return name.lower() in set(before.get("pending", []))
    return False


def diff(before_file, after_file, dest, product):
    with open(before_file, encoding="utf-8") as stream:
        before = json.load(stream)
    with open(after_file, encoding="utf-8") as stream:
        after = json.load(stream)
    dest = dest.strip("/").lower()
    lines = []
    # The folders that hold a stand-in's log and nothing else: made by a run, they cannot go
    # while the log stands there.
    holding, logs = {}, set()
    for name in after["files"]:
        log = bool(STAND_IN_LOGS.search(name))
        for n in range(1, name.count("/") + 1):
            folder = name.rsplit("/", n)[0]
            holding[folder] = holding.get(folder, True) and (log or after["files"][name].startswith("folder"))
            if log:
                logs.add(folder)
    for name in sorted(set(before["files"]) | set(after["files"])):
        old, new = before["files"].get(name), after["files"].get(name)
        if old == new or STAND_IN_LOGS.search(name) or temp_change_allowed(name, old, new, before, after):
            continue
        if old is None and holding.get(name) and name in logs and new.startswith("folder"):
            continue
        how = "made" if old is None else "removed" if new is None else "was %s, now %s" % (old, new)
        inside = name.lower() == dest or name.lower().startswith(dest + "/")
        if not inside and product and any(pattern.search(name) for pattern in PRODUCT_NAMES):
            continue
        lines.append("%s %s: %s" % ("inside" if inside else "outside", windows_name(name), how))
    for key in sorted(set(before["registry"]) | set(after["registry"])):
        old, new = before["registry"].get(key), after["registry"].get(key)
        if old == new or WINE_KEYS.search(key) or JOURNAL_KEY.search(key):
            continue
        if product and PRODUCT_KEYS.search(key):
            continue
        how = "made" if old is None else "removed" if new is None else "was %s, now %s" % (old, new)
        lines.append("outside registry %s: %s" % (key, how))
    for line in lines:
        print(line)
    for key in sorted(after["registry"]):
        if JOURNAL_KEY.search(key) and " : " not in key:
            print("journal %s" % key)
            break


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
            path, digest, was = (line.rstrip("\n").split("\t") + [""])[:3]
            name = windows_name(os.path.relpath(path, drive))
            if os.path.isfile(path) and not os.path.islink(path) and md5_of(path) == digest:
                if was and attributes_of(path) != was:
                    print("changed %s: planted %s, now %s" % (name, was, attributes_of(path)))
                continue
            state = "a link" if os.path.islink(path) else "a folder" if os.path.isdir(path) else \
                "other bytes" if os.path.isfile(path) else other_case(path) or "nothing"
            if at_place:
                where = "its bytes wait in the keep area" if digest in kept else "its bytes are nowhere"
                print("notback %s: its place holds %s, %s" % (name, state, where))
            elif digest not in kept:
                print("lost %s: neither in its place (which holds %s) nor in the keep area" % (name, state))


def other_case(path):
    """The name that stands at path but for the case of its letters, described."""
    folder, name = os.path.split(path)
    if os.path.isdir(folder):
        for other in os.listdir(folder):
            if other != name and other.lower() == name.lower():
                return "only \"%s\", a name of other case" % other
    return ""


def stamp(list_file):
    with open(list_file, encoding="utf-8") as stream:
        lines = [line.rstrip("\n").split("\t") for line in stream if line.strip()]
    with open(list_file, "w", encoding="utf-8") as stream:
        for fields in lines:
            if len(fields) == 2:
                fields.append(attributes_of(fields[0]))
            stream.write("\t".join(fields) + "\n")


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
    elif len(argv) == 3 and argv[1] == "stamp":
        stamp(argv[2])
    elif len(argv) >= 5 and argv[1] == "add":
        add(argv[2], argv[3], argv[4:])
    elif len(argv) >= 7 and argv[1] == "check":
        check(*argv[2:7], "--succeeded" in argv[7:], "--uninstalled" in argv[7:])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
