from nolra import online, offline as batch, stream
from nolra.features import online as o2
from .relative import online as ignored


@online(cron="1h", resources={"cpu": 2, "memory": "4Gi", **extra, 3: "int key"}, owner=None)
def f(a, /, b: int = 1, *args: str, c, d=2, **kwargs) -> dict:
    if a:
        return {"x": 1}
    elif b:
        return
    else:
        def nested():
            return 3
    return a


@batch
async def g(x: Features.id):
    async with lock:
        async for y in z:
            return await y
    try:
        pass
    except* E:
        return 1
    finally:
        return 2


@stream(
    name="s",
)
def h(
    a,
    b,
)   :
    match a:
        case [1, *rest]:
            return rest
        case _:
            return None


@ignored
@o2(d={"k": lambda: 0})
def i(): return 1


@not_imported
def j(): ...


lambda_value = lambda: 0
