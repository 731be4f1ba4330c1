using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Threading.Tasks;

namespace A
{
    namespace B
    {
        public class C
        {
            public static void M() { }
        }
    }
}

namespace Demo.Tools
{
    public record Point(int X, int Y);

    public class Person
    {
        public string Name { get; set; }
        public int Age { get; init; }
    }

    public class Node
    {
        public Node Next { get; set; }
    }

    public static class Calc
    {
        public static int Add(int a, int b) => a + b;
        public static double Add(double a, double b) => a + b;
        public static long Sub(long a, long b) => a - b;
        public static T Id<T>(T x) => x;
        public static void ByRef(ref int x, out int y, in int z) { y = x + z; }
        public static int Sum(params int[] xs) => 0;
        public static string Greet(string name = "x", int times = 2) => name;
        public static Task<int> LaterAsync() => Task.FromResult(1);
        public static decimal Money(decimal d) => d;
        public static Point Move(Point p, Person who) => p;
        public static Node Walk(Node n) => n;
        public static Dictionary<string, List<double>> Table(int?[] xs, (int count, string name) t) => null;
        public static void Fill(List<int> items) { items.Add(1); }
        public static void Shout(string s) { Console.WriteLine(s); }
        public static string Home() => Environment.GetEnvironmentVariable("HOME");

        [DllImport("libc", EntryPoint = "abs")]
        public static extern int NativeAbs(int x);

        public static unsafe int Peek(int* p) => *p;

        public int Instance() => 1;
        private static int Hidden() => 1;

        public class Nested
        {
            public static int Inner() => 1;
        }
    }

    internal class Internal
    {
        public static int Skip() => 1;
    }

    public class Other
    {
        public static int Add(int a) => a;
    }
}
