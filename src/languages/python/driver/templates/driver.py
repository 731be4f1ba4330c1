"""Runs a Python unit's original functions and classes, or its port, case by case.

  driver.py record <inputs> <out>
  driver.py diff <cases> <out> <python folder> <module> <sort|keep> [<sources> [<messages|classes>]]
  driver.py bench <cases> <out> <python folder> <module> <modules file> <minimum ms>
"""

import atexit
import dataclasses
import enum
import importlib
import inspect
import io
import json
import math
import os
import random
import struct
import sys
import threading
import time


# ---- value coding ----------------------------------------------------------------------------
#
# The encoder and its helpers come from the codec template, which `record --from-tests` also puts
# into its capture module, behind a head that imports only atexit, functools, importlib, inspect,
# json, math, os, sys and threading: the codec imports anything else it needs itself.

{{zelvane:codec}}

def dec(v):
    if isinstance(v, list):
        return [dec(x) for x in v]
    if not isinstance(v, dict):
        return v
    if len(v) == 1:
        (key, payload), = v.items()
        value = _dec_marker(key, payload)
        if value is not _NO_VALUE:
            return value
    if set(v) == {"$object", "attrs"} and isinstance(v["$object"], str) and isinstance(v["attrs"], dict):
        cls = _find_class(v["$object"], dataclasses.is_dataclass)
        if cls is not None:
            return cls(**{k: dec(x) for k, x in v["attrs"].items()})
    if set(v) == {"$object", "value"} and isinstance(v["$object"], str):
        # An enum member or a named tuple: made again from its value by its class when one of
        # the loaded modules has it, else the plain value.
        value = dec(v["value"])
        cls = _find_class(v["$object"], _has_plain_value)
        try:
            if cls is not None and issubclass(cls, enum.Enum):
                return cls(value)
            if cls is not None and isinstance(value, tuple):
                return cls(*value)
        except Exception:
            pass
        return value
    return {k: dec(x) for k, x in v.items()}


_NUMS = {"NaN": math.nan, "Infinity": math.inf, "-Infinity": -math.inf, "-0": -0.0}


def _find_class(name, fits):
    for module in list(sys.modules.values()):
        cls = getattr(module, name, None)
        if isinstance(cls, type) and fits(cls):
            return cls
    return None


def _has_plain_value(cls):
    """Whether `cls` is coded as its class name beside a plain value: an enum or a named tuple."""
    return issubclass(cls, enum.Enum) or (
        issubclass(cls, tuple) and isinstance(getattr(cls, "_fields", None), tuple))


def _dec_marker(key, p):
    """The value of a one-key marker, or _NO_VALUE when the payload is not of its form."""
    if key == "$undefined":
        return None
    if key == "$num":
        return _NUMS.get(p, _NO_VALUE) if isinstance(p, str) else _NO_VALUE
    if key == "$float" and isinstance(p, str):
        return float(p)
    if key == "$int" and isinstance(p, str):
        return int(p)
    if key == "$tuple" and isinstance(p, list):
        return tuple(dec(x) for x in p)
    if key == "$set" and isinstance(p, list):
        return set(dec(x) for x in p)
    if key == "$bytes" and isinstance(p, list):
        return bytes(p)
    if key == "$path":
        import pathlib
        if isinstance(p, str):
            return pathlib.Path(p)
        if isinstance(p, dict) and list(p) == ["$bytes"] and isinstance(p["$bytes"], list):
            return pathlib.Path(os.fsdecode(bytes(p["$bytes"])))
        return _NO_VALUE
    if key == "$dict" and isinstance(p, list):
        return {dec(k): dec(x) for k, x in p}
    if key == "$utf16" and isinstance(p, list):
        if not all(type(u) is int and 0 <= u <= 0xFFFF for u in p):
            return _NO_VALUE
        data = b"".join(u.to_bytes(2, "little") for u in p)
        return data.decode("utf-16-le", "surrogatepass")
    return _NO_VALUE


# ---- loading and calling -------------------------------------------------------------------

def _module_folder_and_name(path):
    path = os.path.abspath(path)
    folder, file = os.path.split(path)
    name = os.path.splitext(file)[0]
    while os.path.isfile(os.path.join(folder, "__init__.py")):
        name = os.path.basename(folder) + "." + name
        folder = os.path.dirname(folder)
    if name == "__init__":
        name = ""
    elif name.endswith(".__init__"):
        name = name[: -len(".__init__")]
    return folder, name


def _add_to_path(folder):
    if folder not in sys.path:
        sys.path.insert(0, folder)


def load(path):
    folder, name = _module_folder_and_name(path)
    _add_to_path(folder)
    return importlib.import_module(name)


def load_extension(python_folder, module_name):
    sys.path.insert(0, python_folder)
    return importlib.import_module(module_name)


def binding_name(name):
    out = []
    for i, c in enumerate(name):
        if c.isascii() and c.isalpha():
            if c.isupper():
                prev = name[i - 1] if i > 0 else ""
                nxt = name[i + 1] if i + 1 < len(name) else ""
                if prev and ((prev.isascii() and (prev.islower() or prev.isdigit()))
                             or (prev.isascii() and prev.isupper() and nxt.isascii() and nxt.islower())):
                    out.append("_")
                out.append(c.lower())
            else:
                out.append(c)
        elif c.isascii() and c.isdigit():
            out.append(c)
        else:
            out.append("_")
    return "".join(out)


# Reading a signature costs more than most calls it guards, and a unit's functions are called
# thousands of times: the count is kept per function object.
_REQUIRED_POSITIONAL = {}


def _required_positional(fn):
    try:
        return _REQUIRED_POSITIONAL[fn]
    except (KeyError, TypeError):
        pass
    try:
        params = inspect.signature(fn).parameters.values()
    except (TypeError, ValueError):
        return 0
    count = 0
    for p in params:
        if p.kind not in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD) or p.default is not p.empty:
            break
        count += 1
    try:
        _REQUIRED_POSITIONAL[fn] = count
    except TypeError:
        pass
    return count


def _is_undefined(v):
    return isinstance(v, dict) and list(v) == ["$undefined"] and v["$undefined"] is True


# Values dec gives back as they are.
_PLAIN_TYPES = frozenset((str, int, float, bool, type(None)))


