"""Byte ranges of a file, and the rule that shares its lines among them:
a range START..END takes the lines that begin in it, as tavok-batch
--range does, where a line begins at offset 0 or just after an LF. So
ranges that cut a file one after the other take, one after the other,
every line of it once, wherever the cuts fall."""

import re

DEFAULT_BLOCKSIZE = 64 << 20
CHUNK = 1 << 20  # the piece in which a range is read

# The size of a block, as users write sizes: 1048576, 64KiB, 64MiB, 1G. A
# K, M, G or T alone, or followed by iB, is a power of 1024; followed by B, a
# power of 1000.
_UNITS = {"": 1, "B": 1}
for _n, _letter in enumerate("KMGT", 1):
    _UNITS.update({_letter: 1024 ** _n, _letter + "iB": 1024 ** _n, _letter + "B": 1000 ** _n})


def parse_size(text):
    """The number of bytes `text` says, a whole number above 0; ValueError
    with a message for anything else."""
    m = re.fullmatch(r"([0-9]+)([KMGT]i?B?|B)?", text.strip().replace("k", "K"))
    if m is None or m.group(2) is not None and m.group(2) not in _UNITS:
        raise ValueError(f"invalid size {text!r}: give bytes, as 1048576, 64KiB, 64MiB or 1G")
    size = int(m.group(1)) * _UNITS[m.group(2) or ""]
    if size <= 0:
        raise ValueError(f"invalid size {text!r}: a block must hold at least one byte")
    return size


def cut(sizes, blocksize):
    """The ranges (index of the source, START, END) that cut each source of
    the given size into blocks; the last of a file is left open at its end,
    so that it takes every line that begins in it. An empty file has none."""
    ranges = []
    for k, size in enumerate(sizes):
        for start in range(0, size, blocksize):
            end = start + blocksize if start + blocksize < size else None
            ranges.append((k, start, end))
    return ranges


def pieces(f, start, end):
    """The bytes of the lines of `f`, a binary file that can seek, that
    begin in START..END (None for the file's end), in pieces, each with the
    offset of its first byte: the last line is read to its LF or the
    file's end."""
    rest = b""
    at = start  # the offset of rest's first byte
    if start > 0:
        # The line that holds the byte before START belongs to the range
        # before, unless that byte is its LF.
        f.seek(start - 1)
        at = start - 1
        while True:
            rest = f.read(CHUNK)
            if not rest:
                return
            lf = rest.find(b"\n")
            if lf >= 0:
                at, rest = at + lf + 1, rest[lf + 1:]
                break
            at += len(rest)
    if end is not None and at >= end:
        return
    # Up to the first LF at or after END - 1, the end of the last line
    # that begins before END.
    while True:
        if not rest:
            rest = f.read(CHUNK)
            if not rest:
                return
        if end is not None and at + len(rest) > end - 1:
            lf = rest.find(b"\n", max(0, end - 1 - at))
            if lf >= 0:
                yield at, rest[:lf + 1]
                return
        yield at, rest
        at, rest = at + len(rest), b""


def line_starts(parts):
    """The offset where each line of the pieces begins, in order."""
    begins = True  # whether a line begins at the next byte
    for at, data in parts:
        if begins and data:
            yield at
        lf = data.find(b"\n")
        while lf >= 0:
            if lf + 1 < len(data):
                yield at + lf + 1
            lf = data.find(b"\n", lf + 1)
        if data:
            begins = data.endswith(b"\n")
