from nolra.features import features
@features
class Bom:
    été: int = 1
    ﬁeld: int = feature(ﬁeld=1)