_POSITIONAL_NAMES = {}


def _positional_params(fn):
    """The parameters of `fn` that take a positional argument, in order; none when unknown."""
    try:
        return _POSITIONAL_NAMES[fn]
    except (KeyError, TypeError):
        pass
    try:
        params = [p for p in inspect.signature(fn).parameters.values()
                  if p.kind in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD)]
    except (TypeError, ValueError):
        params = None
    try:
        _POSITIONAL_NAMES[fn] = params
    except TypeError:
        pass
    return params


def _named_from(fn, args, first):
    """The parameter names that carry args[first:] by keyword, None where an argument not given
    is left to its default; none when the signature cannot take them so."""
    params = _positional_params(fn)
    if params is None or len(params) < len(args):
        return None
    names = []
    for p, a in zip(params[first:], args[first:]):
        if p.kind is not p.POSITIONAL_OR_KEYWORD:
            return None
        if _is_undefined(a):
            if p.default is p.empty:
                return None
            names.append(None)
        else:
            names.append(p.name)
    return names


class CallArgs:
    """One call's arguments: `values` in the caller's positions (an argument not given reads
    None), the first `split` of them passed by position and the rest by keyword under `names`, so
    that one not given in the middle of the list leaves its parameter to its default."""

    __slots__ = ("values", "split", "names")

    def __init__(self, values, split, names):
        self.values = values
        self.split = split
        self.names = names

    def call(self, fn, kwargs):
        if self.names is None:
            return fn(*self.values, **kwargs)
        named = {n: v for n, v in zip(self.names, self.values[self.split:]) if n is not None}
        named.update(kwargs)
        return fn(*self.values[:self.split], **named)


def call_args(fn, args):
    keep = len(args)
    floor = _required_positional(fn)
    while keep > floor and _is_undefined(args[keep - 1]):
        keep -= 1
    args = args[:keep]
    values = [a if type(a) in _PLAIN_TYPES else dec(a) for a in args]
    # Only an object can be the marker of an argument not given.
    first = next((i for i, a in enumerate(args) if type(a) is dict and _is_undefined(a)), None) \
        if dict in map(type, args) else None
    names = None if first is None else _named_from(fn, args, first)
    return CallArgs(values, first if names is not None else keep, names)


def error_text(e):
    # A lone surrogate in a message (one the input held) is written as its escape, `\udc00`: no
    # JSON reader takes one as text, and a Rust String cannot hold one.
    return f"{type(e).__name__}: {e}".encode("utf-8", "backslashreplace").decode("utf-8")


def _kwargs_of(case, port):
    kwargs = case.get("kwargs")
    if not kwargs:
        return {}
    return {(binding_name(k) if port else k): dec(v) for k, v in kwargs.items()}


def _export_of(target, name, port):
    """The original's export `name`; a name it no longer has ends the run: that is not a case."""
    if not port and not hasattr(target, name):
        sys.stderr.write(f"{getattr(target, '__name__', '?')} has no export {name}\nzelvane-missing-export {name}\n")
        sys.stderr.flush()
        os._exit(2)
    return getattr(target, name)


def run_scenario(target, case, port=False):
    results = []
    try:
        cls = _export_of(target, case["class"], port)
        instance = call_args(cls, case.get("ctor") or []).call(cls, {})
        results.append({"ok": True})
    except Exception as e:
        results.append({"error": error_text(e)})
        return results
    for call in case.get("calls") or []:
        try:
            method = getattr(instance, call["method"])
            results.append({"ok": enc(call_args(method, call.get("args") or []).call(method, {}))})
        except Exception as e:
            results.append({"error": error_text(e)})
    return results


# Arguments of these exact types cannot be changed by the call, so there is nothing to compare.
_IMMUTABLE_TYPES = frozenset((str, int, float, bool, type(None)))
_UNCHANGEABLE = object()


def _unchangeable(values):
    for v in values:
        if type(v) not in _IMMUTABLE_TYPES:
            return False
    return True


# The most a case's printed output may take, in UTF-8 bytes (the harness's limit); a recorded case
# that prints more has no line, and a replayed one that prints more fails.
_OUTPUT_LIMIT = 8 * 1024 * 1024
_LOUD = "$zelvane_output_over_limit"
_LOUD_ERROR = "printed more than 8 MiB, the most a case's captured output may take"


class _BoundedOutput(io.StringIO):
    """Standard output of one call, keeping nothing once it passes _OUTPUT_LIMIT."""

    def __init__(self):
        super().__init__()
        self.size = 0
        self.over = False

    def empty(self):
        """Ready for the next call: one buffer serves every call of a run."""
        self.seek(0)
        self.truncate()
        self.size = 0
        self.over = False

    def write(self, s):
        if self.over:
            return len(s)
        # A text has at most as many characters as UTF-8 bytes: a long one is over unencoded.
        if len(s) > _OUTPUT_LIMIT - self.size:
            self.size = _OUTPUT_LIMIT + 1
        else:
            self.size += len(s.encode("utf-8", "surrogatepass"))
        if self.size > _OUTPUT_LIMIT:
            self.over = True
            self.seek(0)
            self.truncate()
            return len(s)
        return super().write(s)


_OUTPUT = _BoundedOutput()


def _run_plain_function(target, name, args, port):
    """run_function for a call by position only on values that dec gives back as they are and
    that no call can change: as run_function runs it, without reading the function's signature
    (no argument is left out) or keeping the arguments to compare after the call."""
    buffer = _OUTPUT
    # Only a write, or a move, leaves something to empty: most calls print nothing.
    if buffer.size or buffer.over or buffer.tell():
        buffer.empty()
    try:
        fn = getattr(target, name) if port else _export_of(target, name, port)
    except Exception as e:
        return {"error": error_text(e)}
    try:
        saved_stdout = sys.stdout
        sys.stdout = buffer
        try:
            result = fn(*args)
            ok = _enc_float(result) if type(result) is float else enc(result)
        finally:
            sys.stdout = saved_stdout
        outcome = {"ok": ok}
    except Exception as e:
        outcome = {"error": error_text(e)}
    outcome["post"] = True
    if buffer.over:
        if not port:
            return {_LOUD: True}
        outcome[_LOUD] = True
        return outcome
    printed = buffer.getvalue()
    if printed:
        outcome["stdout"] = printed
    return outcome


