
# Ruby values to JSON values and back, with `$` markers for what JSON cannot hold.
module ZelvaneCodec
  module_function

  def enc(v)
    case v
    when Float
      return { "$num" => "NaN" } if v.nan?
      return { "$num" => v.positive? ? "Infinity" : "-Infinity" } if v.infinite?
      return { "$num" => "-0" } if v.zero? && (1.0 / v).negative?
      v
    when Integer, String, true, false, nil then v
    when Symbol then { "$sym" => v.to_s }
    when Array then v.map { |x| enc(x) }
    when Hash
      if v.keys.all? { |k| k.is_a?(String) }
        v.transform_values { |x| enc(x) }
      else
        { "$hash" => v.map { |k, x| [enc(k), enc(x)] } }
      end
    else
      { "$object" => v.class.name, "value" => v.respond_to?(:to_h) ? enc(v.to_h) : v.inspect }
    end
  end

  NUMS = { "NaN" => Float::NAN, "Infinity" => Float::INFINITY,
           "-Infinity" => -Float::INFINITY, "-0" => -0.0 }.freeze

  def dec(v)
    case v
    when Array then v.map { |x| dec(x) }
    when Hash
      if v.size == 1
        key, x = v.first
        case key
        when "$num" then return NUMS.fetch(x)
        when "$undefined" then return nil
        when "$sym" then return x.to_sym
        when "$hash" then return x.to_h { |k, y| [dec(k), dec(y)] }
        end
      end
      v.transform_values { |x| dec(x) }
    else
      v
    end
  end
end
