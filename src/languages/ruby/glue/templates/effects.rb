
# Delivers what a call of the Rust port changed, printed and raised, the way the original does.
module ZelvaneEffects
  module_function

  def merge(old, fresh)
    old.class == fresh.class && write_back(old, fresh) ? old : fresh
  end

  # Makes `target` equal `source` in place, keeping the objects reachable from it where it can;
  # answers whether it could (an Integer or a frozen value cannot be changed).
  def write_back(target, source)
    case target
    when Array
      return false unless source.is_a?(Array)
      old = target.dup
      target.replace(source.each_with_index.map { |x, i| i < old.size ? merge(old[i], x) : x })
      true
    when Hash
      return false unless source.is_a?(Hash)
      old = target.dup
      target.clear
      source.each { |k, x| target[k] = old.key?(k) ? merge(old[k], x) : x }
      true
    when String
      return false unless source.is_a?(String)
      target.replace(source)
      true
    else
      false
    end
  rescue FrozenError
    false
  end

  EXCEPTIONS = /\A[A-Z]\w*(::[A-Z]\w*)*\z/.freeze

  def finish(text, failure)
    $stdout.write(text) unless text.empty?
    return if failure.nil?
    kind, message = failure.split(": ", 2)
    if message && EXCEPTIONS.match?(kind)
      klass = begin
        Object.const_get(kind)
      rescue NameError
        nil
      end
      raise klass, message if klass.is_a?(Class) && klass <= Exception
    end
    raise failure
  end
end