def run_function(target, case, port):
    """The outcome of one call: ok or error, then post with what the call changed and printed."""
    if "fn" in case and not case.get("kwargs"):
        args = case.get("args") or []
        if type(args) is list and _unchangeable(args):
            return _run_plain_function(target, case["fn"], args, port)
    kwargs = _kwargs_of(case, port) if "kwargs" in case else {}
    outcome = {}
    decoded = False
    args = []
    before_args = before_kwargs = None
    buffer = _OUTPUT
    buffer.empty()
    try:
        fn = _export_of(target, case["fn"], port)
        call = call_args(fn, case.get("args") or [])
        args = call.values
        decoded = True
        if _unchangeable(args) and (not kwargs or _unchangeable(kwargs.values())):
            before_args = before_kwargs = _UNCHANGEABLE
        else:
            before_args = enc(args)
            before_kwargs = enc(kwargs)
        # As contextlib.redirect_stdout does, without its calls (each one is traced for
        # coverage).
        saved_stdout = sys.stdout
        sys.stdout = buffer
        try:
            outcome["ok"] = enc(call.call(fn, kwargs))
        finally:
            sys.stdout = saved_stdout
    except Exception as e:
        outcome.pop("ok", None)
        outcome["error"] = error_text(e)
    if decoded and before_args is not None:
        outcome["post"] = True
        if before_args is not _UNCHANGEABLE:
            after_args = enc(args)
            if _json_text(after_args) != _json_text(before_args):
                outcome["args_after"] = after_args
            after_kwargs = enc(kwargs)
            if _json_text(after_kwargs) != _json_text(before_kwargs):
                outcome["kwargs_after"] = after_kwargs
        if buffer.over:
            if not port:
                return {_LOUD: True}
            outcome[_LOUD] = True
            return outcome
        printed = buffer.getvalue()
        if printed:
            outcome["stdout"] = printed
    return outcome


def run_case(target, case, port=False):
    if "class" in case:
        return {"results": run_scenario(target, case, port)}
    return run_function(target, case, port)


# ---- pinned clock and random ----------------------------------------------------------------

class _Mulberry32(random.Random):
    def __init__(self, seed):
        self._seed = seed
        self._state = seed
        super().__init__(0)

    def seed(self, *args, **kwargs):
        self.gauss_next = None

    def restart(self):
        self._state = self._seed
        self.gauss_next = None

    def _word(self):
        s = (self._state + 0x6D2B79F5) & 0xFFFFFFFF
        self._state = s
        t = ((s ^ (s >> 15)) * (s | 1)) & 0xFFFFFFFF
        t = t ^ ((t + ((t ^ (t >> 7)) * (t | 61))) & 0xFFFFFFFF)
        return t ^ (t >> 14)

    def random(self):
        return self._word() / 4294967296

    def getrandbits(self, k):
        if k < 0:
            raise ValueError("number of bits must be non-negative")
        result = 0
        shift = 0
        while k > 0:
            word = self._word()
            if k < 32:
                result |= (word >> (32 - k)) << shift
                break
            result |= word << shift
            shift += 32
            k -= 32
        return result


_GENERATOR = None


def _pin_clock():
    global _GENERATOR
    now_ms = int(os.environ["ZELVANE_NOW_MS"])
    seconds = now_ms / 1000
    seed = int(os.environ.get("ZELVANE_SEED") or 0) & 0xFFFFFFFF
    time.time = lambda: seconds
    time.time_ns = lambda: now_ms * 1000000

    def same_checks(real):
        class Meta(type):
            def __instancecheck__(cls, obj):
                return isinstance(obj, real)

            def __subclasscheck__(cls, sub):
                return issubclass(sub, real)
        return Meta

    class PinnedDateTime(_REAL_DATETIME, metaclass=same_checks(_REAL_DATETIME)):
        @classmethod
        def now(cls, tz=None):
            return _REAL_DATETIME.fromtimestamp(seconds, tz)

        @classmethod
        def utcnow(cls):
            return _REAL_DATETIME.fromtimestamp(seconds, datetime.timezone.utc).replace(tzinfo=None)

        @classmethod
        def today(cls):
            return _REAL_DATETIME.fromtimestamp(seconds)

    class PinnedDate(_REAL_DATE, metaclass=same_checks(_REAL_DATE)):
        @classmethod
        def today(cls):
            return _REAL_DATE.fromtimestamp(seconds)

    for pinned, real in ((PinnedDateTime, _REAL_DATETIME), (PinnedDate, _REAL_DATE)):
        pinned.__name__ = real.__name__
        pinned.__qualname__ = real.__qualname__
        pinned.__module__ = real.__module__
    datetime.datetime = PinnedDateTime
    datetime.date = PinnedDate

    _GENERATOR = _Mulberry32(seed)
    for name in getattr(random, "__all__", []):
        if isinstance(getattr(random, name, None), type):
            continue
        method = getattr(_GENERATOR, name, None)
        if callable(method):
            setattr(random, name, method)


def _case_setter():
    """Sets ZELVANE_CASE in os.environ and the process's environment as os.environ[...] = does,
    with the name encoded once instead of at every case."""
    env = os.environ
    data = getattr(env, "_data", None)
    encodekey = getattr(env, "encodekey", None)
    encodevalue = getattr(env, "encodevalue", None)
    if not isinstance(data, dict) or encodekey is None or encodevalue is None:
        return lambda index: env.__setitem__("ZELVANE_CASE", str(index))
    key = encodekey("ZELVANE_CASE")
    putenv = os.putenv

    def set_case(index):
        value = encodevalue(str(index))
        putenv(key, value)
        data[key] = value
    return set_case


_set_case = _case_setter()


def _restart_case(index):
    if _GENERATOR is not None:
        _GENERATOR.restart()
        _set_case(index)


# ---- coverage --------------------------------------------------------------------------------

