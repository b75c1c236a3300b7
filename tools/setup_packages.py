"""Prepares the two folders that the build packs into setup.exe's packages.

  setup_packages.py product OUT SRC [--add NAME=FILE]... [--generate NAME=BYTES]...
      Makes OUT a copy of the product folder SRC, adds built files under the given names
      and writes deterministic data files of the given sizes. A file named "Uninstall.ini"
      at the top of the product is refused: it would turn the installer into the
      uninstaller.
  setup_packages.py setup OUT RESOURCES PRODUCT [--add NAME=FILE]...
      Makes OUT a copy of the RESOURCES folder, with the built files added under the given
      names, whose "Install.xml" gets the Components
      group of the product folder PRODUCT: one entry per file, in name order, installed
      under "$DEST" at its relative path. Files under a top-level folder "@XX" are for the
      language family XX only and install without that folder ("@DE\\Help\\a.txt" goes to
      "$DEST\\Help\\a.txt" when the chosen language's family is DE).

Names use backslashes, as inside the packages. Every failure prints one line on stderr
and exits with 1.
"""
import hashlib
import os
import re
import shutil
import sys
from xml.sax.saxutils import escape, quoteattr

SCRIPT_NAME = "Install.xml"
UNINSTALL_LIST = "uninstall.ini"
COMPONENTS_PLACEHOLDER = re.compile(r"<Components\s*/>")
FAMILY_FOLDER = re.compile(r"^@([A-Za-z]+)$")


def fail(message):
    print("setup_packages: " + message, file=sys.stderr)
    sys.exit(1)


def fresh_folder(path):
    if os.path.isdir(path):
        shutil.rmtree(path)
    os.makedirs(path)


def target_path(root, name):
    full = os.path.join(root, *name.split("\\"))
    os.makedirs(os.path.dirname(full), exist_ok=True)
    return full


def pairs(values, option):
    result = []
    for value in values:
        name, sep, rest = value.partition("=")
        if not sep or not name or not rest:
            fail("%s expects NAME=VALUE, not %r" % (option, value))
        result.append((name, rest))
    return result


def deterministic_data(name, size):
    """Bytes that look like real program data: hashed noise with repeated pieces between runs
    of structured records, so that compression gains some but not all; the same every build."""
    out = bytearray()
    seed = hashlib.sha256(name.encode("utf-8")).digest()
    counter = 0
    while len(out) < size:
        block = hashlib.sha256(seed + counter.to_bytes(8, "little")).digest()
        counter += 1
        if block[0] < 96:
            record = b"entry %08d flags %02x name %s\r\n" % (counter, block[1], block[2:10].hex().encode())
            out += record * (1 + block[3] % 4)
        else:
            out += block + hashlib.sha256(block).digest() + block[:16] * 2
    return bytes(out[:size])


def add_files(out, adds):
    for name, source in pairs(adds, "--add"):
        shutil.copyfile(source, target_path(out, name))


def stage_product(out, src, adds, generates):
    if not os.path.isdir(src):
        fail("product folder %r does not exist" % src)
    for entry in os.listdir(src):
        if entry.lower() == UNINSTALL_LIST:
            fail("the product folder holds %r, which would make setup.exe an uninstaller" % entry)
    fresh_folder(out)
    shutil.copytree(src, out, dirs_exist_ok=True)
    add_files(out, adds)
    for name, size in pairs(generates, "--generate"):
        if not size.isdigit():
            fail("--generate %s: the size must be a number of bytes" % name)
        with open(target_path(out, name), "wb") as f:
            f.write(deterministic_data(name, int(size)))


def product_files(product):
    names = []
    for folder, _, files in os.walk(product):
        for f in files:
            names.append(os.path.relpath(os.path.join(folder, f), product).replace(os.sep, "\\"))
    return sorted(names)


def component_entry(name):
    parts = name.split("\\")
    family = FAMILY_FOLDER.match(parts[0]) if len(parts) > 1 else None
    installed = "\\".join(parts[1:]) if family else name
    attributes = "name=" + quoteattr("$DEST\\" + installed)
    if family:
        attributes += " lang-family=" + quoteattr(family.group(1).upper())
    return "      <File %s>%s</File>" % (attributes, escape(name))


def stage_setup(out, resources, product, adds):
    template_path = os.path.join(resources, SCRIPT_NAME)
    if not os.path.isfile(template_path):
        fail("%r has no %s" % (resources, SCRIPT_NAME))
    with open(template_path, encoding="utf-8") as f:
        template = f.read()
    if len(COMPONENTS_PLACEHOLDER.findall(template)) != 1:
        fail("%s must hold exactly one empty <Components/> element" % template_path)
    entries = [component_entry(name) for name in product_files(product)]
    components = "<Components>\n" + "\n".join(entries) + "\n    </Components>"
    script = COMPONENTS_PLACEHOLDER.sub(lambda _: components, template)
    fresh_folder(out)
    shutil.copytree(resources, out, dirs_exist_ok=True)
    add_files(out, adds)
    with open(os.path.join(out, SCRIPT_NAME), "w", encoding="utf-8", newline="\r\n") as f:
        f.write(script)


def options(args, names):
    """Splits args into positional values and the values of the repeatable options."""
    positional, found = [], {name: [] for name in names}
    i = 0
    while i < len(args):
        if args[i] in found:
            if i + 1 >= len(args):
                fail("%s needs a value" % args[i])
            found[args[i]].append(args[i + 1])
            i += 2
        else:
            positional.append(args[i])
            i += 1
    return positional, found


def main(argv):
    if len(argv) >= 2 and argv[1] == "product":
        positional, found = options(argv[2:], ["--add", "--generate"])
        if len(positional) != 2:
            fail(__doc__)
        stage_product(positional[0], positional[1], found["--add"], found["--generate"])
    elif len(argv) >= 2 and argv[1] == "setup":
        positional, found = options(argv[2:], ["--add"])
        if len(positional) != 3:
            fail(__doc__)
        stage_setup(positional[0], positional[1], positional[2], found["--add"])
    else:
        fail(__doc__)


if __name__ == "__main__":
    main(sys.argv)
