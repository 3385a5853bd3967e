try:
    pass
except* (A, B) as e:
    raise X from e
else:
    pass
finally:
    del a[1:2, ...], b.c
type Alias[*Ts, **P] = tuple[*Ts]
