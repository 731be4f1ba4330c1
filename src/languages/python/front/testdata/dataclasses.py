from dataclasses import dataclass, field
from typing import ClassVar, Optional


@dataclass
class Item:
    name: str
    count: int = 0
    tags: list[str] = field(default_factory=list)
    note: Optional[str] = None
    registry: ClassVar[dict] = {}


@dataclass(frozen=True)
class Empty:
    pass


class NotData:
    value: int


def build():
    @dataclass
    class Inner:
        x: int