class _Coverage:
    def __init__(self, folder, files):
        self.folder = folder
        self.watched = {os.path.realpath(f) for f in files}
        self.reached = {}
        # (file, first line, name) of each watched code object that ran.
        self.ran = set()
        self.saved_count = 0
        self.complete = False
        self.known = {}
        self.tracer = None
        # A guided run (ZELVANE_UNREACHED): the lines no recorded case reached, per file, and
        # the lines and functions of the case running; only those of a case that reached one of
        # the unreached lines are added to `reached` and `ran`.
        self.unreached = None
        self.case_lines = {}
        self.case_ran = set()

    def watches(self, filename):
        if filename.startswith("<"):
            return None
        real = self.known.get(filename, _NO_VALUE)
        if real is _NO_VALUE:
            real = os.path.realpath(filename)
            real = real if real in self.watched else None
            self.known[filename] = real
        return real

    def guide(self, path):
        """Reads the unreached lines of a guided run: a JSON object of files to line numbers."""
        try:
            with open(path, encoding="utf-8") as f:
                listed = json.load(f)
        except (OSError, ValueError):
            return
        if not isinstance(listed, dict):
            return
        self.unreached = {}
        for name, lines in listed.items():
            if isinstance(lines, list):
                self.unreached[os.path.realpath(name)] = {n for n in lines if type(n) is int}

    def start_guided(self):
        """Traces every line event of the watched files into the running case's sets."""
        case_lines = self.case_lines
        case_ran = self.case_ran
        watches = self.watches
        known = self.known
        monitoring = getattr(sys, "monitoring", None)
        if monitoring is not None:
            tool = monitoring.COVERAGE_ID
            if monitoring.get_tool(tool) is not None:
                tool = next((i for i in range(6) if monitoring.get_tool(i) is None), None)
            if tool is None:
                return
            monitoring.use_tool_id(tool, "zelvane")

            def on_line(code, line):
                real = watches(code.co_filename)
                if real is None:
                    return monitoring.DISABLE
                case_lines.setdefault(real, set()).add(line)
                case_ran.add((real, code.co_firstlineno, code.co_name))
                return None
            monitoring.register_callback(tool, monitoring.events.LINE, on_line)
            monitoring.set_events(tool, monitoring.events.LINE)
            return

        def global_trace(frame, event, arg):
            code = frame.f_code
            filename = code.co_filename
            real = known.get(filename, _NO_VALUE)
            if real is _NO_VALUE:
                real = watches(filename)
            if real is None:
                return None
            case_ran.add((real, code.co_firstlineno, code.co_name))
            add = case_lines.setdefault(real, set()).add

            def local(frame, event, arg):
                if event == "line":
                    add(frame.f_lineno)
                return local
            return local
        self.tracer = global_trace
        sys.settrace(global_trace)
        threading.settrace(global_trace)

    def end_case(self):
        """Whether the case just run reached a line no case had reached: its lines then count as
        reached, and those lines as unreached no more. Only in a guided run; None otherwise."""
        if self.unreached is None:
            return None
        hit = any(not lines.isdisjoint(self.case_lines.get(path, ()))
                  for path, lines in self.unreached.items())
        if hit:
            for path, lines in self.case_lines.items():
                self.reached.setdefault(path, set()).update(lines)
                if path in self.unreached:
                    self.unreached[path] -= lines
            self.ran |= self.case_ran
        for lines in self.case_lines.values():
            lines.clear()
        self.case_ran.clear()
        return hit

    def start(self):
        if self.unreached is not None:
            self.start_guided()
            return
        monitoring = getattr(sys, "monitoring", None)
        if monitoring is not None:
            tool = monitoring.COVERAGE_ID
            if monitoring.get_tool(tool) is not None:
                tool = next((i for i in range(6) if monitoring.get_tool(i) is None), None)
            if tool is None:
                return
            monitoring.use_tool_id(tool, "zelvane")

            ran = self.ran

            def on_line(code, line):
                real = self.watches(code.co_filename)
                if real is not None:
                    self.reached.setdefault(real, set()).add(line)
                    ran.add((real, code.co_firstlineno, code.co_name))
                return monitoring.DISABLE
            monitoring.register_callback(tool, monitoring.events.LINE, on_line)
            monitoring.set_events(tool, monitoring.events.LINE)
            return

        # Every call of every function comes here, the driver's own included: the common answer
        # (not a watched file, or a function every line of which was reached already) costs a
        # look-up or two, and any other watched frame gets a line tracer bound to its file's set.
        known = self.known
        watches = self.watches
        reached = self.reached
        ran = self.ran
        done = set()
        left_of = {}

        def global_trace(frame, event, arg):
            code = frame.f_code
            filename = code.co_filename
            real = known.get(filename, _NO_VALUE)
            if real is _NO_VALUE:
                real = watches(filename)
            if real is None:
                return None
            # By id: hashing a code object reads all of it. left_of keeps the code alive, so its
            # id is never reused.
            key = id(code)
            if key in done:
                return None
            seen = reached.setdefault(real, set())
            add = seen.add
            entry = left_of.get(key)
            if entry is None:
                # The first line is the header's (no line event names it unless the body
                # shares it).
                first = code.co_firstlineno
                lines = {line for _, _, line in code.co_lines() if line and line != first}
                entry = (code, lines - seen)
                left_of[key] = entry
                ran.add((real, first, code.co_name))
            left = entry[1]
            discard = left.discard

            def local(frame, event, arg):
                if event == "line":
                    line = frame.f_lineno
                    add(line)
                    discard(line)
                    if not left:
                        done.add(key)
                return local
            return local
        self.tracer = global_trace
        sys.settrace(global_trace)
        threading.settrace(global_trace)

    def pause(self):
        """Stops tracing this thread while the driver does its own work between cases."""
        if self.tracer is not None:
            sys.settrace(None)

    def resume(self):
        if self.tracer is not None:
            sys.settrace(self.tracer)

    def code_lines(self, path):
        """The code lines of a file, and its functions as (first line, last line, name)."""
        try:
            with open(path, "rb") as f:
                source = f.read()
            top = compile(source, path, "exec", dont_inherit=True)
            tree = compile(source, path, "exec", flags=0x400, dont_inherit=True)
        except (OSError, SyntaxError, ValueError):
            return None
        lines = set()
        functions = []

        # The lines of a code object and of those inside it, gathered into `lines`; returns
        # the last of them. Functions (code with locals of its own: not a module or class
        # body) are listed as they are met.
        def walk(code):
            last = code.co_firstlineno
            for _, _, line in code.co_lines():
                if line:
                    lines.add(line)
                    last = max(last, line)
            for inner in code.co_consts:
                if hasattr(inner, "co_lines") and inner.co_name != "__annotate__":
                    last = max(last, walk(inner))
            if code.co_flags & inspect.CO_NEWLOCALS:
                functions.append((code.co_firstlineno, last, code.co_name))
            return last
        walk(top)
        import ast
        starts = set()
        docstrings = set()
        for node in ast.walk(tree):
            if isinstance(node, (ast.Module, ast.ClassDef, ast.FunctionDef, ast.AsyncFunctionDef)):
                body = node.body
                if body and isinstance(body[0], ast.Expr) and isinstance(body[0].value, ast.Constant) \
                        and isinstance(body[0].value.value, str):
                    docstrings.add(body[0])
            if isinstance(node, ast.stmt):
                starts.add((node, node.lineno))
        other_starts = {line for node, line in starts if node not in docstrings}
        for node in docstrings:
            for line in range(node.lineno, (node.end_lineno or node.lineno) + 1):
                if line not in other_starts:
                    lines.discard(line)
        return lines, functions

    def save(self):
        if self.complete:
            return
        count = sum(len(s) for s in self.reached.values()) + len(self.ran)
        if count == self.saved_count:
            return
        report = {}
        for path in sorted(self.watched):
            found = self.code_lines(path)
            if found is None:
                continue
            lines, functions = found
            reached = self.reached.get(path, set()) & lines
            report[path] = {
                "lines": sorted(lines),
                "reached": sorted(reached),
                "functions": [
                    {"first": first, "last": last, "ran": (path, first, name) in self.ran}
                    for first, last, name in functions
                ],
            }
        target = os.path.join(self.folder, f"python-{os.getpid()}.json")
        try:
            os.makedirs(self.folder, exist_ok=True)
            with open(target + ".tmp", "w", encoding="utf-8") as f:
                json.dump(report, f)
            os.replace(target + ".tmp", target)
        except OSError:
            return
        self.saved_count = count
        # Every line of every watched file reached: tracing has nothing left to find, and costs
        # every call of every case.
        if all(len(entry["reached"]) == len(entry["lines"]) for entry in report.values()):
            self.complete = True
            if self.tracer is not None:
                self.tracer = None
                sys.settrace(None)
                threading.settrace(None)


