module Billing
  # Repeats things.
  # @param count [Integer] how many
  # @return [Array<String>]
  def self.repeat(count)
    []
  end

  # @param [Integer] count how many
  # @return [String, nil]
  def self.repeat_first(count) = nil

  # @param :count [Integer]
  # @return [Hash{Symbol => Integer}]
  def self.colon_first(count); end

  # @param count: [Integer]
  # @return [Hash{Integer => String}]
  def self.colon_after(count); end

  # @param  count [Integer]
  # @return [Array<String, Integer>]
  def self.two_blanks(count); end

  # @return [Integer]

  def self.cut_off; end

  def self.defaults(a, b = 2, c = 2.5, d = "x", e = true, g = nil, h: 1, i:)
  end

  # @param g [String]
  def self.tagged_nil(g = nil); end

  # Wraps text.
  # @param text [String] the text
  # @param width [Integer] the line width, or false to keep each paragraph on one line
  # @param indent [Integer, nil]
  # @param ratio [Float]
  def self.wrap(text, width = 80, indent = false, ratio = 1)
  end

  # Wraps +text+ at +width+ columns; a +width+ of +false+ never wraps, and a +text+ of nil is "".
  def self.fold(text, width = 80)
  end

  def self.times(x); x * 2; end
  def self.plus_y(x); x + y; end
  def self.plus_one(x); x + 1; end
  def self.mod_two(x); x % 2; end
  def self.ten_mod(x); 10 % x; end

  def self.each(&block); end
  def self.run(*args); end
  def self.opts(**options); end
  def self.save!(&block); end
  def self.name=(v); end
  def self.[](k); end
  def self.Create; end
  def self.valid?; true; end
  def self.gen(a); yield a; end

  # @param id [Symbol]
  def self.lookup(id); end

  def self.total(items, tax = 0)
    puts items
  end

  def self.clock
    Time.now
  end

  def self.destructured((a, b)); end
end

module Health
  def self.ping; end
end

module Shop
  class Api::Client
    def self.get(path); end
  end
end
