#!/usr/bin/env python3
"""Damaged copies of a setup program: damage.py SETUP OUTDIR COUNT SEED [SAMPLE]

Writes into OUTDIR one file per damage and prints a line "NAME WHAT" for each: truncations at every
boundary of the appended package (its fields and blocks) and inside every block, and COUNT copies with
one byte changed at positions spread over the whole package, drawn with SEED. With SAMPLE, only that
many of the truncations and of the byte changes, spread evenly over them."""
import os
import random
import struct
import sys

MARKER = b"{40912C48-ED16-46D1-AF3E-3FD22C6AA2A4}" * 2


# The protection flag of a sealed package, and the size of the header that follows it.
SEALED = 2
SEAL_HEADER = 83


def boundaries(data):
    """The package's field and block starts, and the middle and the header end of every block."""
    # The last signature: the program image in front of it may hold the text too.
    start = data.rindex(MARKER) + len(MARKER)
    cuts, inside = [start], []
    pos = start + 4
    cuts.append(pos)
    pos += 8  # the unpacked size of the first block

    def block(pos):
        unpacked, stored = struct.unpack_from("<qq", data, pos)
        cuts.append(pos)
        inside.extend([pos + 8, pos + 16, pos + 16 + stored // 2, pos + 16 + max(stored - 1, 0)])
        return pos + 16 + stored, unpacked

    pos, _ = block(pos)
    cuts.append(pos)  # the protection flag
    flag = data[pos]
    pos += 1
    if flag == SEALED:
        # The sealed header: salt, key check and checksum; a cut in its middle too.
        cuts.append(pos)
        inside.append(pos + SEAL_HEADER // 2)
        pos += SEAL_HEADER
    cuts.append(pos)
    pos += 8
    pos, _ = block(pos)
    cuts.append(pos)
    (total,) = struct.unpack_from("<q", data, pos)
    pos += 8
    done = 0
    while done < total and pos < len(data):
        pos, unpacked = block(pos)
        done += unpacked
    cuts.append(pos)
    return start, sorted(set(cuts)), sorted(set(inside))


def spread(items, count):
    if count is None or count >= len(items):
        return items
    return [items[i * len(items) // count] for i in range(count)]


def main():
    setup, out, count, seed = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    sample = int(sys.argv[5]) if len(sys.argv) > 5 else None
    data = open(setup, "rb").read()
    start, cuts, inside = boundaries(data)
    os.makedirs(out, exist_ok=True)
    base = os.path.splitext(os.path.basename(setup))[0]
    truncations = [(p, "boundary") for p in cuts] + [(p, "inside") for p in inside]
    truncations = [t for t in truncations if t[0] < len(data)]
    for p, kind in spread(sorted(truncations), sample):
        name = f"{base}-cut{p - start}.exe"
        open(os.path.join(out, name), "wb").write(data[:p])
        print(name, f"truncated at package byte {p - start} ({kind} of a block)")
    rng = random.Random(seed)
    # Distinct positions: a position drawn twice would name one copy twice, and the second run would find
    # it already removed.
    changes = sorted(rng.sample(range(start, len(data)), min(count, len(data) - start)))
    for p in spread(changes, sample):
        changed = bytearray(data)
        changed[p] ^= rng.randrange(1, 256)
        name = f"{base}-byte{p - start}.exe"
        open(os.path.join(out, name), "wb").write(changed)
        print(name, f"byte {p - start} of the package changed")


main()
