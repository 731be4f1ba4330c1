
// The binary wire: little endian; strings, slices, maps and structs start with 0 for nil.

func cwU32(b []byte, n int) []byte {
	return binary.LittleEndian.AppendUint32(b, uint32(n))
}

func cwI64(b []byte, v int64) []byte {
	return binary.LittleEndian.AppendUint64(b, uint64(v))
}

func cwF64(b []byte, v float64) []byte {
	return binary.LittleEndian.AppendUint64(b, math.Float64bits(v))
}

func cwBool(b []byte, v bool) []byte {
	if v {
		return append(b, 1)
	}
	return append(b, 0)
}

func cwStr(b []byte, s string) []byte {
	b = append(b, 1)
	b = cwU32(b, len(s))
	return append(b, s...)
}

// cwReader reads an answer of the Rust library; a short or malformed answer panics instead of
// being read past its end.
type cwReader struct {
	b []byte
	i int
}

func (r *cwReader) need(n int) {
	if n < 0 || n > len(r.b)-r.i {
		panic("zelvane: the wire answer ended early")
	}
}

func (r *cwReader) u8() byte {
	r.need(1)
	v := r.b[r.i]
	r.i++
	return v
}

// u32 reads a count or a length; every item of a count takes at least one byte, so a value
// beyond the bytes left is malformed.
func (r *cwReader) u32() int {
	r.need(4)
	n := int(binary.LittleEndian.Uint32(r.b[r.i:]))
	r.i += 4
	r.need(n)
	return n
}

func (r *cwReader) i64() int64 {
	r.need(8)
	v := int64(binary.LittleEndian.Uint64(r.b[r.i:]))
	r.i += 8
	return v
}

func (r *cwReader) f64() float64 {
	return math.Float64frombits(uint64(r.i64()))
}

func (r *cwReader) bool() bool {
	return r.u8() != 0
}

func (r *cwReader) str() string {
	if r.u8() == 0 {
		return ""
	}
	n := r.u32()
	s := string(r.b[r.i : r.i+n])
	r.i += n
	return s
}

// cwPtr gives a buffer's first byte to C; nil for an empty buffer.
func cwPtr(b []byte) *C.uint8_t {
	if len(b) == 0 {
		return nil
	}
	return (*C.uint8_t)(unsafe.Pointer(&b[0]))
}
