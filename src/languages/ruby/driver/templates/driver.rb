
# The zelvane driver of a Ruby unit: records calls of the original, replays recorded cases
# against the port (diff) and times both sides (bench).
# Arguments: <mode> <targets.json> <cases> <output> <min_ms> <file>...
require "json"
require "stringio"

mode, targets_path, cases_path, output_path, min_ms, *files = ARGV

# Line coverage of the unit's files while the original is recorded: a report
# "ruby-<pid>.json" in the folder ZELVANE_COVERAGE names, with each file's code lines, the lines
# that ran and its methods (first and last line, whether they ran), saved now and then and at
# exit. A guided run (ZELVANE_UNREACHED names the lines no recorded case reached, a JSON object
# of files to line numbers) measures each case on its own: the report, "ruby-guided-<pid>.json",
# holds only the cases that reached one of those lines, which `end_case` tells. With
# ZELVANE_GUIDED_PATIENCE set to N, it is done (`done?`) once N cases in a row reached nothing
# new, or every line was reached.
module ZelvaneCoverage
  module_function

  SAVE_EVERY = 0.25

  def start(folder, files)
    return if folder.nil? || folder.empty?

    require "coverage"
    @folder = folder
    @watched = files.to_h { |file| [real(file), true] }
    @saved_at = nil
    @unreached = guide(ENV["ZELVANE_UNREACHED"])
    @kept = {}
    @patience = ENV["ZELVANE_GUIDED_PATIENCE"].to_i
    @misses = 0
    Coverage.start(lines: true, methods: true)
    at_exit { save }
  end

  def guide(path)
    return nil if path.nil? || path.empty?

    listed = JSON.parse(File.read(path))
    return nil unless listed.is_a?(Hash)

    listed.each_with_object({}) do |(name, lines), out|
      out[real(name)] = lines.grep(Integer).to_h { |n| [n, true] } if lines.is_a?(Array)
    end
  rescue SystemCallError, IOError, JSON::ParserError
    nil
  end

  def done?
    return false unless @unreached && @patience.positive?

    @misses >= @patience || @unreached.values.all?(&:empty?)
  end

  # Forgets what ran so far: the cases of a guided run are measured from here.
  def begin_cases
    Coverage.result(stop: false, clear: true) if @unreached && Coverage.running?
  end

  # Whether the case just run reached a line no case had reached, in a guided run (nil in any
  # other): its lines then count as reached, and are unreached no more.
  def end_case(recorded = true)
    return nil unless @unreached && Coverage.running?

    ran = Coverage.result(stop: false, clear: true)
    @misses += 1
    return false unless recorded

    hit = ran.any? do |path, data|
      left = @unreached[real(path)]
      left && reached_lines(data).any? { |n| left.key?(n) }
    end
    return false unless hit

    @misses = 0
    ran.each do |path, data|
      name = real(path)
      next unless @watched.key?(name)

      keep(name, data)
      left = @unreached[name]
      reached_lines(data).each { |n| left.delete(n) } if left
    end
    save
    true
  end

  def reached_lines(data)
    counts = data.is_a?(Hash) ? data[:lines] : data
    return [] unless counts

    counts.each_index.select { |i| counts[i]&.positive? }.map { |i| i + 1 }
  end

  def keep(name, data)
    kept = @kept[name] ||= { lines: {}, reached: {}, methods: {} }
    counts = data.is_a?(Hash) ? data[:lines] : data
    (counts || []).each_with_index do |count, index|
      next if count.nil?

      kept[:lines][index + 1] = true
      kept[:reached][index + 1] = true if count.positive?
    end
    ((data.is_a?(Hash) && data[:methods]) || {}).each do |key, count|
      kept[:methods][key] = kept[:methods].fetch(key, 0) + count
    end
  end

  def real(path)
    File.realpath(path)
  rescue SystemCallError
    path
  end

  def save_now_and_then
    return unless @folder && !@unreached

    now = Process.clock_gettime(Process::CLOCK_MONOTONIC)
    return if @saved_at && now - @saved_at < SAVE_EVERY

    @saved_at = now
    save
  end

  def functions(data)
    spans = {}
    ((data.is_a?(Hash) && data[:methods]) || {}).each do |(_, _, first, _, last, _), count|
      spans[[first, last]] = spans.fetch([first, last], false) || count.positive?
    end
    spans.map { |(first, last), ran| { "first" => first, "last" => last, "ran" => ran } }
  end

  def save
    return unless @folder && Coverage.running?

    return write(guided_report, "ruby-guided") if @unreached

    report = {}
    Coverage.peek_result.each do |path, data|
      name = real(path)
      next unless @watched.key?(name)

      counts = data.is_a?(Hash) ? data[:lines] : data
      next unless counts

      code = []
      reached = []
      counts.each_with_index do |count, index|
        next if count.nil?

        code << index + 1
        reached << index + 1 if count.positive?
      end
      report[name] = { "lines" => code, "reached" => reached, "functions" => functions(data) }
    end
    write(report, "ruby")
  end

  def guided_report
    @kept.to_h do |name, kept|
      [name, { "lines" => kept[:lines].keys.sort, "reached" => kept[:reached].keys.sort,
               "functions" => functions({ methods: kept[:methods] }) }]
    end
  end

  def write(report, stem)
    return if report.empty? && stem != "ruby"

    Dir.mkdir(@folder) unless Dir.exist?(@folder)
    final = File.join(@folder, "#{stem}-#{Process.pid}.json")
    File.write("#{final}.tmp", JSON.generate(report))
    File.rename("#{final}.tmp", final)
  rescue SystemCallError, IOError
    nil
  end
