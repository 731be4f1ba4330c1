# Loaded into every Ruby process of a profiled workload (through RUBYOPT): times each Ruby method
# call of the main thread and, when the process exits, writes one row per method, with its
# callers, as a JSON array to the file that ZELVANE_PROFILE_OUT names.
require "json"

module ZelvaneProfile
  # [path, line, name] => calls, own and inclusive seconds, and per caller key [calls, seconds].
  STATS = Hash.new do |stats, key|
    stats[key] = { calls: 0, self: 0.0, total: 0.0,
                   callers: Hash.new { |callers, caller| callers[caller] = [0, 0.0] } }
  end
  # Open frames: [key, start, seconds spent in callees].
  STACK = []
  # Open frames per key, so that a recursive method's time counts once.
  ACTIVE = Hash.new(0)
  MAIN = Thread.current

  def self.now
    Process.clock_gettime(Process::CLOCK_MONOTONIC)
  end

  def self.key_of(trace)
    path = trace.path
    path = File.expand_path(path) unless path.start_with?("<")
    [path, trace.lineno, trace.method_id.to_s]
  end

  def self.called(trace)
    now = self.now
    key = key_of(trace)
    ACTIVE[key] += 1
    STACK.push([key, now, 0.0])
  end

  def self.returned
    return if STACK.empty?

    now = self.now
    key, start, child = STACK.pop
    elapsed = now - start
    ACTIVE[key] -= 1
    outermost = ACTIVE[key].zero?
    record = STATS[key]
    record[:calls] += 1
    record[:self] += elapsed - child
    record[:total] += elapsed if outermost
    caller = STACK.last
    return unless caller

    caller[2] += elapsed
    entry = record[:callers][caller[0]]
    entry[0] += 1
    entry[1] += elapsed if outermost
  end

  def self.text(value)
    value.to_s.dup.force_encoding(Encoding::UTF_8).scrub
  end

  def self.rows
    STATS.map do |(file, line, name), record|
      {
        file: text(file), line: line, name: text(name), calls: record[:calls],
        self: record[:self] * 1000, total: record[:total] * 1000,
        callers: record[:callers].map do |(caller_file, caller_line, caller_name), (calls, total)|
          { file: text(caller_file), line: caller_line, name: text(caller_name), calls: calls,
            total: total * 1000 }
        end
      }
    end
  end

  # Written beside the target and renamed over it, so a reader never sees half a file.
  def self.write_rows
    out = ENV.fetch("ZELVANE_PROFILE_OUT")
    partial = "#{out}.#{Process.pid}.partial"
    File.write(partial, JSON.generate(rows))
    File.rename(partial, out)
  end

  TRACE = TracePoint.new(:call, :return) do |trace|
    next unless Thread.current.equal?(MAIN)

    if trace.event == :call
      called(trace)
    else
      returned
    end
  end
  TRACE.enable

  at_exit do
    TRACE.disable
    write_rows
  end
end
