
# Counts the calls the shadow compared and reports the first ten that differed.
module ZelvaneShadow
  MODE = ENV.fetch("ZELVANE_MODE", "shadow")
  @calls = 0
  @mismatches = 0

  class << self
    attr_reader :calls, :mismatches

    def compare(name, expected, actual)
      @calls += 1
      return if same?(expected, actual)
      @mismatches += 1
      return if @mismatches > 10
      warn "[zelvane] mismatch in #{name}: expected #{expected.inspect}, got #{actual.inspect}"
    end

    def same?(expected, actual)
      JSON.generate(ZelvaneCodec.enc(expected)) == JSON.generate(ZelvaneCodec.enc(actual))
    rescue StandardError, SystemStackError
      begin
        expected == actual
      rescue StandardError
        false
      end
    end
  end
end
