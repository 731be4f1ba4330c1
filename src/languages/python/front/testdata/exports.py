"""Functions and classes the export reader sees."""
import argparse
import functools
import os


def add(a, b):
    return a + b


def _private(x):
    return x


def scale(values: list[float], factor=2, *, unit: str = "m") -> list[float]:
    return [v * factor for v in values]


def area(w, h):
    return w * h * 0.5 - 1


def parse(text: "str | None") -> Optional[dict[str, int]]:
    return None


def log(message):
    print(message)


def log_to_stderr(message):
    print(message, file=sys.stderr)


def home():
    return os.environ["HOME"]


def stamp():
    return time.time()


def push(items: list[int], value: int) -> None:
    items.append(value)


def apply(fn, x):
    return fn(x)


def varargs(*args, **kwargs):
    return args


@functools.lru_cache(maxsize=None)
def cached(n: int) -> int:
    return n


@app.route("/")
def index():
    return "hi"


def nothing(x: int):
    x + 1


def generate(n: int):
    yield n


def make_parser() -> argparse.ArgumentParser:
    return argparse.ArgumentParser()


def main():
    run(add(1, 2))


class Shape(Base, metaclass=Meta):
    sides = 0
    _hidden = 1

    def __init__(self, name: str, size=1.0):
        self.name = name
        self._cache = {}

    def __repr__(self):
        return self.name

    def grow(self, by: float) -> "Shape":
        return Shape(self.name)

    @staticmethod
    def unit():
        return 1

    async def fetch(self):
        return 1

    def _internal(self):
        return 2


class Point:
    def __init__(self, x: int, y: int):
        pass

    def norm(self) -> float:
        return 0.0


if __name__ == '__main__':
    main()
