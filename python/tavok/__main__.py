"""python -m tavok: what the package is, and its version."""

import sys

from . import __version__

USAGE = "Usage: python -m tavok [--version | --help]\n"
HELP = USAGE + """\
The tavok package: the exact area axis-parallel boxes with integer corners
share, as numpy ufuncs (import tavok; help(tavok)).

      --help     display this help and exit
      --version  output version information and exit
"""


def main(argv=None):
    args = sys.argv[1:] if argv is None else argv
    if args == ["--version"]:
        sys.stdout.write(f"tavok {__version__}\n")
        return 0
    if args == ["--help"]:
        sys.stdout.write(HELP)
        return 0
    said = f"unrecognized option '{args[0]}'" if args and args[0].startswith("-") else \
        f"extra operand '{args[0]}'" if args else "an option is needed"
    sys.stderr.write(f"python -m tavok: {said}\n"
                     "Try 'python -m tavok --help' for more information.\n")
    return 2


if __name__ == "__main__":
    sys.exit(main())
