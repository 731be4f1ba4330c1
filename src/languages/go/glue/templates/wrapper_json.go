
type zelvaneAnswer struct {
	Ok       json.RawMessage `json:"ok"`
	Error    *string         `json:"error"`
	Returned json.RawMessage `json:"returned"`
	Panic    *string         `json:"panic"`
}

// zelvaneCall calls the port's function `name` through the library's JSON entry. On an error it
// answers the values the port returns beside it, nil when it gives none.
func zelvaneCall(name string, args ...any) (json.RawMessage, error) {
	encoded := make([]any, len(args))
	for i, a := range args {
		encoded[i] = zelvaneEncode(a)
	}
	text, err := json.Marshal(encoded)
	if err != nil {
		panic(err)
	}
	cname := C.CString(name)
	defer C.free(unsafe.Pointer(cname))
	cargs := C.CString(string(text))
	defer C.free(unsafe.Pointer(cargs))
	p := C.zelvane_call(cname, cargs)
	if p == nil {
		panic("zelvane: no answer from " + name)
	}
	raw := C.GoString(p)
	C.zelvane_free(p)
	var answer zelvaneAnswer
	if err := json.Unmarshal([]byte(raw), &answer); err != nil {
		panic(err)
	}
	if answer.Panic != nil {
		panic("Rust panic: " + *answer.Panic)
	}
	if answer.Error != nil {
		return answer.Returned, zelvaneToErr(*answer.Error)
	}
	return answer.Ok, nil
}

// zelvaneReturned decodes the values a failed call returns beside its error into the targets;
// without them (a nil raw value) the targets keep their zero values.
func zelvaneReturned(raw json.RawMessage, targets ...any) {
	if raw == nil {
		return
	}
	if len(targets) == 1 {
		zelvaneMust(zelvaneDecode(raw, targets[0]))
		return
	}
	var parts []json.RawMessage
	zelvaneMust(json.Unmarshal(raw, &parts))
	if len(parts) != len(targets) {
		panic("zelvane: the values beside the error do not match the results")
	}
	for i, target := range targets {
		zelvaneMust(zelvaneDecode(parts[i], target))
	}
}

// zelvaneMust panics with err when it is not nil.
func zelvaneMust(err error) {
	if err != nil {
		panic(err)
	}
}
