
type zelvaneWrappedErr struct {
	sentinel error
	msg      string
}

func (e *zelvaneWrappedErr) Error() string { return e.msg }
func (e *zelvaneWrappedErr) Unwrap() error { return e.sentinel }

type zelvaneSentinel struct {
	name    string
	text    string
	hasText bool
	err     error
}

var zelvaneSentinels = []zelvaneSentinel{
{{zelvane:rows}}}

// zelvaneToErr maps a port error message to the package's sentinel errors where it names one.
func zelvaneToErr(msg string) error {
	for _, s := range zelvaneSentinels {
		if msg == s.name || (s.hasText && msg == s.text) {
			return s.err
		}
	}
	for _, s := range zelvaneSentinels {
		if rest, ok := strings.CutPrefix(msg, s.name+": "); ok {
			if !s.hasText {
				return &zelvaneWrappedErr{sentinel: s.err, msg: msg}
			}
			return fmt.Errorf("%w: %s", s.err, rest)
		}
		if s.hasText && s.text != "" {
			if rest, ok := strings.CutPrefix(msg, s.text+": "); ok {
				return fmt.Errorf("%w: %s", s.err, rest)
			}
			if before, ok := strings.CutSuffix(msg, ": "+s.text); ok {
				return fmt.Errorf("%s: %w", before, s.err)
			}
		}
	}
	return errors.New(msg)
}
