using System;
using System.Threading;
using System.Threading.Tasks;
using System.Reflection.Emit;
using System.Text.RegularExpressions;
using System.Text;
using static System.Math;
using static Tools;
using Json = Newtonsoft.Json.Linq;

namespace Demo
{
    public class Worker : IDisposable
    {
        private volatile int count;
        public decimal Price;

        public async Task<int> RunAsync()
        {
            await Task.Delay(1);
            return 1;
        }

        public unsafe void Raw(int* p)
        {
            fixed (int* q = &count) { }
        }

        public int Math(int x, int y, object o, dynamic d)
        {
            int a = x / y + x % y;
            int b = x * y + (x << 2) + (x >>> 1) + x + y;
            for (int i = 0; i < 3; i++) { }
            foreach (var c in "ab") { }
            while (a > 0) { a--; }
            do { b++; } while (b < 3);
            var s = (string)o;
            if (o is string t) { }
            var u = o as string;
            string n = null;
            lock (this) { }
            try { throw new Exception("x"); } catch (Exception) { }
            Func<int, int> f = v => v + 1;
            return a + b;
        }

        public bool Regexes(string s, string pattern)
        {
            var r1 = Regex.IsMatch(s, "(?<=a)b");
            var r2 = Regex.IsMatch(s, "a+b");
            var r3 = Regex.IsMatch(s, pattern);
            var r4 = Regex.IsMatch(s);
            var r5 = new Regex(@"\d+");
            var r6 = new Regex(pattern);
            var r7 = System.Text.RegularExpressions.Regex.Match(s, "(?=x)");
            return r1;
        }

        public void Calls(string s, object o)
        {
            s.Substring(1);
            o.GetType();
            o.GetHashCode();
            Substring(1);
            var d = new Dictionary<string, int>();
            var h = new HashSet<int>();
            var sd = new SortedDictionary<string, int>();
            Worker w = new();
        }

        public IEnumerable<int> Gen()
        {
            yield return 1;
            var q = from x in new[] { 1 } select x;
        }

        public void Dispose() { }
    }
}
