import sys as _sys


def _effects(fn, changed):
    """Wraps a function of `_native` that changes its arguments or prints: the changed values
    are written into the caller's own objects and the printed text goes to sys.stdout before
    the result is returned or the port's exception raised."""

    def call(*args, **kwargs):
        result, after, printed, exception = fn(*args, **kwargs)
        for (position, name), value in zip(changed, after):
            target = args[position] if position < len(args) else kwargs.get(name)
            if target is not None:
                _copy_back(target, value)
        if printed:
            _sys.stdout.write(printed)
        if exception is not None:
            raise exception
        return result

    call.__name__ = fn.__name__
    call.__doc__ = fn.__doc__
    return call


def _copy_back(target, source):
    """Writes `source` into `target` in place; answers whether it could."""
    if isinstance(target, list) and isinstance(source, list):
        old = list(target)
        target[:] = [
            _merge(old[i], item) if i < len(old) else item for i, item in enumerate(source)
        ]
        return True
    if isinstance(target, dict) and isinstance(source, dict):
        old = dict(target)
        target.clear()
        for key, value in source.items():
            target[key] = _merge(old[key], value) if key in old else value
        return True
    if isinstance(target, set) and isinstance(source, (set, frozenset)):
        target.clear()
        target.update(source)
        return True
    if isinstance(target, bytearray) and isinstance(source, (bytes, bytearray)):
        target[:] = source
        return True
    return False


def _merge(old, fresh):
    """The old object updated in place when it has the fresh one's type, else the fresh one."""
    if type(old) is type(fresh) and _copy_back(old, fresh):
        return old
    return fresh

