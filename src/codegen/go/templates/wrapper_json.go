
type zelvaneAnswer struct {
	Ok    json.RawMessage `json:"ok"`
	Error *string         `json:"error"`
	Panic *string         `json:"panic"`
}

// zelvaneCall calls the port's function `name` through the library's JSON entry.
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
		return nil, zelvaneToErr(*answer.Error)
	}
	return answer.Ok, nil
}

// zelvaneMust panics with err when it is not nil.
func zelvaneMust(err error) {
	if err != nil {
		panic(err)
	}
}
