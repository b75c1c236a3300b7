"""Rewrites the [Uninstall] list inside an installation's "Uninstall.dat", as a damaged or
crafted data file would hold it, for the end-to-end tests.

  craft_uninstall_list.py DAT KEY count VALUE
      Sets "Count" to VALUE as written (any text), leaving the entries alone.
  craft_uninstall_list.py DAT KEY add ENTRY...
      Appends the entries after the last one and raises "Count" to match.
  craft_uninstall_list.py DAT KEY set SECTION KEY VALUE
      Sets one value of another section.
The INI keeps its encoding (UTF-16 with its byte-order mark, or UTF-8) and the package its
single entry "Uninstall.ini".
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "setup", "scripts"))
import ipk5_package  # noqa: E402


def fail(message):
    print("craft_uninstall_list: " + message, file=sys.stderr)
    sys.exit(1)


def decode_text(data):
    if data.startswith(b"\xff\xfe"):
        return data[2:].decode("utf-16-le"), lambda text: b"\xff\xfe" + text.encode("utf-16-le")
    if data.startswith(b"\xef\xbb\xbf"):
        return data[3:].decode("utf-8"), lambda text: b"\xef\xbb\xbf" + text.encode("utf-8")
    return data.decode("utf-8"), lambda text: text.encode("utf-8")


def set_value(lines, section, key, value):
    """Sets key in section (made when missing); lines are without line ends."""
    current, at = "", None
    for i, line in enumerate(lines):
        if line.startswith("[") and line.endswith("]"):
            if current.lower() == section.lower() and at is None:
                at = i
            current = line[1:-1]
        elif current.lower() == section.lower() and line.split("=", 1)[0].lower() == key.lower():
            lines[i] = "%s=%s" % (key, value)
            return
    if current.lower() == section.lower() and at is None:
        at = len(lines)
    if at is None:
        lines.extend(["[%s]" % section, "%s=%s" % (key, value)])
    else:
        lines.insert(at, "%s=%s" % (key, value))


def main(argv):
    if len(argv) < 5:
        fail(__doc__)
    dat, key, command, args = argv[1], argv[2], argv[3], argv[4:]
    entries = ipk5_package.decode(dat, key)
    if [name for name, _ in entries] != ["Uninstall.ini"]:
        fail("%s does not hold exactly Uninstall.ini" % dat)
    text, encode = decode_text(entries[0][1])
    lines = [line for line in text.split("\r\n")]
    while lines and lines[-1] == "":
        lines.pop()
    if command == "count" and len(args) == 1:
        set_value(lines, "Uninstall", "Count", args[0])
    elif command == "add" and args:
        listed = {}
        current = ""
        for line in lines:
            if line.startswith("[") and line.endswith("]"):
                current = line[1:-1]
            elif current == "Uninstall" and "=" in line:
                name, value = line.split("=", 1)
                listed[name] = value
        count = int(listed["Count"])
        for entry in args:
            set_value(lines, "Uninstall", str(count), entry)
            count += 1
        set_value(lines, "Uninstall", "Count", str(count))
    elif command == "set" and len(args) == 3:
        set_value(lines, args[0], args[1], args[2])
    else:
        fail(__doc__)
    with tempfile.TemporaryDirectory() as folder:
        ini = os.path.join(folder, "Uninstall.ini")
        with open(ini, "wb") as f:
            f.write(encode("\r\n".join(lines) + "\r\n"))
        ipk5_package.write(dat, key, ["Uninstall.ini=" + ini])


if __name__ == "__main__":
    main(sys.argv)
