"""Arguments checked before they reach the extension: a wrong type or
shape raises ModelError naming the keyword and what it takes, rather than
pybind's list of signatures or a bare ValueError."""

import math
import numbers

from ._vorn import ModelError


class ArgumentError(ModelError, TypeError):
    """An argument of the wrong type, shape or range: a ModelError (so a
    ValueError) and a TypeError, whose message names the argument and what
    it takes."""

# The extension's widths: the engine's budgets are 64-bit unsigned, its
# passes a C long, its threads an unsigned int.
_U64 = 2**64 - 1
_LONG = 2**63 - 1
_UINT = 2**32 - 1


def _number(value):
    """``value`` as a Python int or float, or None when it is no number
    (a bool is none either: True is not 1 job)."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        return None
    return value.item() if hasattr(value, "item") else value


def whole(value, name, low=0, high=_U64):
    """A whole number from ``low`` to ``high`` (a float only where whole),
    None passing through."""
    if value is None:
        return None
    number = _number(value)
    if number is not None and isinstance(number, float) and math.isfinite(number) \
            and number.is_integer():
        number = int(number)
    if not isinstance(number, int) or not low <= number <= high:
        raise ArgumentError(f"{name}= is a whole number from {low} to {high}, not {value!r}")
    return number


def passes(value, name="max_passes"):
    return whole(value, name, 1, _LONG)


def budget(value, name):
    return whole(value, name, 0, _U64)


def threads(value, name="jobs"):
    return whole(value, name, 0, _UINT)


def chunk(value, name="chunk_size"):
    return whole(value, name, 1, _LONG)


def positive(value, name):
    """A finite number above 0, None passing through."""
    if value is None:
        return None
    number = _number(value)
    if number is None or not math.isfinite(number) or number <= 0:
        raise ArgumentError(f"{name}= is a finite number above 0, not {value!r}")
    return float(number)


def real(value, name):
    """A number (the studio checks its range), None passing through."""
    if value is None:
        return None
    number = _number(value)
    if number is None:
        raise ArgumentError(f"{name}= is a number, not {value!r}")
    return float(number)


def reals(values, name):
    """A sequence of numbers (a numpy array too), None passing through."""
    if values is None:
        return None
    if isinstance(values, (str, bytes)) or not hasattr(values, "__iter__"):
        raise ArgumentError(f"{name}= is a sequence of numbers, not {values!r}")
    out = []
    for v in (values.tolist() if hasattr(values, "tolist") else values):
        number = _number(v)
        if number is None:
            raise ArgumentError(f"{name}= is a sequence of numbers, not one holding {v!r}")
        out.append(float(number))
    return out


def text(value, name, what="a name"):
    """A str, None passing through."""
    if value is None or isinstance(value, str):
        return value
    raise ArgumentError(f"{name}= is {what}, not {value!r}")


def method(value):
    """A method's name, upper-cased; None passing through."""
    if value is None:
        return None
    if not isinstance(value, str):
        raise ArgumentError(f"method= is a method's name (\"AUTO\", \"EXACT\", \"APPROX\", "
                         f"\"LINEARIZER\", \"SCA\", \"CL\"), not {value!r}")
    return value.upper()


def flag(value, name):
    if isinstance(value, bool):
        return value
    raise ArgumentError(f"{name}= is True or False, not {value!r}")
