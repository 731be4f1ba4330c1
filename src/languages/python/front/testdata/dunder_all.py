__all__ = ["b", "a"]
__all__ += ("c",)


def a():
    return 1


def b():
    return 2


def c():
    return 3


def d():
    return 4
