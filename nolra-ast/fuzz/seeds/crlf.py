from nolra.features import features

@features
class CrLf:
    # :owner: me
    # :tags: t
    a: int

    b = 1
