#!/usr/bin/env python3
"""Checks the text importer's e-mail matcher against Python's re.fullmatch of the same
expression over a generated corpus: valid and invalid addresses, label lengths around the
limit of 63 characters, every printable ASCII character in each position, and non-ASCII text.

    email_expression_corpus.py WINE_SH MATCH_EXE WORK_DIR

WINEPREFIX and QIRO_HOST_FOLDER must be set (as for cmake/wine.sh); WORK_DIR lies below
QIRO_HOST_FOLDER.
"""
import itertools
import os
import random
import re
import subprocess
import sys

EXPRESSION = (r"^[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?"
              r"(?:\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*$")
PRINTABLE = [chr(c) for c in range(0x20, 0x7F)]
NON_ASCII = ["\u00e9", "\u00df", "\u0430", "\u4e2d", "\uff21", "\uff10", "\u200b", "\U0001F600", "\u0131", "\u212a"]


def label(length, fill="a"):
    if length <= 2:
        return "b" * length
    return "b" + fill * (length - 2) + "c"


def corpus():
    words = [
        "a@b", "a@b.c", "user@example.com", "first.last@sub.example.co.uk", "x+tag@mail-server.org",
        "!#$%&'*+/=?^_`{|}~-@x.y", ".@a", "a.@a", "..@a", "a@b-c", "a@-b", "a@b-", "a@b--c", "a@1", "a@1.2.3",
        "@", "@a", "a@", "a@.b", "a@b.", "a@b..c", "a@@b", "a@b@c", "a b@c", "a@b c", "a\t@b", "a@b_c", "a@b.c-",
        "A@B.COM", "user@EXAMPLE.com", "a\"b@c", "a(b)@c", "a,b@c", "a;b@c", "a:b@c", "a<b@c", "a[b]@c",
        "a\\b@c", "a@[1.2.3.4]", "a", "ab.cd", "www.example.com", "mailto:a@b.c",
    ]
    # Domain labels around the 63-character limit, alone and between other labels, with
    # letters, digits and hyphens inside.
    for length in list(range(1, 6)) + list(range(60, 67)):
        for fill in ("a", "-", "7"):
            text = label(length, fill)
            words += [f"u@{text}", f"u@{text}.com", f"u@x.{text}", f"u@x.{text}.y", f"u@{text}-", f"u@-{text}"]
    words.append("u@" + ".".join(label(63) for _ in range(4)))
    words.append("u@" + ".".join(label(63) for _ in range(3)) + "." + label(64))
    words.append("l" * 300 + "@" + "d" * 63)
    # Every printable ASCII character and a few others in the local part, in a label, at a
    # label's edges and in place of the "@" and the ".".
    for c in PRINTABLE + NON_ASCII:
        words += [f"a{c}b@c.d", f"{c}@c.d", f"a@b{c}c.d", f"a@{c}b.d", f"a@b{c}.d", f"a@b.d{c}", f"a{c}b.d",
                  f"a@b{c}d"]
    # Random words from an alphabet weighted towards the characters that matter.
    rng = random.Random(20261212)
    alphabet = "aZ09-.@_+" + "".join(PRINTABLE[::7]) + "\u00e9\u4e2d"
    for _ in range(4000):
        words.append("".join(rng.choice(alphabet) for _ in range(rng.randint(1, 12))))
    for _ in range(1000):
        local = "".join(rng.choice("abc.+-_") for _ in range(rng.randint(1, 5)))
        labels = [label(rng.choice([1, 2, 3, 62, 63, 64]), rng.choice("a-9")) for _ in range(rng.randint(1, 3))]
        words.append(local + "@" + ".".join(labels))
    # Short words over a tiny alphabet, exhaustively.
    for length in range(1, 6):
        words += ["".join(t) for t in itertools.product("a-.@", repeat=length)]
    # One word per line: words with line breaks cannot travel, and the importer never
    # passes them (line breaks end a word).
    return [w for w in dict.fromkeys(words) if "\n" not in w and "\r" not in w and w]


def winpath(wine_sh, path):
    return subprocess.run(["sh", wine_sh, "winpath", path], check=True, capture_output=True,
                          text=True).stdout.strip()


def main():
    wine_sh, match_exe, work_dir = sys.argv[1:4]
    os.makedirs(work_dir, exist_ok=True)
    work_dir = os.path.abspath(work_dir)
    words = corpus()
    corpus_file = os.path.join(work_dir, "email-corpus.txt")
    results_file = os.path.join(work_dir, "email-results.txt")
    if os.path.exists(results_file):
        os.remove(results_file)
    with open(corpus_file, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(words))
    run = subprocess.run(["sh", wine_sh, "run", match_exe, winpath(wine_sh, corpus_file),
                          winpath(wine_sh, results_file)])
    if run.returncode != 0:
        print(f"the matcher exited with {run.returncode}", file=sys.stderr)
        return 1
    with open(results_file, encoding="ascii") as f:
        results = f.read().split("\n")[:-1]
    if len(results) != len(words):
        print(f"{len(words)} words, {len(results)} results", file=sys.stderr)
        return 1
    pattern = re.compile(EXPRESSION)
    mismatches = [(w, r) for w, r in zip(words, results) if (pattern.fullmatch(w) is not None) != (r == "1")]
    for word, result in mismatches[:50]:
        print(f"disagree on {word!r}: matcher {result}, Python {int(not int(result))}", file=sys.stderr)
    matched = sum(r == "1" for r in results)
    print(f"{len(words)} words, {matched} match, {len(mismatches)} disagreements")
    return 1 if mismatches or matched < 100 else 0


if __name__ == "__main__":
    sys.exit(main())