def _start_coverage():
    folder = os.environ.get("ZELVANE_COVERAGE")
    files_path = os.environ.get("ZELVANE_COVERAGE_FILES")
    if not folder or not files_path:
        return None
    try:
        with open(files_path, encoding="utf-8") as f:
            files = json.load(f)
    except (OSError, ValueError):
        return None
    coverage = _Coverage(folder, [f for f in files if isinstance(f, str)])
    unreached = os.environ.get("ZELVANE_UNREACHED")
    if unreached:
        coverage.guide(unreached)
    coverage.start()
    atexit.register(coverage.save)
    return coverage


# ---- modes -----------------------------------------------------------------------------------

def _line_text(value):
    text = _json_text(value)
    try:
        text.encode("utf-8")
    except UnicodeEncodeError:
        text = json.dumps(value)
    return text


def _line_bytes(value):
    """The UTF-8 bytes of _line_text(value) and a newline, encoded once."""
    try:
        return (_json_text(value) + "\n").encode("utf-8")
    except UnicodeEncodeError:
        return (json.dumps(value) + "\n").encode("utf-8")


def _write_all(fd, data):
    while data:
        data = data[os.write(fd, data):]


# The slot and the buffer's header hold little-endian 64-bit counts.
_U64 = struct.Struct("<Q")


class _SharedBuffer:
    """The runner's progress slot and output buffer, mapped shared: a case's start is a store into
    the slot, its line a copy into the buffer, which goes out to the output file when full. The
    pages outlive this process, so the runner reads what the buffer holds however the run ends."""

    def __init__(self, out, slot, buffer):
        self.out = out
        self.slot = slot
        self.buffer = buffer
        self.capacity = len(buffer) - 16
        self.before = 0
        self.held = 0

    @classmethod
    def open(cls, out):
        """The slot and buffer the runner offers, or None when it offers none or they do not map."""
        slot_path = os.environ.get("ZELVANE_PROGRESS_SLOT")
        buffer_path = os.environ.get("ZELVANE_PROGRESS_BUFFER")
        if not slot_path or not buffer_path:
            return None
        try:
            import mmap
            with open(slot_path, "r+b") as f:
                slot = mmap.mmap(f.fileno(), 8)
            with open(buffer_path, "r+b") as f:
                buffer = mmap.mmap(f.fileno(), 0)
        except (ImportError, OSError, ValueError):
            return None
        if len(buffer) <= 16:
            return None
        return cls(out, slot, buffer)

    def start(self, index):
        _U64.pack_into(self.slot, 0, index + 1)

    def write(self, data):
        n = len(data)
        held = self.held
        if held + n > self.capacity:
            self.flush()
            held = 0
        if n > self.capacity:
            _write_all(self.out, data)
            self.before += n
            _U64.pack_into(self.buffer, 0, self.before)
            return
        self.buffer[16 + held:16 + held + n] = data
        self.held = held = held + n
        _U64.pack_into(self.buffer, 8, held)

    def flush(self):
        """Writes what the buffer holds out; until the header says so the runner takes the part of
        the buffer the file lacks."""
        if self.held == 0:
            return
        _write_all(self.out, self.buffer[16:16 + self.held])
        _U64.pack_into(self.buffer, 8, 0)
        self.before += self.held
        self.held = 0
        _U64.pack_into(self.buffer, 0, self.before)


