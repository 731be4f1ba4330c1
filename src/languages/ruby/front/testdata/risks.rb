require 'json'
require('json')
require_relative '../lib/x'
load 'tasks.rb'
require "a#{b}"
require name
require File.join(a, b)
require()
Kernel.require 'json'
x = nil
x = {}
a[0]
while x do
  x += 1 while y
end
items.each { |i| i }
def run(&blk)
end
begin
  1
rescue
  2
ensure
  3
end
raise 'x'
a / b
a %= 2
a ** 2
list << item
a ||= 1
class Foo < Bar
end
class String
end
module M
  class String
  end
end
class Array < Base
end
class Foo::String
end
class << self
end
def self.x
end
Thread.new { }
Regexp.new(s)
::Thread.new
JSON.parse(s)
JSON.generate(h)
obj.to_json
Time.parse(s)
/\h+/
/(?=a)b/i
/abc/
for i in [1] do end
until x do end
def gen
  yield 1
end
obj.send(:x)
define_method(:x) { }
eval('1')
list.sort
