"""Reports that depend on the machine: these stay in Python."""
import os
import time

from pricing import total


def stamp() -> float:
    return time.time()


def report_path() -> str:
    return os.environ.get("REPORT_DIR", ".")


def print_summary(prices: list[float], quantities: list[int]) -> None:
    print(f"total: {total(prices, quantities)}")
