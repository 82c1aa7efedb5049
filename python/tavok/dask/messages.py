"""What the Dask command's messages say, and the errors that carry them:
names quoted as tavok-batch quotes them, each message on one line."""

import os


class TavokBatchFailed(RuntimeError):
    """tavok-batch could not be run on a range, or said it failed."""


class Failed(RuntimeError):
    """The job cannot be done; the message says why, in one line."""


class Misused(Failed):
    """A usage error found past the options."""


_PLAIN = frozenset(b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789%+,-./@_")


def quoted(name):
    """A file's name as messages show it, quoted as tavok-batch quotes it
    (as GNU tools do): as it is when every byte is plain, otherwise in
    single quotes, with a quote written '\\'' and each control byte written
    outside the quotes as $'\\n' or $'\\ooo'. So no name can split a message
    or pass for part of it; a ':' is quoted too, since it would run into the
    line number of a report."""
    data = os.fsencode(name)
    if data and all(c in _PLAIN or c >= 0x80 for c in data):
        return os.fsdecode(data)
    q = bytearray()
    inside = False  # within single quotes
    for c in data:
        control = c < 0x20 or c == 0x7F
        if inside == (control or c == 0x27):
            q += b"'"
            inside = not inside
        if c == 0x27:
            q += b"\\'"
        elif control:
            q += b"$'\\" + (b"abtnvfr"[c - 7:c - 6] if 7 <= c <= 13 else b"%03o" % c) + b"'"
        else:
            q.append(c)
    if inside or not q:
        q += b"'" if inside else b"''"
    return os.fsdecode(bytes(q))


def one_line(text):
    """`text` on one line: a message must not be split by what it quotes."""
    return " ".join(str(text).split())


def reason(e):
    """Why an error happened, in the words of the system where it has some."""
    if isinstance(e, OSError) and e.strerror:
        return e.strerror
    return one_line(e) or type(e).__name__
