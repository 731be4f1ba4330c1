
// convert moves a value between the original's and the wrapper's identical types.
func convert[T any](v any) T {
	var out T
	text, err := json.Marshal(v)
	if err != nil {
		return out
	}
	json.Unmarshal(text, &out)
	return out
}

func compare(name string, expected, actual []any) {
	Calls.Add(1)
	if reflect.DeepEqual(expected, actual) {
		return
	}
	if Mismatches.Add(1) <= 10 {
		log.Printf("[zelvane] mismatch in %s: expected %v, got %v", name, expected, actual)
	}
}
