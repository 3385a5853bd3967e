@decorator(arg)
class C[T](Base, metaclass=M):
    x: int = 0

    @property
    def value(self): return self.x
