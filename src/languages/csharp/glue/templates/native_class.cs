    internal static class {{zelvane:native}}
    {
        internal const string Library = "{{zelvane:library}}";

        public sealed class RustPanicException : global::System.Exception
        {
            public RustPanicException(string message) : base("Rust panic: " + message) { }
        }

        [global::System.Runtime.InteropServices.DllImport(Library, CallingConvention = global::System.Runtime.InteropServices.CallingConvention.Cdecl)]
        private static extern global::System.IntPtr zelvane_call(byte[] name, byte[] args);

        [global::System.Runtime.InteropServices.DllImport(Library, CallingConvention = global::System.Runtime.InteropServices.CallingConvention.Cdecl)]
        private static extern void zelvane_free(global::System.IntPtr ptr);

        private static byte[] Z(string s)
        {
            var bytes = global::System.Text.Encoding.UTF8.GetBytes(s);
            global::System.Array.Resize(ref bytes, bytes.Length + 1);
            return bytes;
        }

        private static global::System.Text.Json.JsonElement Invoke(string name, object?[] args)
        {
            var answer = zelvane_call(Z(name), Z({{zelvane:codec}}.Serialize(args)));
            if (answer == global::System.IntPtr.Zero)
                throw new global::System.InvalidOperationException("zelvane: no answer from `" + name + "`");
            string text;
            try
            {
                text = global::System.Runtime.InteropServices.Marshal.PtrToStringUTF8(answer) ?? "";
            }
            finally
            {
                zelvane_free(answer);
            }
            using var doc = global::System.Text.Json.JsonDocument.Parse(text, {{zelvane:codec}}.DocumentOptions);
            var root = doc.RootElement;
            if (root.TryGetProperty("ok", out var ok)) return ok.Clone();
            if (root.TryGetProperty("panic", out var panic)) throw new RustPanicException(panic.GetString() ?? "");
            throw {{zelvane:codec}}.Error(root.TryGetProperty("error", out var error) ? error.GetString() ?? "" : "");
        }

        internal static T Call<T>(string name, object?[] args) => {{zelvane:codec}}.Deserialize<T>(Invoke(name, args));

        internal static void CallVoid(string name, object?[] args) => Invoke(name, args);

        /// A call that changes arguments or prints: answers ret, after, error and stdout.
        internal static global::System.Text.Json.JsonElement Effects(string name, object?[] args) => Invoke(name, args);

        internal static T Convert<T>(global::System.Text.Json.JsonElement e) => {{zelvane:codec}}.Deserialize<T>(e);

        internal static global::System.Exception Failure(string message) => {{zelvane:codec}}.Error(message);

        /// Writes source into the caller's own array, list or dictionary, so the call's change is seen.
        internal static void WriteBack(object? target, object? source)
        {
            if (target == null || source == null) return;
            if (target is global::System.Array to && source is global::System.Array from)
            {
                global::System.Array.Copy(from, to, global::System.Math.Min(from.Length, to.Length));
                return;
            }
            if (target is global::System.Collections.IDictionary map && source is global::System.Collections.IDictionary entries)
            {
                var copy = new global::System.Collections.Generic.List<global::System.Collections.DictionaryEntry>();
                foreach (global::System.Collections.DictionaryEntry entry in entries) copy.Add(entry);
                map.Clear();
                foreach (var entry in copy) map[entry.Key] = entry.Value;
                return;
            }
            if (target is global::System.Collections.IList list && source is global::System.Collections.IList items)
            {
                var copy = new global::System.Collections.Generic.List<object?>();
                foreach (var item in items) copy.Add(item);
                list.Clear();
                foreach (var item in copy) list.Add(item);
            }
        }
    }