def record(inputs_path, out_path):
    coverage = _start_coverage()
    with open(inputs_path, encoding="utf-8") as f:
        cases = json.load(f)
    # Where the runner's slot and buffer map, each start goes to the slot and each line, or the
    # mark of a case that printed too much, to the buffer. Otherwise, where the runner takes marks
    # in the output file, each case's start is marked there, in the one unbuffered write that also
    # carries the line of the case before it, and the last line is followed by a mark too;
    # otherwise each start is a line of the progress file. Every way a case that ends the process
    # leaves its index and every line before it behind.
    marks = os.environ.get("ZELVANE_PROGRESS_MARKS") == "1"
    progress_path = None if marks else os.environ.get("ZELVANE_PROGRESS")
    progress = os.open(progress_path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o666) \
        if progress_path else None
    out = os.open(out_path, os.O_WRONLY | os.O_TRUNC | os.O_CREAT, 0o666)
    shared = _SharedBuffer.open(out) if marks else None
    modules = {}
    keys = ("fn", "class", "ctor", "calls", "args", "kwargs")
    pending = b""
    try:
        for index, case in enumerate(cases):
            if shared is not None:
                shared.start(index)
            elif marks:
                _write_all(out, pending + b"#%d\n" % index)
            elif progress is not None:
                _write_all(progress, b"%d\n" % index)
            # Only the unit's own work is traced for coverage: its import and its call.
            if coverage is not None:
                coverage.resume()
            path = case["module"]
            module = modules.get(path)
            if module is None:
                module = modules[path] = load(path)
            _restart_case(index)
            line = {k: case[k] for k in keys if k in case}
            line.update(run_case(module, case))
            if coverage is not None:
                coverage.pause()
                reached_new = coverage.end_case()
                if reached_new is not None:
                    # Last, for the runner to take off again.
                    line["reached_new"] = reached_new
            if line.pop(_LOUD, False):
                # No line: the start of the case is marked with "output" instead.
                pending = b"#%d output\n" % index if marks else b""
                if not marks and progress is not None:
                    _write_all(progress, b"%d output\n" % index)
            else:
                pending = _line_bytes(line)
                if not marks:
                    _write_all(out, pending)
            if shared is not None:
                shared.write(pending)
                pending = b""
            if coverage is not None:
                coverage.save()
                # Every watched line reached: pausing, resuming and saving do nothing any more.
                if coverage.complete:
                    coverage = None
        if shared is not None:
            shared.flush()
        elif marks and cases:
            _write_all(out, pending + b"#%d\n" % (len(cases) - 1))
    finally:
        os.close(out)
        if progress is not None:
            os.close(progress)


def _canon(value, sort):
    return json.dumps(value, ensure_ascii=False, sort_keys=sort)


def _plainly_same(a, b):
    """Whether `a` and `b` have the same JSON text, without writing it, for the values whose text
    follows from equality: None, strings, integers, booleans, floats other than zeros and NaN, and
    objects of one string key over them. None for the others (zeros, NaN, lists, larger objects),
    which are compared by their texts."""
    kind = type(a)
    if kind is not type(b):
        return None
    if a is None or kind is str or kind is int or kind is bool:
        return a == b
    if kind is float:
        # Equal floats other than the two zeros are one value, with one text; NaN equals nothing.
        if a == 0 or a != a or b != b:
            return None
        return a == b
    if kind is dict and len(a) == 1 and len(b) == 1:
        ((key_a, value_a),) = a.items()
        ((key_b, value_b),) = b.items()
        if type(key_a) is not str or type(key_b) is not str:
            return None
        if key_a != key_b:
            return False
        if type(value_a) is str and type(value_b) is str:
            return value_a == value_b
        return _plainly_same(value_a, value_b)
    return None


def _same_text(a, b, sort):
    same = _plainly_same(a, b)
    if same is None:
        return _canon(a, sort) == _canon(b, sort)
    return same


def _same(expected, actual, messages, sort):
    if "error" in expected or "error" in actual:
        if "error" not in expected or "error" not in actual:
            return False
        got = str(actual["error"])
        want = str(expected["error"])
        if got.startswith("TypeError: argument '"):
            return True
        if messages:
            return want == got
        return want.split(":", 1)[0] == got.split(":", 1)[0]
    return _same_text(expected.get("ok"), actual.get("ok"), sort)


def _read_case_lines(path):
    # Lines end at "\n" alone: str.splitlines() would also break inside JSON strings that hold
    # U+2028, U+2029, U+0085 or the separators \x1c-\x1e. Read a line at a time as bytes, which
    # split at b"\n" only, so that a large recording costs no more memory than its longest line.
    scan = _SCAN_ONCE
    with open(path, "rb") as f:
        for number, raw in enumerate(f):
            text = raw.decode("utf-8")
            # Most lines are one value and their newline: the value is read as json.loads reads
            # it, without taking the newline off first.
            try:
                value, end = scan(text, 0)
            except Exception:
                # Not a value (StopIteration) or not one alone: read below, as before, so that
                # an error names the place json.loads names.
                end = -1
            if end == len(text) - 1 and text[end] == "\n":
                yield number, value
                continue
            if text.endswith("\n"):
                text = text[:-1]
            if text.strip():
                yield number, _json_line(text)


_SCAN_ONCE = json.JSONDecoder().scan_once


def _json_line(text):
    """json.loads(text), without its look for white space around a line that holds none."""
    try:
        value, end = _SCAN_ONCE(text, 0)
    except StopIteration:
        value, end = None, -1
    if end == len(text):
        return value
    return json.loads(text)


def _summary_mark(summary):
    return (summary["total"], summary["passed"], summary["failed"], len(summary["missing"]),
            len(summary["mismatches"]), summary["legacy_cases"])


def _case_result_bytes(position, summary, mark):
    """The line of the case at `position`: what the summary gained since `mark`. Most cases add no
    name and no mismatch, and their line is put together from its counts."""
    total, passed, failed, missing, mismatches, legacy = mark
    if len(summary["missing"]) == missing and len(summary["mismatches"]) == mismatches:
        return b'{"position":%d,"total":%d,"passed":%d,"failed":%d,"missing":[],"mismatches":[],' \
            b'"legacy_cases":%d}\n' % (
                position, summary["total"] - total, summary["passed"] - passed,
                summary["failed"] - failed, summary["legacy_cases"] - legacy)
    return _line_bytes({
        "position": position,
        "total": summary["total"] - total,
        "passed": summary["passed"] - passed,
        "failed": summary["failed"] - failed,
        "missing": summary["missing"][missing:],
        "mismatches": summary["mismatches"][mismatches:],
        "legacy_cases": summary["legacy_cases"] - legacy,
    })


