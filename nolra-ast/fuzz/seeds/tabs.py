from nolra.features import features
from nolra import online

if True:
	@features
	class Tabbed:
		x: int

		# gap
		y: int

@online(a=1, b=[1, 2], c={"k": {"n": 1}})
def z(*, k=1): return k
