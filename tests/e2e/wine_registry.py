"""The registry of a Wine prefix as its wineserver wrote it to disk (system.reg, user.reg).

The files hold the registry as it was when the prefix's wineserver last ended: read them only
while none runs for the prefix (server_running tells). Reading them starts no Wine program, so
it neither costs a Wine session nor carries out what Windows does when it starts (the renames
and deletions left for the next restart).

  wine_registry.py query PREFIX KEY [/v NAME] [/s] /reg:32|/reg:64
      Prints what `reg query` prints for the key (the root as HKLM or HKCU, or spelt out): the
      key's path, then a line "    NAME    TYPE    DATA" for each value (only NAME's with /v),
      then its sub-keys' paths; with /s every key below it too. Exit 0 when found, 1 when the
      key or the value is not there. /reg:32 reads the 32-bit programs' view of a 64-bit
      prefix, /reg:64 the system's own; one of them must be named.
      It answers as reg run by the loader QIRO_ARCH names (i686 or x86_64), as `cmake/wine.sh
      reg-query` runs it: in the 32-bit view the two see the classes otherwise (see Registry).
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
# The one key Wine shares between the views of a 64-bit prefix: a 32-bit program's lookup there
# falls back to the classes themselves.
SHARED_CLASSES = "HKLM\\Software\\Classes\\Wow6432Node"
LOADERS = ("i686", "x86_64")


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

    # Which keys a lookup in the 32-bit view passes through differs by the program that asks.
    # Wine's server redirects a 32-bit program at every step: to a key's Wow6432Node sub-key where
    # it has one, and from the shared HKLM\Software\Classes\Wow6432Node to the classes
    # themselves for a sub-key only they hold (so what a 32-bit program writes there lands in the
    # classes). A 64-bit program that asks for the 32-bit view is redirected once, by its own
    # library, at the first key of the path that has a Wow6432Node sub-key, and then sees the keys
    # below as they are: a class a 32-bit program wrote is not in its 32-bit view.

    def resolve(self, path, view, loader):
        """The key (its lower-case path in the files) that reg, run by the loader, opens for
        path in the view; None when there is none."""
        parts = path.split("\\")
        if view == 64 or not self.win64:
            return self.walk(parts[0], parts[1:])
        if loader == "x86_64":
            current = parts[0]
            redirected = False
            for index, part in enumerate(parts[1:]):
                if not redirected and index > 0:
                    if part.lower() == WOW64_NODE.lower():
                        redirected = True
                    elif self.node_below(current):
                        current = self.walk(current, [WOW64_NODE])
                        redirected = True
                current = self.walk(current, [part])
                if current is None:
                    return None
            return self.walk(current, [WOW64_NODE]) if not redirected and self.node_below(current) else current
        current = parts[0]
        for index, part in enumerate(parts[1:]):
            current = self.child32(self.followed(current), part)
            if current is None:
                return None
            rest = parts[index + 2 :]
            if rest and self.has_node(current) and "\\".join(rest).lower() != WOW64_NODE.lower():
                current = current + "\\" + WOW64_NODE.lower()
        return self.opened32(current)

    def open_child(self, parent, name, view, loader):
        """The key reg opens for the sub-key name of the key parent, which it holds open."""
        if view == 64 or not self.win64:
            return self.walk(parent, [name])
        if loader == "x86_64":
            found = self.walk(parent, [name])
            return self.walk(found, [WOW64_NODE]) if found and self.node_below(found) else found
        counterpart = self.counterpart32(parent)
        found = self.child32(counterpart or parent, name)
        return self.opened32(found) if found else None

    def walk(self, path, names):
        """The key below path by names, each link followed; None when one is missing."""
        current = path
        for name in names:
            if current is None:
                return None
            current = self.followed(current) + "\\" + name
            if current.lower() not in self.keys:
                return None
            current = current.lower()
        return self.followed(current).lower() if current is not None else None

    def node_below(self, path):
        """Whether the key has a sub-key named Wow6432Node."""
        return (path + "\\" + WOW64_NODE).lower() in self.keys

    def has_node(self, path):
        """Whether the server redirects a 32-bit program from the key to its Wow6432Node sub-key
        (a Wow6432Node below a Wow6432Node does not count)."""
        return path.rsplit("\\", 1)[-1].lower() != WOW64_NODE.lower() and self.node_below(path)

    @staticmethod
    def shared(path):
        return path.lower() == SHARED_CLASSES.lower()

    def child32(self, parent, name):
        """A 32-bit program's step from parent to its sub-key name: the shared classes node
        falls back to the classes for a sub-key it does not hold."""
        found = (parent + "\\" + name).lower()
        if found in self.keys:
            return found
        if self.shared(parent):
            found = (parent.rsplit("\\", 1)[0] + "\\" + name).lower()
            if found in self.keys:
                return found
        return None

    def opened32(self, path):
        """The key a 32-bit program holds once its lookup ended at path: a link's target (the
        shared classes node stands for the classes), then the key's Wow6432Node sub-key where it
        has one that is not shared."""
        target = self.followed(path).lower()
        if self.shared(target):
            target = target.rsplit("\\", 1)[0]
        node = (target + "\\" + WOW64_NODE).lower()
        if self.has_node(target) and not self.shared(node):
            return node
        return target

    def counterpart32(self, path):
        """The key a 32-bit program's relative open starts from in place of path: its
        Wow6432Node sub-key, itself when it is one, else the counterpart below its parent's."""
        if self.has_node(path):
            return (path + "\\" + WOW64_NODE).lower()
        parent, _, name = path.rpartition("\\")
        if not parent:
            return None
        if name.lower() == WOW64_NODE.lower():
            return path.lower()
        above = self.counterpart32(parent)
        if above is None or above == parent.lower():
            return None
        found = (above + "\\" + name).lower()
        return found if found in self.keys else None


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
    view = None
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
    if view is None:
        refuse("no registry view named (/reg:32 or /reg:64)")
    loader = os.environ.get("QIRO_ARCH", "")
    if loader not in LOADERS:
        refuse("QIRO_ARCH names no loader (%s): reg's view of the classes depends on it" % " or ".join(LOADERS))
    registry = Registry(prefix)
    asked = root_name(key.rstrip("\\"))
    found = registry.resolve(asked, view, loader)
    if found is None:
        return 1
    if value is not None:
        matches = [entry for entry in registry.keys[found][1] if entry[0].lower() == value.lower()]
        if not matches:
            return 1
        print("\n".join(["", shown(asked)] + [value_line(*entry) for entry in matches]))
        return 0
    # As reg prints it: the key's path above its values (a sub-key's under /s even without
    # any), then its sub-keys' paths, or with /s each of them in turn, opened as reg opens them
    # through the key it holds; every path shown below the one asked for.
    lines = [""]
    pending = [(found, asked)]
    while pending:
        path, shown_path = pending.pop(0)
        values = registry.keys[path][1]
        if values or path != found:
            lines += [shown(shown_path)] + [value_line(*entry) for entry in values] + [""]
        below = []
        for child in registry.children(path):
            name = child.rsplit("\\", 1)[-1]
            opened = registry.open_child(path, name, view, loader) if recursive else child.lower()
            if opened is not None:
                below.append((opened, shown_path + "\\" + name))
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
