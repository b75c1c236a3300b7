"""Writes a copy of an executable with one byte of an embedded package flipped.

  flip_resource_byte.py EXE PACKAGE OUT

PACKAGE is the file that the build embedded as a resource; it must occur exactly once in
EXE. The flipped byte lies in the middle of the package's scrambled payload (after its
12-byte header), so the resource still starts like a package but no longer holds one.
"""
import sys

HEADER = 12


def main(exe_path, package_path, out_path):
    exe = bytearray(open(exe_path, "rb").read())
    package = open(package_path, "rb").read()
    at = exe.find(package)
    if at < 0 or exe.find(package, at + 1) >= 0:
        sys.exit("flip_resource_byte: the package must occur exactly once in %s" % exe_path)
    if len(package) <= HEADER + 1:
        sys.exit("flip_resource_byte: the package has no payload")
    offset = at + HEADER + (len(package) - HEADER) // 2
    exe[offset] ^= 0xFF
    open(out_path, "wb").write(exe)
    print("flipped the byte at offset %d of %s" % (offset, out_path))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
