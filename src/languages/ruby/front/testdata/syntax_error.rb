def broken(
  x = nil
class
