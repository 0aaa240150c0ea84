"""python3 -m strdump PATH...: the strdump command's job on each path, in
this process, for a user who has the module but not the command."""

import argparse
import sys

from . import __version__, dump


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python3 -m strdump",
        description="Writes PATH.txt beside each container PATH: the UTF-16LE listing of its "
                    "code page 932 strings, as the strdump command does.",
        epilog="Exit status: 0 when every listing was written from a sound container, 1 when "
               "any path could not be listed or any container is damaged, 3 out of memory.")
    parser.add_argument("paths", nargs="+", metavar="PATH", help="a container file")
    parser.add_argument("--version", action="version", version=f"%(prog)s {__version__}")
    args = parser.parse_args(argv)
    status = 0
    try:
        for path in args.paths:
            status = max(status, dump(path).status)
    except MemoryError:
        sys.stdout.flush()
        print("strdump: out of memory", file=sys.stderr)
        return 3
    return status


if __name__ == "__main__":
    sys.exit(main())
