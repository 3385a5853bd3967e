def f(:
    x = "unterminated
  y = 1
