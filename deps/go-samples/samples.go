// Package samples names the real Go modules the Go recording tests run on, so that
// `go mod download` fetches exactly the pinned versions into deps/go-modules.
package samples

import _ "github.com/agnivade/levenshtein"
