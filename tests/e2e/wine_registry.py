"""The registry of a Wine prefix as its wineserver wrote it to disk (system.reg, user.reg).

The files hold the registry as it was when the prefix's wineserver last ended: read them only
while none runs for the prefix (server_running tells). Reading them starts no Wine program, so
it neither costs a Wine session nor carries out what Windows does when it starts (the renames
and deletions left for the next restart).

  wine_registry.py query PREFIX KEY [/v NAME] [/s] [/reg:32|/reg:64]
      Prints what `reg query` prints for the key (the root as HKLM or HKCU, or spelt out): the
      key's path, then a line "    NAME    TYPE    DATA" for each value (only NAME's with /v),
      then its sub-keys' paths; with /s every key below it too. Exit 0 when found, 1 when the
      key or the value is not there. /reg:32 reads the 32-bit programs' view of a 64-bit
      prefix, /reg:64 (the default) the system's own.
  wine_registry.py running PREFIX
      Exit 0 when a wineserver runs for the prefix, 1 when none does.
"""
import os
import re
import sys

ROOTS = {"HKLM": "HKEY_LOCAL_MACHINE", "HKCU": "HKEY_CURRENT_USER"}
FILES = (("system.reg", "HKLM"), ("user.reg", "HKCU"))
TYPES = {0: "REG_NONE", 1: "REG_SZ", 2: "REG_EXPAND_SZ", 3: "REG_BINARY", 4: "REG_DWORD", 6: "REG_LINK",
         7: "REG_MULTI_SZ", 11: "REG_QWORD"}
# Where a link key points, as the system names the roots.
LINK_ROOTS = ((re.compile(r"^\\Registry\\Machine(\\|$)", re.I), "HKLM"),
              (re.compile(r"^\\Registry\\User\\[^\\]+(\\|$)", re.I), "HKCU"))
WOW64_NODE = "Wow6432Node"


def records(prefix):
    """Every value of the prefix's registry files as (ROOT, KEY, NAME, DATA), in file order: the
    root "HKLM" or "HKCU", the key's path and the value's name as the file spells them (escaped;
    the name quoted, or "@" for the default value) and the data as written ("dword:...",
    "str(2):...", "hex:..."). A key without values comes as (ROOT, KEY, None, None)."""
    for file_name, root in FILES:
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
                key = line[1 : line.rindex("]")]
                yield root, key, None, None
            elif key is not None and line and not line.startswith("#") and not line.startswith(";"):
                name, data = split_value(line)
                yield root, key, name, data


def split_value(line):
    """A value line split at the "=" after its name (a name may hold "=" between its quotes)."""
    if line.startswith("@="):
        return "@", line[2:]
    escaped = False
    for index in range(1, len(line)):
        if escaped:
            escaped = False
        elif line[index] == "\\":
            escaped = True
        elif line[index] == '"':
            return line[: index + 1], line[index + 2 :]
    return line, ""


def unescape(text):
    """A name or string as the wineserver escapes it: C escapes, \\x with up to four hex digits,
    octal for other control characters, and a backslash before any character it quotes."""
    out = []
    index = 0
    simple = {"a": "\a", "b": "\b", "t": "\t", "n": "\n", "v": "\v", "f": "\f", "r": "\r"}
    while index < len(text):
        char = text[index]
        index += 1
        if char != "\\" or index == len(text):
            out.append(char)
            continue
        char = text[index]
        index += 1
        if char == "x":
            digits = re.match(r"[0-9a-fA-F]{1,4}", text[index:])
            if digits:
                out.append(chr(int(digits.group(0), 16)))
                index += len(digits.group(0))
                continue
            out.append(char)
        elif char in "01234567":
            digits = re.match(r"[0-7]{0,2}", text[index:]).group(0)
            out.append(chr(int(char + digits, 8)))
            index += len(digits)
        else:
            out.append(simple.get(char, char))
    # The escapes name UTF-16 units: a character beyond them comes as two.
    return "".join(out).encode("utf-16-le", "surrogatepass").decode("utf-16-le", errors="replace")


def multi_string(text):
    """A list of strings as reg shows it: "\\0" between them."""
    return text.rstrip("\0").replace("\0", "\\0")


def decoded(data):
    """(TYPE, TEXT) of a value's data as the file holds it, TEXT as `reg query` shows it."""
    if data.startswith('"'):
        return 1, unescape(data[1:-1])
    match = re.match(r"str\((\d+)\):\"(.*)\"$", data)
    if match:
        kind = int(match.group(1), 16)
        text = unescape(match.group(2))
        return kind, multi_string(text) if kind == 7 else text
    if data.startswith("dword:"):
        return 4, "0x%x" % int(data[6:], 16)
    match = re.match(r"hex(?:\((\w+)\))?:(.*)$", data)
    if match:
        kind = int(match.group(1), 16) if match.group(1) else 3
        raw = bytes(int(byte, 16) for byte in match.group(2).split(",") if byte.strip())
        if kind in (1, 2, 6, 7):
            text = raw.decode("utf-16-le", errors="replace")
            return kind, multi_string(text) if kind == 7 else text.rstrip("\0")
        if kind == 11 and len(raw) == 8:
            return kind, "0x%x" % int.from_bytes(raw, "little")
        return kind, "".join("%02X" % byte for byte in raw)
    return 0, data


