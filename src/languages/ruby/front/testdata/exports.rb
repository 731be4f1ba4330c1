module Calc
  def self.add(a, b)
    a + b
  end

  def tidy; end
end

class Parser
  def parse(text); end

  class << self
    def parse(text); end
  end
end

module UtilA
  extend self
  def a; end
  private
  def b; end
end

module UtilB
  extend(self)
  def a; end
  def b; end
  private :b
end

module UtilC
  module_function
  def a; end
  private :a
end

module UtilD
  def a; end
  def b; end
  module_function :a
end

module UtilE
  module_function :a
  def a; end
end

module UtilF
  def a; end
  def ab; end
  module_function :ab
end

module UtilG
  module_function
  def a; end
  public
  def b; end
end

class Config
  def self.load; end
  def self.dump; end
  private_class_method :dump
end

class Config2
  private
  def self.load; end
end

class Single
  class << self
    def a; end
    private
    def b; end
    public
    def c; end
  end
end

module Outer
  module Inner
    def self.x; end
  end

  def self.y; end
end

def hello; end
