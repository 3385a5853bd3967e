import os
from . import x as y


def f(a, /, b=1, *args, c, **kw) -> int:
    """Doc."""
    global g
    return a + b if c else -b  # comment
