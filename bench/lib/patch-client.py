#!/usr/bin/env python3
"""Changes a client folder the way a game patch changes a client, in place, the same way for
the same seed and folder:

    bench/lib/patch-client.py [--seed S] FOLDER

Of its files (sorted by path, then drawn with the seed): 5 % rewritten (new bytes of about the
same size), 10 % edited in place at 2 to 5 spots each (bytes inserted, deleted or overwritten,
200 B to 4 KiB a spot), 2 % added, 1 % removed and 3 renamed (same contents, new name in the
same folder); at least one of each kind. New bytes are made as torvane-sample-client makes
them, so they compress like the rest: text for .ini/.int/.txt/.htm, otherwise blocks of noise,
records with small variations, sparse runs and embedded text. Every file written gets a
modification time at least 2 s past its old one, so a copy of the old folder never takes it
for unchanged by size and time. Prints one line per kind of change."""
import argparse
import os
import random
import struct
import time

WORDS = [
    "sword", "shield", "elven", "dwarf", "castle", "siege", "quest", "npc", "monster", "level",
    "skill", "buff", "mana", "hp", "guard", "village", "temple", "dungeon", "boss", "raid",
    "clan", "alliance", "trade", "craft", "recipe", "armor", "weapon", "drop", "rate", "spawn",
    "=", "0", "1", "true", "false", "name", "id", "type", "value", "effect",
]
TEXT_EXTENSIONS = (".ini", ".int", ".txt", ".htm")


def is_text(path):
    return path.lower().endswith(TEXT_EXTENSIONS)


def text_bytes(size, rnd):
    out = []
    length = 0
    while length < size:
        line = []
        for _ in range(3 + rnd.randrange(10)):
            word = rnd.choice(WORDS)
            if rnd.randrange(6) == 0:
                word += str(rnd.randrange(100000))
            line.append(word + " ")
        line.append("\r\n")
        piece = "".join(line)
        out.append(piece)
        length += len(piece)
    return "".join(out).encode()[:size]


def record_bytes(size, rnd):
    a = rnd.getrandbits(32)
    b = 0
    out = bytearray()
    while len(out) < size:
        a = (a + rnd.randrange(16)) & 0xFFFFFFFF
        b = (b * 3 + rnd.randrange(4)) & 0xFF
        out += struct.pack("<IB2xB", a, b, 0x3F)
    return bytes(out[:size])


def sparse_bytes(size, rnd):
    out = bytearray(size)
    for _ in range(size // 64):
        out[rnd.randrange(size)] = rnd.randrange(256)
    return bytes(out)


def binary_bytes(size, rnd):
    out = bytearray()
    while len(out) < size:
        block = min(size - len(out), 4096 + rnd.randrange(60000))
        kind = rnd.randrange(4)
        if kind == 0:
            out += rnd.randbytes(block)
        elif kind == 1:
            out += record_bytes(block, rnd)
        elif kind == 2:
            out += sparse_bytes(block, rnd)
        else:
            out += text_bytes(block, rnd)
    return bytes(out[:size])


def new_bytes(path, size, rnd):
    return text_bytes(size, rnd) if is_text(path) else binary_bytes(size, rnd)


def edit_in_place(path, data, rnd):
    data = bytearray(data)
    for _ in range(2 + rnd.randrange(4)):
        length = 200 + rnd.randrange(4096 - 200 + 1)
        at = rnd.randrange(len(data) + 1)
        kind = rnd.choice(("insert", "delete", "overwrite"))
        if kind == "insert" or not data:
            data[at:at] = new_bytes(path, length, rnd)
        elif kind == "delete":
            del data[at:at + length]
        else:
            data[at:at + length] = new_bytes(path, len(data[at:at + length]), rnd)
    return bytes(data)


def write(folder, path, data, old_mtime_ns=0):
    full = os.path.join(folder, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as out:
        out.write(data)
    stamp = max(time.time_ns(), old_mtime_ns + 2_000_000_000)
    os.utime(full, ns=(stamp, stamp))


def read(folder, path):
    with open(os.path.join(folder, path), "rb") as source:
        return source.read()


def new_name(path, taken, rnd):
    folder, name = os.path.split(path)
    stem, extension = os.path.splitext(name)
    while True:
        candidate = os.path.join(folder, f"{stem.rstrip('0123456789')}{rnd.randrange(10000, 100000)}{extension}")
        if candidate not in taken:
            taken.add(candidate)
            return candidate


def share(count, percent):
    return max(1, round(count * percent / 100))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder", help="the client folder, changed in place")
    parser.add_argument("--seed", type=int, default=1, help="the same seed gives the same patch (default 1)")
    args = parser.parse_args()
    rnd = random.Random(args.seed)

    files = sorted(os.path.relpath(os.path.join(root, name), args.folder)
                   for root, _, names in os.walk(args.folder) for name in names)
    if len(files) < 6:
        parser.error(f"{args.folder} holds {len(files)} files; a patch needs at least 6")
    taken = set(files)
    drawn = rnd.sample(files, len(files))
    counts = {"rewritten": share(len(files), 5), "edited": share(len(files), 10),
              "removed": share(len(files), 1), "renamed": 3}
    picked = {}
    for kind, count in counts.items():
        picked[kind], drawn = drawn[:count], drawn[count:]
    sizes = [os.path.getsize(os.path.join(args.folder, path)) for path in files]

    changed = {kind: 0 for kind in ("rewritten", "edited", "added", "removed", "renamed")}
    for path in picked["rewritten"]:
        old = os.stat(os.path.join(args.folder, path))
        size = max(1, round(old.st_size * rnd.uniform(0.9, 1.1)))
        write(args.folder, path, new_bytes(path, size, rnd), old.st_mtime_ns)
        changed["rewritten"] += size
    for path in picked["edited"]:
        old = os.stat(os.path.join(args.folder, path))
        data = edit_in_place(path, read(args.folder, path), rnd)
        write(args.folder, path, data, old.st_mtime_ns)
        changed["edited"] += len(data)
    for _ in range(share(len(files), 2)):
        path = new_name(rnd.choice(files), taken, rnd)
        size = rnd.choice(sizes)
        write(args.folder, path, new_bytes(path, size, rnd))
        changed["added"] += size
    for path in picked["removed"]:
        full = os.path.join(args.folder, path)
        changed["removed"] += os.path.getsize(full)
        os.remove(full)
    for path in picked["renamed"]:
        target = new_name(path, taken, rnd)
        os.rename(os.path.join(args.folder, path), os.path.join(args.folder, target))
        changed["renamed"] += os.path.getsize(os.path.join(args.folder, target))
    # A folder the patch emptied goes too, as it would from an installed client.
    for root, folders, names in os.walk(args.folder, topdown=False):
        if root != args.folder and not os.listdir(root):
            os.rmdir(root)

    added = share(len(files), 2)
    for kind, count in (("rewritten", len(picked["rewritten"])), ("edited", len(picked["edited"])),
                        ("added", added), ("removed", len(picked["removed"])),
                        ("renamed", len(picked["renamed"]))):
        print(f"patch-client: {count} files {kind} ({changed[kind]} bytes)")


if __name__ == "__main__":
    main()