end

ZelvaneCoverage.start(ENV["ZELVANE_COVERAGE"], files) if mode == "record"
files.each { |file| require file }
ZelvaneCoverage.begin_cases
TARGETS = JSON.parse(File.read(targets_path))

module ZelvaneDriver
  module_function

  # The most a case's printed output may take, in UTF-8 bytes (the harness's limit); a recorded
  # case that prints more has no line, and a replayed one that prints more fails.
  OUTPUT_LIMIT = 8 * 1024 * 1024
  LOUD_ERROR = "printed more than 8 MiB, the most a case's captured output may take"

  # Standard output of one call, keeping nothing once it passes OUTPUT_LIMIT.
  class BoundedOutput < StringIO
    attr_reader :over

    def write(*texts)
      return texts.sum { |text| text.to_s.bytesize } if @over

      written = super
      if string.bytesize > OUTPUT_LIMIT
        @over = true
        truncate(0)
        rewind
      end
      written
    end
  end

  def deep_copy(v)
    JSON.parse(JSON.generate(v))
  end

  def prepare(c)
    args = deep_copy(c["args"] || [])
    args.pop while args.last.is_a?(Hash) && args.last.key?("$undefined")
    kwargs = ZelvaneCodec.dec(deep_copy(c["kwargs"] || {})).transform_keys(&:to_sym)
    [ZelvaneCodec.dec(args), kwargs]
  end

  def state(args, kwargs)
    [ZelvaneCodec.enc(args).inspect, ZelvaneCodec.enc(kwargs.transform_keys(&:to_s)).inspect]
  end

  def call(c, bounded = false)
    receiver, method = TARGETS.fetch(c["fn"])
    args, kwargs = prepare(c)
    before = state(args, kwargs)
    target = Object.const_get(receiver)
    buffer = bounded ? BoundedOutput.new : StringIO.new
    saved = $stdout
    $stdout = buffer
    begin
      result = { "ok" => ZelvaneCodec.enc(target.public_send(method, *args, **kwargs)) }
    rescue StandardError, ScriptError => e
      result = { "error" => e.message, "error_type" => e.class.name }
    ensure
      $stdout = saved
    end
    # Past the limit the call's result is kept but none of what it printed.
    return result.merge("over" => true) if bounded && buffer.over

    fx, now = effects_of(args, kwargs, before, buffer)
    result.merge("fx" => fx, "now" => now)
  rescue StandardError, ScriptError => e
    { "error" => e.message, "error_type" => e.class.name }
  end

  # The original no longer defines the method a case calls: that is not a result to record.
  def missing_export?(fn_name)
    receiver, method = TARGETS.fetch(fn_name)
    !Object.const_defined?(receiver) || !Object.const_get(receiver).respond_to?(method)
  rescue KeyError, NameError
    true
  end

  def effects_of(args, kwargs, before, buffer)
    coded_args = ZelvaneCodec.enc(args)
    coded_kwargs = ZelvaneCodec.enc(kwargs.transform_keys(&:to_s))
    fx = {}
    fx["args_after"] = coded_args if coded_args.inspect != before[0]
    fx["kwargs_after"] = coded_kwargs if coded_kwargs.inspect != before[1]
    fx["stdout"] = buffer.string unless buffer.string.empty?
    [fx, { "args_after" => coded_args, "kwargs_after" => coded_kwargs }]
  end

  # The recorded cases, read a line at a time so that a large recording costs no more memory
  # than its longest line.
  def lines(path)
    return enum_for(:lines, path) unless block_given?

    File.foreach(path, chomp: true) { |line| yield JSON.parse(line) unless line.empty? }
  end

  def same?(expected, got)
    return false if got["error"].to_s.start_with?("Rust panic:")
    if expected.key?("error")
      got.key?("error") && expected["error_type"] == got["error_type"] &&
        (ENV["ZELVANE_MESSAGES"] != "1" || expected["error"] == got["error"])
    else
      !got.key?("error") && JSON.generate(expected["ok"]) == JSON.generate(got["ok"])
    end
  end

  def wrapper_error(fn_name, wrapper)
    return nil if wrapper.nil? || wrapper.empty?
    receiver, method = TARGETS.fetch(fn_name)
    source = Object.const_get(receiver).method(method).source_location&.first
    return nil if source && File.realpath(source) == File.realpath(wrapper)
    { "error" => "wrapper did not override #{receiver}.#{method} " \
                 "(got #{source.inspect}, expected #{wrapper.inspect})",
      "error_type" => "RuntimeError" }
  rescue KeyError, NameError, SystemCallError => e
    { "error" => e.message, "error_type" => e.class.name }
  end
