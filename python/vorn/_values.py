"""What every result type of the package is made of: read-only mappings
that are dicts (so that pandas and json take them as they take a dict),
and values that cannot be changed once made, compare by their figures to
the last bit, and pickle and copy through the state they were made from."""

import copy as _copy

import numpy as _np


class FrozenDict(dict):
    """A dict that cannot be changed: figures keyed by class or station
    name, in the model's order."""

    __slots__ = ()

    def _refuse(self, *args, **kwargs):
        """Refused: vorn's figures are read-only (copy into a dict to change them)."""
        raise TypeError("vorn's figures are read-only")

    __setitem__ = __delitem__ = __ior__ = _refuse  # type: ignore[assignment]
    clear = pop = popitem = setdefault = update = _refuse  # type: ignore[assignment]

    def __reduce__(self):
        return (FrozenDict, (dict(self),))

    def __copy__(self):
        return self

    def __deepcopy__(self, memo):
        return FrozenDict({key: _copy.deepcopy(value, memo) for key, value in self.items()})


def frozen(value):
    """JSON-shaped data (dicts, lists) as FrozenDicts and tuples."""
    if isinstance(value, dict):
        return FrozenDict({key: frozen(item) for key, item in value.items()})
    if isinstance(value, list):
        return tuple(frozen(item) for item in value)
    return value


def plain(value):
    """FrozenDicts and tuples back as dicts and lists, numpy values as
    Python's, for json.dumps and a caller's own changes."""
    if isinstance(value, dict):
        return {key: plain(item) for key, item in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(item) for item in value]
    if isinstance(value, _np.ndarray):
        return value.tolist()
    if isinstance(value, _np.generic):
        return value.item()
    return value


def read_only(*arrays):
    for array in arrays:
        array.flags.writeable = False
    return arrays[0] if len(arrays) == 1 else arrays


def bits(value):
    """What two equal figures share: the bytes of arrays, the bits of
    floats (NaN equal to itself), everything else as it is."""
    if isinstance(value, _np.ndarray):
        return (value.dtype.str, value.shape, value.tobytes())
    if isinstance(value, float):
        return ("float", value.hex())
    if isinstance(value, dict):
        return tuple((key, bits(item)) for key, item in value.items())
    if isinstance(value, (list, tuple)):
        return tuple(bits(item) for item in value)
    return value


class Value:
    """A value set once: its attributes are made in __init__ through _set;
    == compares what _identity gives, bit for bit; pickling and copying
    go through _state, the arguments __init__ takes."""

    def _set(self, **attributes):
        for name, value in attributes.items():
            object.__setattr__(self, name, value)

    def __setattr__(self, name, value):
        raise AttributeError(f"vorn.{type(self).__name__} is read-only")

    def __delattr__(self, name):
        raise AttributeError(f"vorn.{type(self).__name__} is read-only")

    def __reduce__(self):
        return (type(self), self._state())

    def __copy__(self):
        return self

    def __deepcopy__(self, memo):
        return type(self)(*_copy.deepcopy(self._state(), memo))

    def __eq__(self, other):
        if type(other) is not type(self):
            return NotImplemented
        return bits(self._identity()) == bits(other._identity())

    def __hash__(self):
        return hash(bits(self._identity()))
