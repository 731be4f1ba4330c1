

def _read_want():
    text = os.environ.get("ZELVANE_CAPTURE_FUNCS", "")
    if not text:
        return {}
    try:
        want = json.loads(text)
    except ValueError:
        return {}
    return want if isinstance(want, dict) else {}


def _read_cap():
    try:
        cap = int(os.environ.get("ZELVANE_CAPTURE_MAX_BYTES", ""))
    except ValueError:
        return {{zelvane:default_cap}}
    return cap if cap > 0 else {{zelvane:default_cap}}


_OUT = os.environ.get("ZELVANE_CAPTURE", "")
_WANT = _read_want()
_MAX_SEEN = {{zelvane:max_seen}}
_MAX_SEEN_BYTES = {{zelvane:max_seen_bytes}}
_CAP = _read_cap()
_LOCK = threading.Lock()
_SEEN = {}
_FH = None
_PID = os.getpid()
_SEEN_BYTES = 0
_CAPPED = False


def _record_line(name, line):
    global _FH, _PID, _SEEN_BYTES, _CAPPED
    with _LOCK:
        if _CAPPED or not _OUT:
            return
        pid = os.getpid()
        if pid != _PID:
            # A forked child writes through a handle of its own.
            if _FH is not None:
                try:
                    _FH.close()
                except Exception:
                    pass
                _FH = None
            _PID = pid
        seen = _SEEN.setdefault(name, set())
        if line in seen:
            return
        size = len(line.encode("utf-8")) + 1
        if len(seen) < _MAX_SEEN and _SEEN_BYTES < _MAX_SEEN_BYTES:
            seen.add(line)
            _SEEN_BYTES += size
        if _FH is None:
            _FH = open(_OUT, "a", encoding="utf-8", newline="\n", buffering=1)
        if os.fstat(_FH.fileno()).st_size + size > _CAP:
            _CAPPED = True
            _FH.write('{"__zv_capped":true}\n')
        else:
            _FH.write(line + "\n")


def _close():
    global _FH
    with _LOCK:
        try:
            if _FH is not None:
                _FH.flush()
                _FH.close()
        except Exception:
            pass
        _FH = None


def _wrap(name, orig):
    try:
        sig = inspect.signature(orig)
    except (TypeError, ValueError):
        sig = None

    @functools.wraps(orig)
    def wrapper(*args, **kwargs):
        if sig is not None and not _CAPPED:
            try:
                bound = sig.bind(*args, **kwargs)
                call = {"fn": name, "args": [enc(a) for a in bound.args]}
                if bound.kwargs:
                    call["kwargs"] = {k: enc(v) for k, v in bound.kwargs.items()}
                _record_line(name, json.dumps(call, ensure_ascii=False, allow_nan=False))
            except Exception:
                pass
        return orig(*args, **kwargs)

    return wrapper


class _Loader(importlib.abc.Loader):
    def __init__(self, inner, names):
        self._inner = inner
        self._names = names

    def create_module(self, spec):
        return self._inner.create_module(spec)

    def exec_module(self, module):
        self._inner.exec_module(module)
        for name in self._names:
            value = getattr(module, name, None)
            if callable(value):
                setattr(module, name, _wrap(name, value))

    def __getattr__(self, attr):
        return getattr(self._inner, attr)


class _Finder(importlib.abc.MetaPathFinder):
    def find_spec(self, fullname, path, target=None):
        spec = importlib.machinery.PathFinder.find_spec(fullname, path, target)
        if spec is None or not spec.origin or spec.loader is None:
            return None
        try:
            names = _WANT.get(os.path.realpath(spec.origin))
        except Exception:
            return None
        if not names:
            return None
        spec.loader = _Loader(spec.loader, names)
        return spec


atexit.register(_close)
if _OUT and _WANT:
    sys.meta_path.insert(0, _Finder())
