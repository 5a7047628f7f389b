"""Signatures that inspect and IPython read for the compiled types'
methods: pybind writes each one's signature on the first line of its
docstring, which inspect cannot read from a builtin; each method of a
public type is given a Python wrapper that carries the signature read
from that line (names, defaults as pybind shows them, annotations as
text), and the docstring itself."""

import functools
import inspect
import re

_PREFIX = re.compile(r"\bvorn\._vorn\.")


class _Shown:
    """A default as the signature line shows it."""

    def __init__(self, text):
        self.text = text

    def __repr__(self):
        return self.text


def _split(arguments):
    """The arguments' texts, split at the commas outside brackets."""
    parts, depth, start = [], 0, 0
    for i, ch in enumerate(arguments):
        if ch in "([{<":
            depth += 1
        elif ch in ")]}>":
            depth -= 1
        elif ch == "," and depth == 0:
            parts.append(arguments[start:i].strip())
            start = i + 1
    last = arguments[start:].strip()
    return parts + [last] if last else parts


def signature_of(doc):
    """The inspect.Signature of pybind's first docstring line, or None for
    an overloaded function or a line that does not read as one."""
    if not doc:
        return None
    line = doc.splitlines()[0]
    match = re.match(r"^\w+\((.*)\)(?: -> (.+))?$", line)
    if not match or "Overloaded function" in doc:
        return None
    parameters, kind = [], inspect.Parameter.POSITIONAL_OR_KEYWORD
    for part in _split(match.group(1)):
        if part == "*":
            kind = inspect.Parameter.KEYWORD_ONLY
            continue
        if part.startswith("*"):
            return None
        name, _, rest = part.partition(":")
        annotation, _, default = rest.partition("=")
        name = name.strip()
        if not name.isidentifier():
            return None
        parameters.append(inspect.Parameter(
            name, kind, annotation=_PREFIX.sub("", annotation.strip()) or inspect.Parameter.empty,
            default=_Shown(default.strip()) if default else inspect.Parameter.empty))
    returned = match.group(2)
    return inspect.Signature(parameters, return_annotation=_PREFIX.sub("", returned)
                             if returned else inspect.Signature.empty)


def _wrapped(owner, method, signature):
    @functools.wraps(method)
    def call(*args, **kwargs):
        try:
            return method(*args, **kwargs)
        except TypeError as error:
            if "incompatible" not in str(error):
                raise
            raise _mismatch(owner, method.__name__, signature, args, kwargs) from None
    call.__signature__ = signature  # what inspect reads before it follows __wrapped__
    return call


def _mismatch(owner, name, signature, args, kwargs):
    """The module's error for arguments that fit no signature: what each
    argument takes, and what was given."""
    from ._checks import ArgumentError
    takes = [f"{p.name}: {p.annotation}" for p in signature.parameters.values()
             if p.name != "self"]
    given = [repr(a) for a in args[1:]] + [f"{k}={v!r}" for k, v in kwargs.items()]
    return ArgumentError(f"{owner}.{name} takes ({', '.join(takes)}), not ({', '.join(given)})")


def give_signatures(cls):
    """Each method of ``cls`` that pybind made, wrapped to carry its signature."""
    for name, member in list(vars(cls).items()):
        if name.startswith("__") and name != "__init__":
            continue
        if type(member).__name__ != "instancemethod":
            continue
        signature = signature_of(member.__doc__)
        if signature is not None:
            setattr(cls, name, _wrapped(cls.__name__, getattr(cls, name), signature))
