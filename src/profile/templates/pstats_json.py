"""Turns a cProfile statistics file into the JSON rows zelvane reads.

Usage: python3 pstats_json.py <statistics file> <output file>
"""

import json
import os
import pstats
import sys
import sysconfig

# Installed packages may lie below the standard library's folder; they are not part of it.
_PACKAGE_FOLDERS = ("site-packages", "dist-packages")


def _standard_library_test():
    stdlib = os.path.realpath(sysconfig.get_paths()["stdlib"])
    seen = {}

    def is_stdlib(file):
        if not file or file[0] in "<~":
            return False
        known = seen.get(file)
        if known is not None:
            return known
        folder = os.path.dirname(os.path.realpath(file))
        if folder == stdlib:
            result = True
        elif folder.startswith(stdlib + os.sep):
            below = folder[len(stdlib) + 1 :].split(os.sep)
            result = not any(part in _PACKAGE_FOLDERS for part in below)
        else:
            result = False
        seen[file] = result
        return result

    return is_stdlib


def main():
    statistics_file, output_file = sys.argv[1], sys.argv[2]
    stats = pstats.Stats(statistics_file).stats
    is_stdlib = _standard_library_test()
    rows = []
    for (file, line, name), (_, calls, own, cumulative, callers) in stats.items():
        rows.append(
            {
                "file": file,
                "line": line,
                "name": name,
                "calls": calls,
                "self": own * 1000,
                "total": cumulative * 1000,
                "stdlib": is_stdlib(file),
                "callers": [
                    {
                        "file": caller_file,
                        "line": caller_line,
                        "name": caller_name,
                        "calls": caller_stats[1],
                        "total": caller_stats[3] * 1000,
                    }
                    for (caller_file, caller_line, caller_name), caller_stats in callers.items()
                ],
            }
        )
    with open(output_file, "w", encoding="utf-8") as out:
        json.dump(rows, out)


if __name__ == "__main__":
    main()
