    /// Values to JSON and back with the `$` markers of recorded cases: NaN, the infinities and
    /// negative zero as "$num", strings with a lone surrogate as "$utf16", value tuples as arrays.
    {{zelvane:visibility}} static class {{zelvane:codec}}
    {
        internal static readonly global::System.Text.Json.JsonSerializerOptions Options = MakeOptions();

        internal static readonly global::System.Text.Json.JsonDocumentOptions DocumentOptions =
            new global::System.Text.Json.JsonDocumentOptions { MaxDepth = 4096 };

        private static global::System.Text.Json.JsonSerializerOptions MakeOptions()
        {
            var options = new global::System.Text.Json.JsonSerializerOptions
            {
                Encoder = global::System.Text.Encodings.Web.JavaScriptEncoder.UnsafeRelaxedJsonEscaping,
                IncludeFields = true,
                MaxDepth = 4096,
            };
            options.Converters.Add(new DoubleConverter());
            options.Converters.Add(new SingleConverter());
            options.Converters.Add(new StringConverter());
            options.Converters.Add(new ZVTupleConverterFactory());
            return options;
        }

        internal static string Serialize(object?[] args) =>
            global::System.Text.Json.JsonSerializer.Serialize(args, Options);

        internal static T Deserialize<T>(global::System.Text.Json.JsonElement e) =>
            global::System.Text.Json.JsonSerializer.Deserialize<T>(e, Options)!;

        private static double ReadNumber(ref global::System.Text.Json.Utf8JsonReader reader)
        {
            if (reader.TokenType == global::System.Text.Json.JsonTokenType.Number) return reader.GetDouble();
            if (reader.TokenType == global::System.Text.Json.JsonTokenType.StartObject)
            {
                using var doc = global::System.Text.Json.JsonDocument.ParseValue(ref reader);
                if (doc.RootElement.TryGetProperty("$num", out var num)
                    && num.ValueKind == global::System.Text.Json.JsonValueKind.String)
                {
                    switch (num.GetString())
                    {
                        case "NaN": return double.NaN;
                        case "Infinity": return double.PositiveInfinity;
                        case "-Infinity": return double.NegativeInfinity;
                        case "-0": return -0.0;
                    }
                }
            }
            throw new global::System.Text.Json.JsonException("not a number");
        }

        private static void WriteNumber(global::System.Text.Json.Utf8JsonWriter writer, double value)
        {
            string? marker = double.IsNaN(value) ? "NaN"
                : double.IsPositiveInfinity(value) ? "Infinity"
                : double.IsNegativeInfinity(value) ? "-Infinity"
                : value == 0 && double.IsNegative(value) ? "-0"
                : null;
            if (marker == null)
            {
                writer.WriteNumberValue(value);
                return;
            }
            writer.WriteStartObject();
            writer.WriteString("$num", marker);
            writer.WriteEndObject();
        }

        private sealed class DoubleConverter : global::System.Text.Json.Serialization.JsonConverter<double>
        {
            public override double Read(ref global::System.Text.Json.Utf8JsonReader reader, global::System.Type t,
                global::System.Text.Json.JsonSerializerOptions o) => ReadNumber(ref reader);

            public override void Write(global::System.Text.Json.Utf8JsonWriter writer, double value,
                global::System.Text.Json.JsonSerializerOptions o) => WriteNumber(writer, value);
        }

        private sealed class SingleConverter : global::System.Text.Json.Serialization.JsonConverter<float>
        {
            public override float Read(ref global::System.Text.Json.Utf8JsonReader reader, global::System.Type t,
                global::System.Text.Json.JsonSerializerOptions o) => (float)ReadNumber(ref reader);

            public override void Write(global::System.Text.Json.Utf8JsonWriter writer, float value,
                global::System.Text.Json.JsonSerializerOptions o) => WriteNumber(writer, value);
        }

        private sealed class StringConverter : global::System.Text.Json.Serialization.JsonConverter<string>
        {
            public override string Read(ref global::System.Text.Json.Utf8JsonReader reader, global::System.Type t,
                global::System.Text.Json.JsonSerializerOptions o)
            {
                if (reader.TokenType == global::System.Text.Json.JsonTokenType.String) return reader.GetString()!;
                if (reader.TokenType == global::System.Text.Json.JsonTokenType.StartObject)
                {
                    using var doc = global::System.Text.Json.JsonDocument.ParseValue(ref reader);
                    if (doc.RootElement.TryGetProperty("$utf16", out var units))
                    {
                        var chars = new global::System.Text.StringBuilder();
                        foreach (var unit in units.EnumerateArray()) chars.Append((char)unit.GetUInt16());
                        return chars.ToString();
                    }
                }
                throw new global::System.Text.Json.JsonException("not a string");
            }

            public override void Write(global::System.Text.Json.Utf8JsonWriter writer, string value,
                global::System.Text.Json.JsonSerializerOptions o)
            {
                if (!HasLoneSurrogate(value))
                {
                    writer.WriteStringValue(value);
                    return;
                }
                writer.WriteStartObject();
                writer.WriteStartArray("$utf16");
                foreach (var c in value) writer.WriteNumberValue((int)c);
                writer.WriteEndArray();
                writer.WriteEndObject();
            }

            private static bool HasLoneSurrogate(string s)
            {
                for (var i = 0; i < s.Length; i++)
                {
                    if (char.IsHighSurrogate(s[i]) && i + 1 < s.Length && char.IsLowSurrogate(s[i + 1])) { i++; continue; }
                    if (char.IsSurrogate(s[i])) return true;
                }
                return false;
            }
        }

        private sealed class ZVTupleConverterFactory : global::System.Text.Json.Serialization.JsonConverterFactory
        {
            public override bool CanConvert(global::System.Type t) =>
                typeof(global::System.Runtime.CompilerServices.ITuple).IsAssignableFrom(t);

            public override global::System.Text.Json.Serialization.JsonConverter CreateConverter(global::System.Type t,
                global::System.Text.Json.JsonSerializerOptions o) =>
                (global::System.Text.Json.Serialization.JsonConverter)global::System.Activator.CreateInstance(
                    typeof(ZVTupleConverter<>).MakeGenericType(t))!;
        }

        private sealed class ZVTupleConverter<T> : global::System.Text.Json.Serialization.JsonConverter<T>
        {
            public override T Read(ref global::System.Text.Json.Utf8JsonReader reader, global::System.Type t,
                global::System.Text.Json.JsonSerializerOptions o)
            {
                var types = t.GetGenericArguments();
                var n = types.Length;
                if (reader.TokenType != global::System.Text.Json.JsonTokenType.StartArray)
                    throw new global::System.Text.Json.JsonException("expected an array of " + n + " values for " + t);
                var values = new object?[n];
                var i = 0;
                while (reader.Read() && reader.TokenType != global::System.Text.Json.JsonTokenType.EndArray)
                {
                    if (i >= n) throw new global::System.Text.Json.JsonException("more than " + n + " values for " + t);
                    values[i] = global::System.Text.Json.JsonSerializer.Deserialize(ref reader, types[i], o);
                    i++;
                }
                if (i < n) throw new global::System.Text.Json.JsonException(i + " of " + n + " values for " + t);
                return (T)global::System.Activator.CreateInstance(t, values)!;
            }

            public override void Write(global::System.Text.Json.Utf8JsonWriter writer, T value,
                global::System.Text.Json.JsonSerializerOptions o)
            {
                var tuple = (global::System.Runtime.CompilerServices.ITuple)value!;
                var types = typeof(T).GetGenericArguments();
                writer.WriteStartArray();
                for (var i = 0; i < tuple.Length; i++)
                    global::System.Text.Json.JsonSerializer.Serialize(writer, tuple[i], i < types.Length ? types[i] : typeof(object), o);
                writer.WriteEndArray();
            }
        }

        private static readonly global::System.Text.RegularExpressions.Regex TypeName =
            new global::System.Text.RegularExpressions.Regex("^[A-Za-z_][A-Za-z0-9_]*([.+][A-Za-z_][A-Za-z0-9_]*)*$");

        /// The exception a port's error names ("System.ArgumentException: bad input"), built only
        /// when the named type is an exception type; else an InvalidOperationException.
        internal static global::System.Exception Error(string message)
        {
            var i = message.IndexOf(": ", global::System.StringComparison.Ordinal);
            if (i > 0 && TypeName.IsMatch(message.Substring(0, i)))
            {
                var name = message.Substring(0, i);
                var type = global::System.Type.GetType(name);
                if (type == null)
                {
                    foreach (var assembly in global::System.AppDomain.CurrentDomain.GetAssemblies())
                    {
                        type = assembly.GetType(name);
                        if (type != null) break;
                    }
                }
                if (type != null && typeof(global::System.Exception).IsAssignableFrom(type))
                {
                    try
                    {
                        if (global::System.Activator.CreateInstance(type, message.Substring(i + 2)) is global::System.Exception e)
                            return e;
                    }
                    catch (global::System.Exception)
                    {
                    }
                }
            }
            return new global::System.InvalidOperationException(message);
        }
    }