class Registry:
    """The keys of a prefix's registry files, by their lower-case unescaped path: the path as
    written and its values as (NAME, TYPE, TEXT), "(Default)" for the default value."""

    def __init__(self, prefix):
        self.keys = {}
        self.win64 = False
        with open(os.path.join(prefix, "system.reg"), encoding="utf-8", errors="replace") as stream:
            for line in stream:
                if line.startswith("#arch="):
                    self.win64 = line.strip() == "#arch=win64"
                    break
                if line.startswith("["):
                    break
        for root, key, name, data in records(prefix):
            path = root + "\\" + unescape(key)
            entry = self.add(path)
            if name is not None:
                kind, text = decoded(data)
                entry[1].append(("(Default)" if name == "@" else unescape(name[1:-1]), kind, text))

    def add(self, path):
        """The key at path, made with its parents when the file named it only below them."""
        parts = path.split("\\")
        for count in range(1, len(parts) + 1):
            self.keys.setdefault("\\".join(parts[:count]).lower(), ("\\".join(parts[:count]), []))
        return self.keys[path.lower()]

    def in_view(self, path, view):
        """The path in the files of the key at path in the view: on a 64-bit system the 32-bit
        programs' view of a key that has a Wow6432Node sub-key (HKLM\\Software, the classes)
        lies below that sub-key; a link key stands for the key it names."""
        parts = path.split("\\")
        current = parts[0]
        for part in parts[1:]:
            if view == 32 and self.win64 and part.lower() != WOW64_NODE.lower():
                node = current + "\\" + WOW64_NODE
                if node.lower() in self.keys:
                    current = self.followed(node)
            current = self.followed(current + "\\" + part)
        return current

    def followed(self, path):
        """The key a link key names, or path itself."""
        entry = self.keys.get(path.lower())
        for name, kind, text in entry[1] if entry else []:
            if kind == 6 and name.lower() == "symboliclinkvalue":
                for pattern, root in LINK_ROOTS:
                    match = pattern.match(text)
                    if match:
                        rest = text[match.end() :]
                        return root + ("\\" + rest if rest else "")
        return path

    def children(self, path):
        depth = path.count("\\") + 1
        below = path.lower() + "\\"
        return sorted(
            (entry[0] for name, entry in self.keys.items() if name.startswith(below) and name.count("\\") == depth),
            key=str.lower,
        )


def refuse(message):
    """A query that cannot be asked ends with 2, as reg that never answered: never with the 1
    that says the key is not there."""
    print("wine_registry: " + message, file=sys.stderr)
    sys.exit(2)


def root_name(path):
    first, _, rest = path.partition("\\")
    short = {"HKEY_LOCAL_MACHINE": "HKLM", "HKEY_CURRENT_USER": "HKCU"}.get(first.upper(), first.upper())
    if short not in ROOTS:
        refuse("no such root: %s" % first)
    return short + ("\\" + rest if rest else "")


def shown(path):
    root, _, rest = path.partition("\\")
    return ROOTS[root] + ("\\" + rest if rest else "")


def value_line(name, kind, text):
    return "    %s    %s    %s" % (name, TYPES.get(kind, "REG_NONE"), text)


def query(prefix, args):
    key = None
    value = None
    recursive = False
    view = 64
    index = 0
    while index < len(args):
        arg = args[index]
        if arg.lower() == "/v" and index + 1 < len(args):
            value = args[index + 1]
            index += 1
        elif arg.lower() == "/s":
            recursive = True
        elif arg.lower() in ("/reg:32", "/reg:64"):
            view = int(arg[5:])
        elif key is None:
            key = arg
        else:
            refuse("unknown argument %s" % arg)
        index += 1
    if key is None:
        refuse("no key given")
    registry = Registry(prefix)
    asked = root_name(key.rstrip("\\"))
    found = registry.keys.get(registry.in_view(asked, view).lower())
    if found is None:
        return 1
    if value is not None:
        matches = [entry for entry in found[1] if entry[0].lower() == value.lower()]
        if not matches:
            return 1
        print("\n".join(["", shown(asked)] + [value_line(*entry) for entry in matches]))
        return 0
    # As reg prints it: the key's path above its values (a sub-key's under /s even without
    # any), then its sub-keys' paths, or with /s each of them in turn; every path below the
    # one asked for, whichever view holds the keys.
    lines = [""]
    pending = [(found[0], asked)]
    while pending:
        path, shown_path = pending.pop(0)
        values = registry.keys[path.lower()][1]
        if values or path != found[0]:
            lines += [shown(shown_path)] + [value_line(*entry) for entry in values] + [""]
        below = [(child, shown_path + child[len(path) :]) for child in registry.children(path)]
        if recursive:
            pending = below + pending
        else:
            lines += [shown(child_shown) for _, child_shown in below]
    print("\n".join(lines))
    return 0


def server_running(prefix):
    """Whether a wineserver runs for the prefix. It works in a folder named after the prefix's
    device and inode for as long as it lives, wherever the build of Wine puts that folder; but
    while it loads the registry files (as it starts) or writes them (now and then, and as it
    ends) it works in the prefix itself, and the files may then be half-written."""
    info = os.stat(prefix)
    folder = "server-%x-%x" % (info.st_dev, info.st_ino)
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            cwd = os.readlink("/proc/%s/cwd" % pid)
            if os.path.basename(cwd) == folder:
                return True
            if os.path.basename(os.readlink("/proc/%s/exe" % pid)).startswith("wineserver"):
                here = os.stat(cwd)
                if (here.st_dev, here.st_ino) == (info.st_dev, info.st_ino):
                    return True
        except OSError:
            continue
    return False


def main(argv):
    if len(argv) >= 4 and argv[1] == "query":
        return query(argv[2], argv[3:])
    if len(argv) == 3 and argv[1] == "running":
        return 0 if server_running(argv[2]) else 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
