
// zelvaneStr gives a string's bytes to C without copying; nil for "".
func zelvaneStr(s string) *C.uint8_t {
	if len(s) == 0 {
		return nil
	}
	return (*C.uint8_t)(unsafe.Pointer(unsafe.StringData(s)))
}

// zelvaneErr takes the error message the Rust side allocated.
func zelvaneErr(p *C.char) string {
	msg := C.GoString(p)
	C.zelvane_free(p)
	return msg
}
