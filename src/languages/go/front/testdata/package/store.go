// Package store keeps records.
package store

import (
	stderr "errors"
	"fmt"
)

// Record is one stored row.
type Record struct {
	ID     int    `json:"id,omitempty"`
	Name   string
	Tags   []string `json:"tags"`
	secret string
	Skip   bool `json:"-"`
}

type (
	Key   string
	Limit int
	Alias = Record
)

var (
	ErrMissing = stderr.New("record missing")
	ErrGone    = ErrMissing
	ErrLater   = ErrFull
	errHidden  = stderr.New("hidden")
)

var ErrFull = fmt.Errorf("store full")

var ErrFormat = fmt.Errorf("bad %s", "x")

func Get(k Key, l Limit) (Record, error) { return Record{}, ErrMissing }
