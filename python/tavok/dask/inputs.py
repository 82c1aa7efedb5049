"""The Dask command's inputs: what each INPUT names (a local file, taken as
the name it is, or a URL of fsspec's), and how large it is."""

import glob as globbing
import os
import re
import stat

from .messages import Failed, Misused, quoted, reason


class Source(tuple):
    """One INPUT: (shown, path, fs, cwd): the name the user gave it; a local
    path that tavok-batch opens itself, with fs None, or a path in fs, a
    file system of fsspec's; and for a relative local path, the directory it
    is relative to, else None. A plain tuple to the workers, which may not
    have this module."""

    def __new__(cls, shown, path, fs=None, cwd=None):
        return tuple.__new__(cls, (shown, path, fs, cwd))


def size_of(source):
    shown, path, fs, _ = source
    if fs is not None:
        try:
            size = fs.size(path)
        except Exception as e:
            raise Failed(f"cannot read {quoted(shown)}: {reason(e)}") from None
        if size is None:
            raise Failed(f"cannot tell the size of {quoted(shown)}, and so cannot cut it into ranges")
        return size
    try:
        st = os.stat(path)
    except OSError as e:
        raise Failed(f"cannot read {quoted(shown)}: {reason(e)}") from None
    if not stat.S_ISREG(st.st_mode):
        raise Failed(f"{quoted(shown)} is not a regular file, and so cannot be cut into ranges")
    return st.st_size


_SCHEME = re.compile(r"([A-Za-z][A-Za-z0-9+.-]*)://")


def url_scheme(name):
    """The scheme of `name` when it is a URL: when it begins with SCHEME://
    for a scheme fsspec knows. Any other name is a local file's."""
    m = _SCHEME.match(name)
    if m is None:
        return None
    import fsspec
    known = set(fsspec.available_protocols()) | set(fsspec.registry)
    return m.group(1) if m.group(1) in known else None


def sources(inputs, glob=False):
    """The Sources the INPUTs name, in order: each taken literally, or with
    `glob`, expanded as a pattern in sorted order."""
    found = []
    cwd = None
    for name in inputs:
        scheme = url_scheme(name)
        if scheme in (None, "file"):
            prefix = "" if scheme is None else "file://"
            local = name[len(prefix):]
            if local == "-" and not glob:
                raise Misused("'-' would be standard input, which cannot be cut into ranges; "
                              "a file named - is ./-")
            paths = sorted(globbing.glob(local)) if glob else [local]
            if glob and not paths:
                raise Failed(f"{quoted(name)}: no file matches it")
            for p in paths:
                if p == "-":
                    p = "./-"
                if cwd is None and not os.path.isabs(p):
                    try:
                        cwd = os.getcwd()
                    except OSError as e:
                        raise Failed(f"cannot tell the directory {quoted(name)} is relative to: "
                                     f"{reason(e)}") from None
                found.append(Source(name if not glob else prefix + p, p, None,
                                    None if os.path.isabs(p) else cwd))
            continue
        import fsspec
        try:
            fs, path = fsspec.core.url_to_fs(name)
            paths = sorted(fs.glob(path)) if glob else [path]
        except Exception as e:
            raise Failed(f"cannot read {quoted(name)}: {reason(e)}") from None
        if glob and not paths:
            raise Failed(f"{quoted(name)}: no file matches it")
        chain = name[name.index("::"):] if "::" in name else ""
        found += [Source(name if not glob else fs.unstrip_protocol(p) + chain, p, fs)
                  for p in paths]
    return found
