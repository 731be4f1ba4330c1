def enc(v, stack=()):
    # The common plain values first, by exact type: subclasses take the checks below.
    kind = type(v)
    if kind is float:
        return _enc_float(v)
    if kind is str:
        return enc_str(v)
    if kind is int:
        return v if -_LIMIT <= v <= _LIMIT else {"$int": str(v)}
    if v is None or v is True or v is False:
        return v
    # An enum member and a named tuple keep their class, which a plain value of the same
    # contents (the member's value, a tuple) does not have for the caller.
    if isinstance(v, enum.Enum):
        return {"$object": kind.__name__, "value": enc(v.value, stack)}
    if isinstance(v, str):
        return enc_str(v)
    if isinstance(v, bool):
        return bool(v)
    if isinstance(v, int):
        return int(v) if -_LIMIT <= v <= _LIMIT else {"$int": str(int(v))}
    if isinstance(v, float):
        return _enc_float(v)
    if isinstance(v, os.PathLike):
        return _enc_path(v)
    if id(v) in stack:
        return {"$cycle": True}
    inner = stack + (id(v),)
    if isinstance(v, list):
        return [enc(x, inner) for x in v]
    if isinstance(v, tuple):
        items = {"$tuple": [enc(x, inner) for x in v]}
        if kind is not tuple and isinstance(getattr(kind, "_fields", None), tuple):
            return {"$object": kind.__name__, "value": items}
        return items
    if isinstance(v, (set, frozenset)):
        return {"$set": sorted((enc(x, inner) for x in v), key=_json_text)}
    if isinstance(v, (bytes, bytearray, memoryview)):
        return {"$bytes": list(bytes(v))}
    if isinstance(v, dict):
        pairs = [(enc(k, inner), enc(x, inner)) for k, x in v.items()]
        # A dict holding the key of a class name is given as pairs, so that no plain dict
        # passes for the object of a class that the marker stands for.
        if "$object" not in v and all(isinstance(k, str) for k, _ in pairs):
            return {k: x for k, x in pairs}
        return {"$dict": [[k, x] for k, x in pairs]}
    marker = standard_value(v, inner)
    if marker is not _NO_VALUE:
        return marker
    if hasattr(v, "__dict__"):
        try:
            attrs = vars(v)
        except TypeError:
            attrs = None
        if isinstance(attrs, dict):
            return {"$object": type(v).__name__, "attrs": enc(dict(attrs), inner)}
    try:
        text = repr(v)
    except Exception:
        return {"$repr": type(v).__name__}
    if " at 0x" in text:
        return {"$repr": type(v).__name__}
    return {"$repr": type(v).__name__, "text": text}


import datetime
import decimal
import enum
import fractions
import uuid

_REAL_DATETIME = datetime.datetime
_REAL_DATE = datetime.date
_REAL_TIME = datetime.time
_REAL_TIMEDELTA = datetime.timedelta
_LIMIT = 2 ** 53
_INF = float("inf")
_NO_VALUE = object()


def enc_str(s):
    try:
        s.encode("utf-8")
        return s
    except UnicodeEncodeError:
        data = s.encode("utf-16-le", "surrogatepass")
        return {"$utf16": [data[i] | (data[i + 1] << 8) for i in range(0, len(data), 2)]}


def _enc_float(v):
    # is_integer() is false for NaN and the infinities, true for -0.0.
    if not float.is_integer(v):
        if v != v:
            return {"$num": "NaN"}
        if v == _INF or v == -_INF:
            return {"$num": "Infinity" if v > 0 else "-Infinity"}
        return float(v)
    if v == 0 and math.copysign(1.0, v) < 0:
        return {"$num": "-0"}
    return {"$float": float.__repr__(v)}


def _enc_path(v):
    name = os.fspath(v)
    if isinstance(name, bytes):
        try:
            return {"$path": name.decode("utf-8")}
        except UnicodeDecodeError:
            return {"$path": {"$bytes": list(name)}}
    try:
        name.encode("utf-8")
        return {"$path": name}
    except UnicodeEncodeError:
        return {"$path": {"$bytes": list(os.fsencode(name))}}


# json.dumps(v, ensure_ascii=False) builds an encoder at every call; this one is built once.
_TEXT_ENCODER = json.JSONEncoder(ensure_ascii=False)


def _one_shot_encoder():
    """JSONEncoder.encode without the encoder it builds anew at every call: the C encoder it
    would build, built once. Coded values hold no cycles (the codec marks them), so it keeps no
    markers. None where the C encoder is missing or takes other arguments."""
    make = getattr(json.encoder, "c_make_encoder", None)
    if make is None:
        return None
    e = _TEXT_ENCODER
    try:
        encode = make(None, e.default, json.encoder.encode_basestring, e.indent, e.key_separator,
                      e.item_separator, e.sort_keys, e.skipkeys, e.allow_nan)
        probe = {"a": [1, 2.5, "\u00e9", None, True], "b": {"c": -0.0}}
        if "".join(encode(probe, 0)) != _TEXT_ENCODER.encode(probe):
            return None
    except Exception:
        return None

    def one_shot(v):
        if isinstance(v, str):
            return _TEXT_ENCODER.encode(v)
        return "".join(encode(v, 0))
    return one_shot


_json_text = _one_shot_encoder() or _TEXT_ENCODER.encode


def standard_value(v, stack):
    """The marker of a standard-library value, or _NO_VALUE for any other value."""
    if isinstance(v, _REAL_DATETIME):
        return {"$datetime": v.isoformat()}
    if isinstance(v, _REAL_DATE):
        return {"$date": v.isoformat()}
    if isinstance(v, _REAL_TIME):
        return {"$time": v.isoformat()}
    if isinstance(v, _REAL_TIMEDELTA):
        return {"$timedelta": [v.days, v.seconds, v.microseconds]}
    if isinstance(v, decimal.Decimal):
        return {"$decimal": str(v)}
    if isinstance(v, fractions.Fraction):
        return {"$fraction": [str(v.numerator), str(v.denominator)]}
    if isinstance(v, uuid.UUID):
        return {"$uuid": str(v)}
    if isinstance(v, complex):
        return {"$complex": [enc(v.real, stack), enc(v.imag, stack)]}
    if isinstance(v, range):
        return {"$range": [str(v.start), str(v.stop), str(v.step)]}
    module = getattr(type(v), "__module__", "") or ""
    if (module == "numpy" or module.startswith("numpy.")) and hasattr(v, "tolist"):
        dtype = getattr(v, "dtype", None)
        shape = getattr(v, "shape", None)
        return {"$numpy": {"dtype": "" if dtype is None else str(dtype),
                           "shape": [] if shape is None else list(shape),
                           "values": enc(v.tolist(), stack)}}
    return _NO_VALUE
