import numpy as np
import random as r
import a.b as c
from re import compile as rc, sub
from datetime import datetime
from os import environ
from . import sibling
from .pkg import helper as h
from typing import *


def untyped(self, x):
    np.random.rand()
    r.choice(x)
    c.d()
    rc(r"(?<=a)b")
    sub(r"\d+", "", x)
    datetime.now()
    environ.get("HOME")
    x.find("a")
    compile("1", "f", "eval")
    return x[1:2] + x[1]


async def waits(a: int, b=1, *args):
    await a
    yield b


class Plain:
    pass


class Empty():
    pass


class Child(Base):
    def method(self, y: int):
        global counter
        try:
            raise ValueError("%d" % y)
        except ValueError:
            pass
        Foo.bar = y
        self.x = 1
        FOO = 1
        s = {1, 2}
        t = {v for v in s}
        for i in range(3):
            while False:
                pass
        return [i for i in s], {k: k for k in s}, (g for g in s), n % 2, a // b, 1 << n, a ** b, a >> 1, a & b, a / b


@numba.jit
def fast(arr: np.ndarray, other: NDArray[np.float64] = None):
    re.compile(pattern)
    re.compile("abc")
    re.compile(f"{x}+")
    re.compile("a" "b")
    re.compile()
    x %= 3
    return ("a" "b") % (1,)
