from pricing import apply_discount, split_evenly, total


def test_total():
    assert total([1.5, 2.0], [2, 3]) == 9.0


def test_discount():
    assert apply_discount(200, 10) == 180


def test_split():
    assert split_evenly(10, 3) == [4, 3, 3]
