
// zelvaneEffects is the answer of a port function that changes arguments or prints.
type zelvaneEffects struct {
	Ret    json.RawMessage   `json:"ret"`
	After  []json.RawMessage `json:"after"`
	Error  *string           `json:"error"`
	Stdout string            `json:"stdout"`
}

// zelvaneCopyBack writes what the port left in a changed argument into the caller's own value:
// a slice's elements (its length cannot change for the caller) or a map's entries.
func zelvaneCopyBack(target, source any) {
	t := reflect.ValueOf(target)
	s := reflect.ValueOf(source)
	if !t.IsValid() || !s.IsValid() || t.Type() != s.Type() {
		return
	}
	switch t.Kind() {
	case reflect.Slice:
		reflect.Copy(t, s)
	case reflect.Map:
		if t.IsNil() {
			return
		}
		for _, k := range t.MapKeys() {
			t.SetMapIndex(k, reflect.Value{})
		}
		entries := s.MapRange()
		for entries.Next() {
			t.SetMapIndex(entries.Key(), entries.Value())
		}
	}
}