end

case mode
when "record"
  progress = ENV["ZELVANE_PROGRESS"]
  File.open(output_path, "w") do |out|
    JSON.parse(File.read(cases_path)).each_with_index do |input, index|
      break if ZelvaneCoverage.done?

      File.open(progress, "a") { |f| f.write("#{index}\n") } if progress && !progress.empty?
      if ZelvaneDriver.missing_export?(input["fn"])
        $stderr.write("the original has no method for #{input["fn"]}\nzelvane-missing-export #{input["fn"]}\n")
        exit!(2)
      end
      got = ZelvaneDriver.call(input, true)
      ZelvaneCoverage.save_now_and_then
      if got["over"]
        ZelvaneCoverage.end_case(false)
        # No line: the start of the case is marked with "output" instead.
        File.open(progress, "a") { |f| f.write("#{index} output\n") } if progress && !progress.empty?
        next
      end
      line = { "fn" => input["fn"], "args" => input["args"] }
      line["kwargs"] = input["kwargs"] if input["kwargs"]
      if got.key?("error")
        line["error"] = got["error"]
        line["error_type"] = got["error_type"]
      else
        line["ok"] = got["ok"]
      end
      line["post"] = true
      line.merge!(got["fx"] || {})
      begin
        text = JSON.generate(line)
      rescue JSON::GeneratorError, Encoding::UndefinedConversionError
        ZelvaneCoverage.end_case(false)
        next
      end
      # Last, for the runner to take off again: only a case with a line may count as reaching.
      reached_new = ZelvaneCoverage.end_case
      text = "#{text.chomp("}")},\"reached_new\":#{reached_new}}" unless reached_new.nil?
      out.write(text + "\n")
      out.flush
    end
  end
