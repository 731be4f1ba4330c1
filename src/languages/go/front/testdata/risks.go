package risky

import ("fmt"; "sync"; "encoding/json")
import (
	"reflect"
	"regexp"
	u "unsafe"
)

type Index struct {
	index map[string]int
}

func work(ch chan int, items []int) {
	counts := make(map[string]int)
	x := 10 / 2
	z := x % 3
	b := x << 2
	n := int64(x)
	f := float32(x)
	p := &x
	v := *p
	for i := 0; i < n; i++ {
	}
	for k, v := range items {
	}
	for k := range counts {
	}
	var s Index
	for k := range s.index {
	}
	go func() { ch <- 1 }()
	defer fmt.Println("done")
	panic("x")
	var any interface{} = nil
	switch t := any.(type) {
	}
	s2 := "hello"[1:3]
}
