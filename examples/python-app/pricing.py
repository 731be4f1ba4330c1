"""Price arithmetic: pure functions worth porting."""
from textutil import slugify


def total(prices: list[float], quantities: list[int]) -> float:
    result = 0.0
    for price, quantity in zip(prices, quantities):
        result += price * quantity
    return round(result, 2)


def apply_discount(amount: float, percent: float) -> float:
    if percent < 0 or percent > 100:
        raise ValueError("percent out of range")
    return amount - amount * percent / 100


def split_evenly(cents: int, people: int) -> list[int]:
    share = cents // people
    rest = cents % people
    return [share + 1 if i < rest else share for i in range(people)]


def sku(name: str, size: int) -> str:
    return f"{slugify(name)}-{size}"