def _function_verdict(case, outcome, messages, sort):
    """Whether the port's `outcome` of the recorded function call `case` matches it, with what
    the case expected and what the port gave, as a mismatch shows them, and whether the case is
    of the form recorded before calls' effects were (a legacy case)."""
    expected = {"error": case["error"]} if "error" in case else {"ok": case.get("ok")}
    actual = {"error": outcome["error"]} if "error" in outcome else {"ok": outcome.get("ok")}
    matched = _same(expected, actual, messages, sort)
    legacy = False
    post = case.get("post")
    if post and outcome.get(_LOUD):
        for key in ("args_after", "kwargs_after", "stdout"):
            if key in case:
                expected[key] = case[key]
        actual = {"error": _LOUD_ERROR}
        matched = False
    elif post:
        # A call recorded as changing and printing nothing that again changes and prints
        # nothing has no effects to compare.
        if "args_after" in case or "kwargs_after" in case or "stdout" in case \
                or "args_after" in outcome or "kwargs_after" in outcome or "stdout" in outcome:
            for key in ("args_after", "kwargs_after", "stdout"):
                if key in case:
                    expected[key] = case[key]
                if key in outcome:
                    actual[key] = outcome[key]
            for key in ("args_after", "kwargs_after"):
                # Absent from both, the two are the same null.
                if (key in expected or key in actual) and \
                        not _same_text(expected.get(key), actual.get(key), sort):
                    matched = False
            if expected.get("stdout", "") != actual.get("stdout", ""):
                matched = False
            if "args_after" in expected and "args_after" not in actual:
                actual["args_after"] = case.get("args")
            if "kwargs_after" in expected and "kwargs_after" not in actual:
                actual["kwargs_after"] = case.get("kwargs")
            if "stdout" in expected and "stdout" not in actual:
                actual["stdout"] = ""
    else:
        legacy = True
    return matched, expected, actual, legacy


# The keys of a recorded case that the quick path of a diff leaves to the general one: a
# scenario, an error, arguments by name, and effects to compare.
_NOT_QUICK_KEYS = frozenset(("class", "error", "kwargs", "args_after", "kwargs_after", "stdout"))


class _CaseResults:
    """Where a diff tells the harness of each case: its start, then its share of the summary as
    it ends (see diff)."""

    def __init__(self):
        results_path = os.environ.get("ZELVANE_DIFF_RESULTS")
        self.results = os.open(results_path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o666) \
            if results_path else None
        self.marks = self.results is not None and os.environ.get("ZELVANE_PROGRESS_MARKS") == "1"
        self.shared = _SharedBuffer.open(self.results) if self.marks else None
        progress_path = None if self.marks else os.environ.get("ZELVANE_PROGRESS")
        self.progress = os.open(progress_path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o666) \
            if progress_path else None
        self.pending = b""
        if self.shared is not None:
            self.start = self.shared.start
            self.put = self.shared.write

    def start(self, position):
        if self.marks:
            _write_all(self.results, self.pending + b"#%d\n" % position)
            self.pending = b""
        elif self.progress is not None:
            _write_all(self.progress, b"%d\n" % position)

    def put(self, line):
        if self.marks:
            self.pending = line
        elif self.results is not None:
            _write_all(self.results, line)

    def close(self):
        if self.progress is not None:
            os.close(self.progress)
        if self.results is not None:
            if self.shared is not None:
                self.shared.flush()
            elif self.pending:
                _write_all(self.results, self.pending)
            os.close(self.results)


# The line of a case that passed, and of one counted with no verdict (its call ended the run).
_PASSED_LINE = b'{"position":%d,"total":1,"passed":1,"failed":0,"missing":[],"mismatches":[],' \
    b'"legacy_cases":0}\n'
_UNJUDGED_LINE = b'{"position":%d,"total":1,"passed":0,"failed":0,"missing":[],"mismatches":[],' \
    b'"legacy_cases":0}\n'


def diff(cases_path, out_path, python_folder, module_name, order, sources=None, compare=None):
    sort = order == "sort"
    messages = compare == "messages"
    ext = load_extension(python_folder, module_name)
    if sources:
        with open(sources, encoding="utf-8") as f:
            for source in json.load(f):
                _add_to_path(_module_folder_and_name(source)[0])
    summary = {"total": 0, "passed": 0, "failed": 0, "missing": [], "mismatches": [], "legacy_cases": 0}
    # The harness runs the cases from ZELVANE_DIFF_FROM up to ZELVANE_DIFF_TO (positions among
    # the cases) and is told of each case before it starts, so that a case that hangs or ends
    # the process can be named and the run started again after it.
    first = int(os.environ.get("ZELVANE_DIFF_FROM") or 0)
    end = os.environ.get("ZELVANE_DIFF_TO")
    end = int(end) if end else None
    # Each finished case's share of the summary goes to ZELVANE_DIFF_RESULTS as it ends, so that
    # the cases before one that ends the process need not run again. Where the harness's slot and
    # buffer map, each start goes to the slot and each case's line to the buffer; otherwise, where
    # it takes marks in the results file, each start is marked there, in the one write that also
    # carries the line of the case before it; otherwise each start is a line of the progress file.
    told = _CaseResults()
    tell = told.results is not None
    start = told.start
    put = told.put
    for position, (number, case) in enumerate(_read_case_lines(cases_path)):
        if end is not None and position >= end:
            break
        if position < first:
            continue
        start(position)
        # The quick path, for most cases: a call by position on values no call can change,
        # recorded with a result and with no changes or printed text to compare, runs as
        # run_function runs it. A result that is the recorded one, with nothing printed, passes
        # at once; any other outcome is judged on the general path below.
        outcome = None
        if type(case) is dict and _NOT_QUICK_KEYS.isdisjoint(case) and case.get("post"):
            name = case.get("fn")
            args = case.get("args") or []
            if type(name) is str and type(args) is list \
                    and _IMMUTABLE_TYPES.issuperset(map(type, args)) and hasattr(ext, name):
                if _GENERATOR is not None:
                    _restart_case(number)
                try:
                    outcome = _run_plain_function(ext, name, args, True)
                    passed = len(outcome) == 2 and "ok" in outcome \
                        and _same_text(case.get("ok"), outcome["ok"], sort)
                except BaseException:
                    # As on the general path: the case counted, with no verdict.
                    summary["total"] += 1
                    if tell:
                        put(_UNJUDGED_LINE % position)
                    raise
                if passed:
                    summary["total"] += 1
                    summary["passed"] += 1
                    if tell:
                        put(_PASSED_LINE % position)
                    continue
        mark = _summary_mark(summary)
        try:
            summary["total"] += 1
            name = case["class"] if "class" in case else case.get("fn")
            if outcome is None:
                if not isinstance(name, str) or not hasattr(ext, name):
                    summary["failed"] += 1
                    if name not in summary["missing"]:
                        summary["missing"].append(name)
                    continue
                _restart_case(number)
            if "class" in case:
                actual = run_case(ext, case, port=True)["results"]
                expected = case.get("results") or []
                matched = len(expected) == len(actual) and all(
                    _same(e, a, messages, sort) for e, a in zip(expected, actual))
            else:
                if outcome is None:
                    outcome = run_function(ext, case, True)
                matched, expected, actual, legacy = _function_verdict(case, outcome, messages, sort)
                if legacy:
                    summary["legacy_cases"] += 1
            if matched:
                summary["passed"] += 1
            else:
                summary["failed"] += 1
                if "class" in case:
                    shown_args = [case.get("ctor"), case.get("calls")]
                else:
                    shown_args = list(case.get("args") or [])
                    if case.get("kwargs"):
                        shown_args.append(case["kwargs"])
                summary["mismatches"].append(
                    {"fn": name, "args": shown_args, "expected": expected, "actual": actual})
        finally:
            if tell:
                put(_case_result_bytes(position, summary, mark))
    told.close()
    with open(out_path, "w", encoding="utf-8") as f:
        f.write(_line_text(summary))


