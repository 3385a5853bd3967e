if x:
	if y:
		pass
	else:
	    z = (1,
  2) \
  + 3

lambda *a, k=1, **b: (yield)
