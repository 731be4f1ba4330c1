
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
    when String then enc_string(v)
    when Integer, true, false, nil then v
    when Symbol then { "$sym" => v.to_s }
    when Array then v.map { |x| enc(x) }
    when Hash
      if v.keys.all? { |k| string_key?(k) }
        v.transform_values { |x| enc(x) }
      else
        { "$hash" => v.map { |k, x| [enc(k), enc(x)] } }
      end
    else
      { "$object" => v.class.name, "value" => v.respond_to?(:to_h) ? enc(v.to_h) : v.inspect }
    end
  end

  # A string in UTF-8 (or US-ASCII) as JSON holds it; another encoding, or bytes that are not
  # UTF-8, as the marker {"$enc" => [encoding name, bytes]}.
  def enc_string(v)
    plain = v.valid_encoding? &&
            (v.encoding == Encoding::UTF_8 || (v.encoding == Encoding::US_ASCII && v.ascii_only?))
    plain ? v : { "$enc" => [v.encoding.name, v.bytes] }
  end

  def string_key?(k)
    k.is_a?(String) && enc_string(k).equal?(k)
  end

  NUMS = { "NaN" => Float::NAN, "Infinity" => Float::INFINITY,
           "-Infinity" => -Float::INFINITY, "-0" => -0.0 }.freeze

  def encoded?(x)
    x.is_a?(Array) && x.size == 2 && x[0].is_a?(String) && x[1].is_a?(Array) &&
      x[1].all? { |b| b.is_a?(Integer) && b.between?(0, 255) }
  end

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
        when "$enc" then return x[1].pack("C*").force_encoding(x[0]) if encoded?(x)
        when "$hash" then return x.to_h { |k, y| [dec(k), dec(y)] }
        end
      end
      v.transform_values { |x| dec(x) }
    else
      v
    end
  end
end
