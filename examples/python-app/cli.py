"""The command line: it stays in Python."""
import argparse

import requests

from pricing import total


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(prog="inventory")
    parser.add_argument("url")
    return parser


def main() -> None:
    args = build_parser().parse_args()
    rows = requests.get(args.url, timeout=10).json()
    print(total([r["price"] for r in rows], [r["quantity"] for r in rows]))


if __name__ == "__main__":
    main()
