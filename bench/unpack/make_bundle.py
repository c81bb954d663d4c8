#!/usr/bin/env python3
"""Writes a game bundle for the unpacking benchmark into FOLDER: thousands of
files, executables and framework-style symbolic links, with both compressible
(text-like) and incompressible (asset-like) contents. The same seed gives the
same bundle, so that every run measures the same archive."""

import os
import random
import sys

rng = random.Random(2)
WORDS = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
         for _ in range(3000)]


def text(size):
    out, length = [], 0
    while length < size:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 14))) + "\n"
        out.append(line)
        length += len(line)
    return "".join(out).encode()[:size]


def noise(size):
    return rng.randbytes(size)


def binary(size):
    # Code-like: stretches of noise between stretches of tables and strings.
    parts, length = [], 0
    while length < size:
        part = noise(4096) if rng.random() < 0.5 else text(4096)
        parts.append(part)
        length += len(part)
    return b"".join(parts)[:size]


def write(path, data, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def link(path, target):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    os.symlink(target, path)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_bundle.py FOLDER")
    contents = os.path.join(sys.argv[1], "Quorvane 2.app", "Contents")
    mib = 1 << 20

    write(os.path.join(contents, "Info.plist"), text(2000))
    # A program that starts and ends at once, carried by a binary's bulk.
    write(os.path.join(contents, "MacOS", "Quorvane 2"),
          b"#!/bin/sh\nexit 0\n" + binary(24 * mib), 0o755)
    for i in range(3):
        write(os.path.join(contents, "MacOS", f"helper{i}"), binary(512 * 1024), 0o755)

    for i in range(12):
        name = f"Engine{i}"
        fw = os.path.join(contents, "Frameworks", f"{name}.framework")
        version = os.path.join(fw, "Versions", "A")
        write(os.path.join(version, name), binary(rng.randint(1, 3) * mib), 0o755)
        for h in range(20):
            write(os.path.join(version, "Headers", f"{name}_{h}.h"), text(rng.randint(500, 8000)))
        write(os.path.join(version, "Resources", "Info.plist"), text(1500))
        link(os.path.join(fw, "Versions", "Current"), "A")
        link(os.path.join(fw, name), f"Versions/Current/{name}")
        link(os.path.join(fw, "Headers"), "Versions/Current/Headers")
        link(os.path.join(fw, "Resources"), "Versions/Current/Resources")

    resources = os.path.join(contents, "Resources")
    for i in range(30):
        write(os.path.join(resources, "paks", f"pak{i:02}.pak"), noise(rng.randint(1, 3) * mib))
    names = []
    for d in range(60):
        for f in range(60):
            path = os.path.join(resources, "data", f"zone{d:02}", f"item{f:02}.txt")
            write(path, text(rng.choice([300, 2000, 9000, 30000])))
            names.append((d, f))
    for i in range(150):
        write(os.path.join(resources, "scripts", f"tool{i:03}.sh"),
              b"#!/bin/sh\n" + text(rng.randint(200, 3000)), 0o755)
    for i, (d, f) in enumerate(rng.sample(names, 400)):
        link(os.path.join(resources, "aliases", f"alias{i:03}"), f"../data/zone{d:02}/item{f:02}.txt")


if __name__ == "__main__":
    main()
