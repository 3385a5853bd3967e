x = f"{a!r:>{w}} {b=} {f"{c}"}" rb"\d" u"\N{BULLET}" """
multi
"""
y = 0x_ff + 0o7 + 0b1 + 1_000.5e-3j + .5
