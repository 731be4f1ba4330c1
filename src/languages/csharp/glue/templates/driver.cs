namespace Zelvane.Driver
{
    using System;
    using System.Collections.Generic;
    using System.IO;
    using System.Reflection;
    using System.Text.Json;

    /// The zelvane driver of a C# unit: records calls of the original, replays recorded cases
    /// against the port (diff) and times both sides (bench).
    /// Arguments: <mode> <targets.json> <cases> <out> <min_ms> [<library name> <library path>]
    public static class Program
    {
        private sealed class Result
        {
            public JsonElement? Ok;
            public string? Error;
            public string? ErrorType;
            public string Output = "";
            public string? ArgsAfter;
            public string Now = "[]";
            public bool Over;
        }

        // The most a case's printed output may take, in UTF-8 bytes (the harness's limit); a
        // recorded case that prints more has no line, and a replayed one that prints more fails.
        private const long OutputLimit = 8 * 1024 * 1024;
        private const string LoudError = "printed more than 8 MiB, the most a case's captured output may take";

        /// Standard output of one call, keeping nothing once it passes OutputLimit.
        private sealed class BoundedOutput : TextWriter
        {
            private System.Text.StringBuilder text = new System.Text.StringBuilder();
            private long size;

            public BoundedOutput() { NewLine = "\n"; }

            public bool Over { get; private set; }

            public override System.Text.Encoding Encoding => System.Text.Encoding.UTF8;

            // The UTF-8 bytes of one UTF-16 unit: a surrogate pair's two halves make four.
            private static int Bytes(char c) => c < 0x80 ? 1 : c < 0x800 || char.IsSurrogate(c) ? 2 : 3;

            public override void Write(char value)
            {
                if (Over) return;
                size += Bytes(value);
                if (size > OutputLimit) { Drop(); return; }
                text.Append(value);
            }

            public override void Write(ReadOnlySpan<char> buffer)
            {
                if (Over) return;
                // Every unit takes at least a byte: a long text is over without counting.
                if (buffer.Length > OutputLimit - size) { Drop(); return; }
                foreach (var c in buffer) size += Bytes(c);
                if (size > OutputLimit) { Drop(); return; }
                text.Append(buffer);
            }

            public override void Write(char[] buffer, int index, int count) =>
                Write(new ReadOnlySpan<char>(buffer, index, count));

            public override void Write(string? value) => Write(value.AsSpan());

            private void Drop()
            {
                Over = true;
                text = new System.Text.StringBuilder();
            }

            public override string ToString() => text.ToString();
        }

        private static bool IsUndefined(JsonElement e) =>
            e.ValueKind == JsonValueKind.Object && e.TryGetProperty("$undefined", out _);

        private static object? Missing(ParameterInfo p)
        {
            if (p.HasDefaultValue && p.DefaultValue != null && !(p.DefaultValue is DBNull)) return p.DefaultValue;
            var t = p.ParameterType;
            if (t.IsValueType && Nullable.GetUnderlyingType(t) == null) return Activator.CreateInstance(t);
            return null;
        }

        private static object?[]? Arguments(MethodInfo m, JsonElement? args)
        {
            var ps = m.GetParameters();
            var given = new List<JsonElement>();
            if (args is JsonElement a && a.ValueKind == JsonValueKind.Array)
                foreach (var e in a.EnumerateArray()) given.Add(e);
            if (given.Count > ps.Length) return null;
            var out_ = new object?[ps.Length];
            try
            {
                for (var i = 0; i < ps.Length; i++)
                {
                    var type = ps[i].ParameterType.IsByRef ? ps[i].ParameterType.GetElementType()! : ps[i].ParameterType;
                    out_[i] = i >= given.Count || IsUndefined(given[i])
                        ? Missing(ps[i])
                        : JsonSerializer.Deserialize(given[i].GetRawText(), type, DriverCodec.Options);
                }
            }
            catch (Exception)
            {
                return null;
            }
            return out_;
        }

        private static Result Call(MethodInfo m, object?[] args)
        {
            var r = new Result();
            var before = JsonSerializer.Serialize(args, DriverCodec.Options);
            var saved = Console.Out;
            var buffer = new BoundedOutput();
            Console.SetOut(buffer);
            try
            {
                var value = m.Invoke(null, BindingFlags.DoNotWrapExceptions, null, args, null);
                r.Ok = m.ReturnType == typeof(void)
                    ? JsonDocument.Parse("null").RootElement.Clone()
                    : JsonDocument.Parse(JsonSerializer.Serialize(value, m.ReturnType, DriverCodec.Options),
                        DriverCodec.DocumentOptions).RootElement.Clone();
            }
            catch (Exception e)
            {
                r.Error = e.Message;
                r.ErrorType = e.GetType().FullName;
            }
            finally
            {
                buffer.Flush();
                Console.SetOut(saved);
            }
            r.Over = buffer.Over;
            r.Output = buffer.ToString();
            r.Now = JsonSerializer.Serialize(args, DriverCodec.Options);
            if (r.Now != before) r.ArgsAfter = r.Now;
            return r;
        }

        private static string Canonical(MethodInfo m, JsonElement e)
        {
            if (m.ReturnType == typeof(void)) return e.GetRawText();
            try
            {
                var value = JsonSerializer.Deserialize(e.GetRawText(), m.ReturnType, DriverCodec.Options);
                return JsonSerializer.Serialize(value, m.ReturnType, DriverCodec.Options);
            }
            catch (Exception)
            {
                return e.GetRawText();
            }
        }

        private static void WriteResult(Utf8JsonWriter w, Result r)
        {
            if (r.Error != null || r.ErrorType != null)
            {
                w.WriteString("error", r.Error ?? "");
                w.WriteString("error_type", r.ErrorType ?? "");
            }
            else
            {
                w.WritePropertyName("ok");
                (r.Ok ?? JsonDocument.Parse("null").RootElement).WriteTo(w);
            }
            if (r.Output != "") w.WriteString("output", r.Output);
        }

        private static MethodInfo Method(Assembly asm, JsonElement targets, string fn, string side)
        {
            var target = targets.GetProperty(fn);
            var typeName = target.GetProperty(side).GetString()!;
            var type = asm.GetType(typeName) ?? throw new InvalidOperationException("no type " + typeName);
            var name = target.GetProperty("method").GetString()!;
            return type.GetMethod(name, BindingFlags.Public | BindingFlags.Static)
                ?? throw new InvalidOperationException("no method " + fn + " on " + typeName);
        }

        /// The recorded cases, read a line at a time so that a large recording costs no more memory
        /// than its longest line.
        private static IEnumerable<JsonElement> RecordedCases(string path)
        {
            foreach (var line in File.ReadLines(path))
            {
                if (line.Trim() == "") continue;
                JsonElement c;
                using (var doc = JsonDocument.Parse(line, DriverCodec.DocumentOptions)) c = doc.RootElement.Clone();
                yield return c;
            }
        }

        private static JsonWriterOptions WriterOptions => new JsonWriterOptions
        {
            Encoder = DriverCodec.Options.Encoder,
            SkipValidation = true,
        };

        private static string Compact(JsonElement? e) =>
            e is JsonElement v ? JsonSerializer.Serialize(v) : "null";

        public static int Main(string[] argv)
        {
            var mode = argv[0];
            var side = argv.Length > 5 ? "rust" : "original";
            if (argv.Length > 6)
            {
                var library = argv[5];
                var path = argv[6];
                System.Runtime.InteropServices.NativeLibrary.SetDllImportResolver(typeof(Program).Assembly,
                    (name, _, _) => name == library
                        ? System.Runtime.InteropServices.NativeLibrary.Load(path)
                        : IntPtr.Zero);
            }
            using var targetsDoc = JsonDocument.Parse(File.ReadAllText(argv[1]), DriverCodec.DocumentOptions);
            var targets = targetsDoc.RootElement;
            var asm = typeof(Program).Assembly;
            var minMs = long.Parse(argv[4]);
            var progress = Environment.GetEnvironmentVariable("ZELVANE_PROGRESS");
            if (mode == "record")
            {
                var cases = new List<JsonElement>();
                using (var doc = JsonDocument.Parse(File.ReadAllText(argv[2]), DriverCodec.DocumentOptions))
                    foreach (var c in doc.RootElement.EnumerateArray()) cases.Add(c.Clone());
                using var output = new FileStream(argv[3], FileMode.Create, FileAccess.Write);
                for (var i = 0; i < cases.Count; i++)
                {
                    var c = cases[i];
                    if (!string.IsNullOrEmpty(progress)) File.AppendAllText(progress, i + "\n");
                    var fn = c.GetProperty("fn").GetString()!;
                    var m = Method(asm, targets, fn, side);
                    JsonElement? given = c.TryGetProperty("args", out var a) ? a : null;
                    var args = Arguments(m, given);
                    if (args == null)
                    {
                        if (!string.IsNullOrEmpty(progress)) File.AppendAllText(progress, i + " invalid\n");
                        continue;
                    }
                    var r = Call(m, args);
                    if (r.Over)
                    {
                        // No line: the start of the case is marked with "output" instead.
                        if (!string.IsNullOrEmpty(progress)) File.AppendAllText(progress, i + " output\n");
                        continue;
                    }
                    try
                    {
                        var stream = new MemoryStream();
                        using (var w = new Utf8JsonWriter(stream, WriterOptions))
                        {
                            w.WriteStartObject();
                            w.WriteString("fn", fn);
                            w.WritePropertyName("args");
                            if (given is JsonElement g) g.WriteTo(w); else { w.WriteStartArray(); w.WriteEndArray(); }
                            WriteResult(w, r);
                            w.WriteBoolean("post", true);
                            if (r.ArgsAfter != null)
                            {
                                w.WritePropertyName("args_after");
                                w.WriteRawValue(r.ArgsAfter, true);
                            }
                            w.WriteEndObject();
                        }
                        stream.WriteByte((byte)'\n');
                        output.Write(stream.ToArray());
                        output.Flush();
                    }
                    catch (Exception)
                    {
                    }
                }
            }
            else if (mode == "diff")
            {
                var messages = Environment.GetEnvironmentVariable("ZELVANE_MESSAGES") == "1";
                int total = 0, passed = 0, failed = 0, legacy = 0;
                var list = new MemoryStream();
                using (var w = new Utf8JsonWriter(list, WriterOptions))
                {
                    w.WriteStartArray();
                    foreach (var c in RecordedCases(argv[2]))
                    {
                        total++;
                        var fn = c.GetProperty("fn").GetString()!;
                        var m = Method(asm, targets, fn, side);
                        var given = c.GetProperty("args");
                        var args = Arguments(m, given);
                        var r = args == null
                            ? new Result { Error = "the recorded arguments do not convert to the parameter types", ErrorType = "Zelvane.InputError" }
                            : Call(m, args);
                        var post = c.TryGetProperty("post", out var p) && p.ValueKind == JsonValueKind.True;
                        if (!post) legacy++;
                        JsonElement? wantAfter = c.TryGetProperty("args_after", out var wa) ? wa : null;
                        var ok = !r.Over;
                        if (ok && post)
                        {
                            var gotAfter = r.ArgsAfter == null ? "null" : Compact(JsonDocument.Parse(r.ArgsAfter).RootElement);
                            ok = Compact(wantAfter) == gotAfter;
                        }
                        if (ok && r.ErrorType != null && r.ErrorType.EndsWith("RustPanicException")) ok = false;
                        var wantOutput = c.TryGetProperty("output", out var wo) ? wo.GetString() ?? "" : "";
                        if (ok && r.Output != wantOutput) ok = false;
                        if (ok)
                        {
                            if (c.TryGetProperty("error_type", out var et))
                            {
                                ok = r.ErrorType == et.GetString()
                                    && (!messages || (c.TryGetProperty("error", out var em) && em.GetString() == r.Error));
                            }
                            else
                            {
                                ok = r.Error == null && r.ErrorType == null && c.TryGetProperty("ok", out var want)
                                    && r.Ok is JsonElement got && Canonical(m, want) == Canonical(m, got);
                            }
                        }
                        if (ok) { passed++; continue; }
                        failed++;
                        w.WriteStartObject();
                        w.WriteString("fn", fn);
                        w.WritePropertyName("args");
                        given.WriteTo(w);
                        w.WritePropertyName("expected");
                        w.WriteStartObject();
                        foreach (var key in new[] { "ok", "error", "error_type", "output" })
                            if (c.TryGetProperty(key, out var v)) { w.WritePropertyName(key); v.WriteTo(w); }
                        if (post && wantAfter is JsonElement after) { w.WritePropertyName("args_after"); after.WriteTo(w); }
                        w.WriteEndObject();
                        w.WritePropertyName("actual");
                        w.WriteStartObject();
                        if (r.Over)
                        {
                            // None of what the port printed is kept or reported.
                            w.WriteString("error", LoudError);
                            w.WriteEndObject();
                            w.WriteEndObject();
                            continue;
                        }
                        WriteResult(w, r);
                        if (post && wantAfter != null) { w.WritePropertyName("args_after"); w.WriteRawValue(r.ArgsAfter ?? "null", true); }
                        else { w.WritePropertyName("args_after"); w.WriteRawValue(r.Now, true); }
                        w.WriteEndObject();
                        w.WriteEndObject();
                    }
                    w.WriteEndArray();
                }
                var stream = new MemoryStream();
                using (var w = new Utf8JsonWriter(stream, WriterOptions))
                {
                    w.WriteStartObject();
                    w.WriteNumber("total", total);
                    w.WriteNumber("passed", passed);
                    w.WriteNumber("failed", failed);
                    w.WriteNumber("legacy_cases", legacy);
                    w.WriteStartArray("missing");
                    w.WriteEndArray();
                    w.WritePropertyName("mismatches");
                    w.WriteRawValue(list.ToArray(), true);
                    w.WriteEndObject();
                }
                File.WriteAllBytes(argv[3], stream.ToArray());
            }
            else if (mode == "bench")
            {
                var order = new List<string>();
                var groups = new Dictionary<string, (MethodInfo, List<object?[]>)>();
                foreach (var c in RecordedCases(argv[2]))
                {
                    var fn = c.GetProperty("fn").GetString()!;
                    if (!groups.ContainsKey(fn))
                    {
                        groups[fn] = (Method(asm, targets, fn, side), new List<object?[]>());
                        order.Add(fn);
                    }
                    var (m, calls) = groups[fn];
                    var args = Arguments(m, c.TryGetProperty("args", out var a) ? a : null);
                    if (args != null) calls.Add(args);
                }
                var saved = Console.Out;
                Console.SetOut(TextWriter.Null);
                var stream = new MemoryStream();
                using (var w = new Utf8JsonWriter(stream, WriterOptions))
                {
                    w.WriteStartObject();
                    foreach (var fn in order)
                    {
                        var (m, calls) = groups[fn];
                        if (calls.Count == 0) continue;
                        void Pass()
                        {
                            foreach (var args in calls)
                            {
                                try { m.Invoke(null, BindingFlags.DoNotWrapExceptions, null, (object?[])args.Clone(), null); }
                                catch (Exception) { }
                            }
                        }
                        Pass();
                        var watch = System.Diagnostics.Stopwatch.StartNew();
                        long passes = 0;
                        do { Pass(); passes++; } while (watch.ElapsedMilliseconds < minMs);
                        w.WriteStartObject(fn);
                        w.WriteNumber("cases", calls.Count);
                        w.WriteNumber("ns", watch.Elapsed.TotalMilliseconds * 1e6 / (passes * calls.Count));
                        w.WriteEndObject();
                    }
                    w.WriteEndObject();
                }
                Console.SetOut(saved);
                File.WriteAllBytes(argv[3], stream.ToArray());
            }
            return 0;
        }
    }
}
