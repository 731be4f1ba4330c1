package store

import "errors"

var ErrTestOnly = errors.New("test only")