when "diff"
  wrapper = ENV["ZELVANE_WRAPPER"]
  summary = { "total" => 0, "passed" => 0, "failed" => 0, "missing" => [], "mismatches" => [],
              "legacy_cases" => 0 }
  # The runner asks for the cases from ZELVANE_DIFF_FROM up to ZELVANE_DIFF_TO and is told of
  # each case before it starts (a line of its position in ZELVANE_PROGRESS), so that a case that
  # hangs or ends the interpreter can be named and the run started again after it. Each finished
  # case's share of the summary goes to ZELVANE_DIFF_RESULTS as a line, so that the cases before
  # such a case need not run again.
  first = ENV["ZELVANE_DIFF_FROM"].to_s.empty? ? 0 : ENV["ZELVANE_DIFF_FROM"].to_i
  last = ENV["ZELVANE_DIFF_TO"].to_s.empty? ? nil : ENV["ZELVANE_DIFF_TO"].to_i
  progress = ENV["ZELVANE_PROGRESS"].to_s.empty? ? nil : File.open(ENV["ZELVANE_PROGRESS"], "a")
  results = ENV["ZELVANE_DIFF_RESULTS"].to_s.empty? ? nil : File.open(ENV["ZELVANE_DIFF_RESULTS"], "a")
  [progress, results].compact.each { |f| f.sync = true }
  ZelvaneDriver.lines(cases_path).each_with_index do |c, position|
    break if last && position >= last
    next if position < first

    progress&.write("#{position}\n")
    before = summary.transform_values { |v| v.is_a?(Array) ? v.size : v }
    begin
      summary["total"] += 1
      expected = c.slice("ok", "error", "error_type")
      mismatch = ZelvaneDriver.wrapper_error(c["fn"], wrapper)
      got = mismatch || ZelvaneDriver.call(c, true)
      over = got.delete("over")
      fx = got.delete("fx") || {}
      now = got.delete("now") || {}
      agree = true
      if c["post"] == true && mismatch.nil? && over
        expected.merge!(c.slice("args_after", "kwargs_after", "stdout"))
        got = { "error" => ZelvaneDriver::LOUD_ERROR }
        agree = false
      elsif c["post"] == true && mismatch.nil?
        wanted = c.slice("args_after", "kwargs_after", "stdout")
        expected.merge!(wanted)
        got.merge!(fx)
        wanted.each_key { |key| got[key] = now[key] if !got.key?(key) && now.key?(key) }
        got["stdout"] = "" if wanted.key?("stdout") && !got.key?("stdout")
        agree = %w[args_after kwargs_after stdout].all? do |key|
          JSON.generate(wanted[key]) == JSON.generate(fx[key])
        end
      elsif mismatch.nil?
        summary["legacy_cases"] += 1
      end
      if mismatch.nil? && agree && ZelvaneDriver.same?(expected, got)
        summary["passed"] += 1
      else
        summary["failed"] += 1
        args = c["args"] || []
        args += [c["kwargs"]] if c["kwargs"].is_a?(Hash) && !c["kwargs"].empty?
        summary["mismatches"] << { "fn" => c["fn"], "args" => args, "expected" => expected,
                                   "actual" => got }
      end
    ensure
      if results
        part = summary.to_h { |k, v| [k, v.is_a?(Array) ? v.drop(before[k]) : v - before[k]] }
        results.write(JSON.generate({ "position" => position }.merge(part)) + "\n")
      end
    end
  end
  File.write(output_path, JSON.generate(summary))
when "bench"
  # A call can end the interpreter past any rescue or never return: each case is named in
  # ZELVANE_BENCH_CASES ("<position>\t<name>") before its first call, and "-\t<name>" before the
  # timed passes of a name, so that the runner knows which case to stop or leave out. The cases at
  # the positions in ZELVANE_BENCH_SKIP are not called.
  announced = ENV["ZELVANE_BENCH_CASES"].to_s.empty? ? nil : File.open(ENV["ZELVANE_BENCH_CASES"], "a")
  announced&.sync = true
  skipped = ENV["ZELVANE_BENCH_SKIP"].to_s.split(",").reject { |p| p.strip.empty? }.map(&:to_i)
  groups = {}
  ZelvaneDriver.lines(cases_path).each_with_index do |c, position|
    next if skipped.include?(position)

    unless groups.key?(c["fn"])
      receiver, method = TARGETS.fetch(c["fn"])
      groups[c["fn"]] = [Object.const_get(receiver).method(method), [], []]
    end
    groups[c["fn"]][1] << ZelvaneDriver.prepare(c)
    groups[c["fn"]][2] << position
  end
  # The cases timed so far and all of them, a line "<done>/<total>" each time a name is done, for
  # the count on a terminal.
  progress = ENV["ZELVANE_PROGRESS"]
  progress = nil if progress && progress.empty?
  total = groups.sum { |_, (_, calls, _)| calls.size }
  done = 0
  advance = lambda do |count|
    done += count
    File.open(progress, "a") { |f| f.write("#{done}/#{total}\n") } if progress
  end
  advance.call(0)
  result = {}
  groups.each do |fn_name, (callable, calls, positions)|
    pass = lambda do |naming|
      calls.each_with_index do |(args, kwargs), i|
        announced&.write("#{positions[i]}\t#{fn_name}\n") if naming
        callable.call(*args, **kwargs)
      rescue StandardError
        nil
      end
    end
    pass.call(true)
    announced&.write("-\t#{fn_name}\n")
    passes = 0
    start = Process.clock_gettime(Process::CLOCK_MONOTONIC)
    loop do
      pass.call(false)
      passes += 1
      break if (Process.clock_gettime(Process::CLOCK_MONOTONIC) - start) * 1000 >= min_ms.to_i
    end
    elapsed = Process.clock_gettime(Process::CLOCK_MONOTONIC) - start
    result[fn_name] = { "cases" => calls.size, "ns" => elapsed * 1e9 / (passes * calls.size) }
    advance.call(calls.size)
  end
  File.write(output_path, JSON.generate(result))
end
