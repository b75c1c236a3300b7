"""Reads what the installer wrote, from outside Windows, for the end-to-end tests.

  e2e_read.py ini FILE
      Prints an INI file (UTF-16 with its byte-order mark, or UTF-8) as UTF-8 lines
      "Section/Key=Value", in file order.
  e2e_read.py package FILE KEY
      Decodes an IPK5 package with the independent reader of the package tool's tests and
      prints "<size><TAB><name>" per entry, in table order.
  e2e_read.py package-ini FILE KEY NAME
      Prints the named INI entry of an IPK5 package like "ini" does.
  e2e_read.py setting SCRIPT NAME
      Prints the value of a product setting of an install script.
  e2e_read.py components SCRIPT FAMILY
      Prints "<target>\\t<source>" for every Components entry of an install script that the
      language family FAMILY installs, in script order; targets are relative to "$DEST\\".
"""
import os
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "setup", "scripts"))
import ipk5_package  # noqa: E402

DEST = "$DEST\\"


def fail(message):
    print("e2e_read: " + message, file=sys.stderr)
    sys.exit(1)


def text_of(data):
    if data.startswith(b"\xff\xfe"):
        return data[2:].decode("utf-16-le")
    if data.startswith(b"\xef\xbb\xbf"):
        return data[3:].decode("utf-8")
    return data.decode("utf-8")


def ini_lines(text):
    section = ""
    for line in text.splitlines():
        if line.startswith("[") and line.endswith("]"):
            section = line[1:-1]
        elif "=" in line:
            print("%s/%s" % (section, line))
        elif line:
            fail("a line that is neither a section nor a key: %r" % line)


def components(script, family):
    root = ElementTree.parse(script).getroot()
    groups = root.findall("product/Components")
    if not groups:
        fail("%s has no Components" % script)
    for group in groups:
        for entry in group.findall("File"):
            entry_family = entry.get("lang-family", "")
            if entry_family and entry_family.upper() != family.upper():
                continue
            name = entry.get("name")
            if not name.startswith(DEST):
                fail("a component outside $DEST: %s" % name)
            source = entry.text or name.split("\\")[-1]
            print("%s\t%s" % (name[len(DEST):], source))


def setting(script, name):
    root = ElementTree.parse(script).getroot()
    values = [item.get("value") for item in root.findall("product/Settings/*") if item.get("name") == name]
    if len(values) != 1:
        fail("%s has %d settings named %s" % (script, len(values), name))
    print(values[0])


def main(argv):
    if len(argv) == 3 and argv[1] == "ini":
        ini_lines(text_of(open(argv[2], "rb").read()))
    elif len(argv) == 4 and argv[1] == "package":
        for name, content in ipk5_package.decode(argv[2], argv[3]):
            print("%d\t%s" % (len(content), name))
    elif len(argv) == 5 and argv[1] == "package-ini":
        found = [content for name, content in ipk5_package.decode(argv[2], argv[3]) if name == argv[4]]
        if len(found) != 1:
            fail("%s holds %d entries named %s" % (argv[2], len(found), argv[4]))
        ini_lines(text_of(found[0]))
    elif len(argv) == 4 and argv[1] == "setting":
        setting(argv[2], argv[3])
    elif len(argv) == 4 and argv[1] == "components":
        components(argv[2], argv[3])
    else:
        fail(__doc__)


if __name__ == "__main__":
    main(sys.argv)
