match command.split():
    case [action, *rest] if rest:
        pass
    case {"k": v, **kw} | Point(x=0, y=_) as p:
        pass
    case -1 | 1+2j | "s" | None:
        pass