# A call can end the interpreter past any except (a crash in the extension, os._exit) or never
# return: each case is named in ZELVANE_BENCH_CASES ("<position>\t<name>") before its first
# call, and "-\t<name>" before the timed passes of a name, so that the runner knows which case
# to stop or leave out. The cases at the positions in ZELVANE_BENCH_SKIP are not called.
def _announcer():
    path = os.environ.get("ZELVANE_BENCH_CASES")
    if not path:
        return lambda line: None
    fd = os.open(path, os.O_WRONLY | os.O_APPEND)

    def announce(line):
        os.write(fd, (line + "\n").encode("utf-8"))
    return announce


def _skipped_positions():
    return {int(p) for p in os.environ.get("ZELVANE_BENCH_SKIP", "").split(",") if p.strip()}


def _time_side(one_pass, cases, minimum_ns, announce, label):
    one_pass(True)
    announce(f"-\t{label}")
    passes = 0
    started = time.perf_counter_ns()
    elapsed = 0
    while passes == 0 or elapsed < minimum_ns:
        one_pass(False)
        passes += 1
        elapsed = time.perf_counter_ns() - started
    return elapsed / (passes * cases)


def _calls_pass(fn, prepared, positions, label, announce):
    def one_pass(naming):
        for (call, kwargs), position in zip(prepared, positions):
            if naming:
                announce(f"{position}\t{label}")
            try:
                call.call(fn, kwargs)
            except Exception:
                pass
    return one_pass


def _scenarios_pass(target, cases, positions, label, announce):
    def one_pass(naming):
        for case, position in zip(cases, positions):
            if naming:
                announce(f"{position}\t{label}")
            run_case(target, case)
    return one_pass


def bench(cases_path, out_path, python_folder, module_name, modules_path, minimum_ms):
    ext = load_extension(python_folder, module_name)
    with open(modules_path, encoding="utf-8") as f:
        modules = json.load(f)
    minimum_ns = int(minimum_ms) * 1000000
    announce = _announcer()
    skipped = _skipped_positions()
    groups = {}
    positions = {}
    for position, (_, case) in enumerate(_read_case_lines(cases_path)):
        if position in skipped:
            continue
        name = case["class"] if "class" in case else case.get("fn")
        groups.setdefault(name, []).append(case)
        positions.setdefault(name, []).append(position)
    # The cases timed so far and all of them, a line "<done>/<total>" each time a name is done,
    # for the count on a terminal.
    progress_path = os.environ.get("ZELVANE_PROGRESS")
    progress = open(progress_path, "a", encoding="utf-8") if progress_path else None
    total = sum(len(cases) for cases in groups.values())
    done = 0

    def advance(count):
        nonlocal done
        done += count
        if progress is not None:
            progress.write(f"{done}/{total}\n")
            progress.flush()
    advance(0)
    rows = []
    for name, cases in groups.items():
        if name not in modules or not hasattr(ext, name):
            advance(len(cases))
            continue
        original = load(modules[name])
        if "class" in cases[0]:
            label = f"class {name}"
            original_pass = _scenarios_pass(original, cases, positions[name], label, announce)
            port_pass = _scenarios_pass(ext, cases, positions[name], label, announce)
        else:
            label = name

            def prepare(fn, port):
                return [(call_args(fn, c.get("args") or []), _kwargs_of(c, port)) for c in cases]
            original_fn = getattr(original, name)
            port_fn = getattr(ext, name)
            original_pass = _calls_pass(original_fn, prepare(original_fn, False), positions[name],
                                        label, announce)
            port_pass = _calls_pass(port_fn, prepare(port_fn, True), positions[name], label,
                                    announce)
        original_ns = _time_side(original_pass, len(cases), minimum_ns, announce, label)
        rust_ns = _time_side(port_pass, len(cases), minimum_ns, announce, label)
        rows.append({"fn": label, "cases": len(cases), "original_ns": original_ns, "rust_ns": rust_ns,
                     "speedup": original_ns / rust_ns if rust_ns > 0 else 0.0})
        advance(len(cases))
    if progress is not None:
        progress.close()
    with open(out_path, "w", encoding="utf-8") as f:
        f.write(json.dumps(rows))


def main(argv):
    if os.environ.get("ZELVANE_NOW_MS") is not None:
        _pin_clock()
    mode, rest = argv[1], argv[2:]
    if mode == "record":
        record(*rest[:2])
    elif mode == "diff":
        diff(*rest[:7])
    elif mode == "bench":
        bench(*rest[:6])
    else:
        sys.stderr.write(f"unknown mode {mode}\n")
        sys.exit(2)


if __name__ == "__main__":
    main(sys.argv)
