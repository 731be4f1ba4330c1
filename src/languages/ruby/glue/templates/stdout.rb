
# Captures what one thread prints while passing it on (or not) to the real standard output.
unless defined?(ZelvaneStdout)
  class ZelvaneStdout < StringIO
    LOCK = Mutex.new
    @users = 0
    @proxy = nil

    class << self
      def printed(buffer, passes)
        LOCK.synchronize do
          if @users.zero?
            @proxy = new($stdout)
            $stdout = @proxy
          end
          @users += 1
        end
        sinks = (Thread.current[:zelvane_sinks] ||= [])
        sinks.push([buffer, passes])
        begin
          yield
        ensure
          sinks.pop
          LOCK.synchronize do
            @users -= 1
            if @users.zero?
              $stdout = @proxy.real if $stdout.equal?(@proxy)
              @proxy = nil
            end
          end
        end
      end
    end

    attr_reader :real

    def initialize(real)
      super()
      @real = real
    end

    def write(*parts)
      (Thread.current[:zelvane_sinks] || []).reverse_each do |buffer, passes|
        buffer.write(*parts)
        return parts.sum { |part| part.to_s.bytesize } unless passes
      end
      @real.write(*parts)
    end
  end
end
