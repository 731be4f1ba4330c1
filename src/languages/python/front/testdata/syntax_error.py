def good(x: int) -> int:
    return x


def broken(:
    pass


def after(y: str) -> str:
    return y
