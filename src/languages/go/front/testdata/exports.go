package shapes

import (
	"fmt"
	"log"
	"os"
	"sort"
	"time"
)

type Point struct {
	X int `json:"x"`
	Y int
	z string
}

type Wrapper struct {
	Point
}

func Add(a, b int) int { return a + b }

func unexported() {}

func (s *Stack) Push(v int) {}

func F(int, string) {}

func G(a int, _ string) {}

func Div(a, b float64) (float64, error) { return a / b, nil }

func Check() error { return nil }

func Pair() (q, r int) { return 1, 2 }

func Run() {}

func Sum(xs ...int) int { return 0 }

func Keys[K comparable](m map[K]int) []K { return nil }

func Scale(p *Point, f float64) {}

func Long(
	a int,
	b string,
) (
	int, error,
) {
	return 0, nil
}

func Origin() Point { return Point{} }

func Wrap(w Wrapper) {}

func Home() string { return os.Getenv("HOME") }

func Now() int64 { return time.Now().Unix() }

func Since(t int64) int64 { return time.Now().Unix() - t }

func Hello(name string) { fmt.Println("hi", name) }

func Logf(name string) { log.Printf("hi %s", name) }

func SortAll(xs []int, m map[string]int) { sort.Ints(xs); m["k"] = 1 }

func Table(grid [4][]byte, counts [0x10]int, rows [][4]int) {}
