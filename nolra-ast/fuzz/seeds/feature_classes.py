from nolra.features import features, feature as ft
from nolra.features import features as fs
import nolra


@fs(name="ns::a", owner="team", tags=["x", "y"])
class A:
    # Only the block right above a field counts.

    # :owner: data-team
    # :tags: pii, core,  extra
    # A longer description
    #   that spans lines.
    a: int = ft(max_staleness="1d", version=2)
    b = ft(**kwargs)  # trailing comments take no part
    ## many hashes
    c: "str"
    c: int = 5
    d = e = 1
    (f): int
    g.h: int = 1
    if x:
        hidden: int
    def method(self) -> int:
        return self.a


@features
@other
class B(Base, metaclass=M):
    x: list[int] = feature()


@features()
class C: pass


class NotAFeature:
    y: int = 1


def outer():
    @features(name=f"dyn{1}")
    class Inner:
        z: int
    return Inner
