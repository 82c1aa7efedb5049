"""The Dask command, python3 -m tavok.dask: its options, its messages, and
the status it exits with."""

import argparse
import math
import os
import signal
import sys
import time

from .job import answer_files
from .messages import Failed, Misused, one_line, quoted
from .ranges import parse_size


def program_name(argv0=None, orig_argv=None):
    """What begins each line the command writes on standard error: the name
    it was run by, as GNU programs say theirs. Run as a module, that is
    `python3 -m tavok.dask`, with the name the Python was run by."""
    argv0 = sys.argv[0] if argv0 is None else argv0
    name = os.path.basename(argv0)
    if name not in ("", "-m", "-c", "__main__.py"):
        return name
    orig_argv = getattr(sys, "orig_argv", None) if orig_argv is None else orig_argv
    python = os.path.basename(orig_argv[0]) if orig_argv else ""
    return f"{python or 'python3'} -m {__package__}"


class _Usage(Exception):
    pass


class _Parser(argparse.ArgumentParser):
    """argparse, its usage errors said in one line as the others are."""

    def error(self, message):
        raise _Usage(message)


class _Signalled(BaseException):
    def __init__(self, number):
        self.number = number


def _on_signal(number, frame):
    # The first signal stops the job; the cleanup it starts is not cut
    # short by another.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    raise _Signalled(number)


def _parser(program, version):
    parser = _Parser(
        prog=program,
        description="Answer pairs of rectangles with tavok-batch on a Dask cluster: each INPUT "
                    "is cut into byte ranges, each answered by tavok-batch on a worker into "
                    "its part of DIR.",
        epilog="The INPUTs, DIR and tavok-batch must be on storage that every worker sees at "
               "the same path. An INPUT is a file's name, taken as it is, or a URL: one that "
               "begins with SCHEME:// for a scheme fsspec knows. Exit status: 0; 1 if the job "
               "failed; 2 for a usage error; 3 if --strict reported a line; 130 or 143 after "
               "SIGINT or SIGTERM.")
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--scheduler", metavar="ADDRESS", help="the scheduler's address, tcp://HOST:PORT")
    where.add_argument("--scheduler-file", metavar="FILE", help="the scheduler's file, as dask-scheduler writes it")
    parser.add_argument("--output", required=True, metavar="DIR",
                        help="the directory for the answers, which must not exist")
    parser.add_argument("--tavok-batch", default="tavok-batch", metavar="PATH",
                        help="tavok-batch on the workers, best an absolute path (default: the one on their PATH)")
    parser.add_argument("--blocksize", default="64MiB", metavar="SIZE",
                        help="bytes of input to a range, and so to a part, as 1048576, 256KiB, 64MiB "
                             "or 1G (default 64MiB)")
    parser.add_argument("--glob", action="store_true",
                        help="take each INPUT as a pattern, expanded in sorted order")
    parser.add_argument("--strict", action="store_true",
                        help="run tavok-batch --strict, its reports on standard error in line order")
    parser.add_argument("--timeout", type=float, default=10, metavar="SECONDS",
                        help="how long to try to reach the scheduler, counted from the start "
                             "(default 10)")
    parser.add_argument("--version", action="version", version=f"{__package__} (tavok) {version}",
                        help="output version information and exit")
    parser.add_argument("inputs", nargs="+", metavar="INPUT")
    return parser


class _Messages:
    """The command's lines on standard error, each begun by its name."""

    def __init__(self, program):
        self.program = program

    def say(self, text):
        """Writes one line on standard error, the bytes of a name as they are."""
        text = str(text).replace("\r\n", " ").replace("\n", " ").replace("\r", " ")
        line = f"{self.program}: {text}\n"
        try:
            data = os.fsencode(line)
        except UnicodeEncodeError:
            data = line.encode("utf-8", "backslashreplace")
        sys.stderr.flush()
        sys.stderr.buffer.write(data)
        sys.stderr.buffer.flush()

    def quiet(self):
        """A failure is said in one line: distributed's and asyncio's own
        logs of lost connections and cancelled tasks would bury it, and a
        warning, such as that the client's Dask is not the workers', is
        said in one line too."""
        import logging
        import warnings
        logging.disable(logging.CRITICAL)
        warnings.showwarning = lambda message, category, *rest, **named: self.say(
            f"warning: {one_line(message)}")


def main(argv=None):
    """Runs the command on `argv` (by default the process's arguments) and
    returns the status it exits with."""
    started = time.monotonic()
    from .. import __version__

    program = program_name()
    messages = _Messages(program)
    hint = f"try '{program} --help'"
    try:
        args = _parser(program, __version__).parse_args(argv)
        try:
            blocksize = parse_size(args.blocksize)
        except ValueError as e:
            raise _Usage(f"--blocksize: {e}") from None
        if not (args.timeout > 0 and math.isfinite(args.timeout)):
            raise _Usage("--timeout: give a number of seconds above 0")
    except _Usage as e:
        messages.say(f"{one_line(e)}; {hint}")
        return 2

    messages.quiet()
    # distributed looks for the code that submitted a job, to show it on its
    # dashboard: here that is this package, and the search costs a tenth of
    # a second.
    import dask
    ignored = dask.config.get("distributed.diagnostics.computations.ignore-modules", [])
    dask.config.set({"distributed.diagnostics.computations.ignore-modules":
                     list(ignored) + ["__main__", "tavok"]})
    signal.signal(signal.SIGINT, _on_signal)
    signal.signal(signal.SIGTERM, _on_signal)
    try:
        lines, reported = answer_files(
            args.output, args.inputs, scheduler=args.scheduler, scheduler_file=args.scheduler_file,
            tavok_batch=args.tavok_batch, blocksize=blocksize, glob=args.glob, strict=args.strict,
            timeout=args.timeout, progress=program if sys.stderr.isatty() else False,
            # The time to load Dask and check the inputs counts too: the
            # command gives up --timeout seconds after it starts.
            deadline=started + args.timeout)
    except _Signalled as s:
        name = "interrupted" if s.number == signal.SIGINT else "terminated"
        messages.say(f"{name}; nothing was written to {quoted(args.output)}")
        return 128 + s.number
    except Misused as e:
        messages.say(f"{e}; {hint}")
        return 2
    except Failed as e:
        messages.say(e)
        return 1
    except Exception as e:  # the scheduler lost, or a worker's error rebuilt here
        messages.say(f"{type(e).__name__}: {one_line(e)}")
        return 1
    sys.stdout.buffer.write(os.fsencode(
        f"{lines} line{'' if lines == 1 else 's'} answered into {quoted(args.output)}\n"))
    return 3 if reported else 0
