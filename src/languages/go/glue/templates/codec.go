
// zelvaneDecode decodes JSON into target, reading the markers of floats JSON cannot carry.
func zelvaneDecode(raw json.RawMessage, target any) error {
	text := bytes.TrimSpace(raw)
	if len(text) == 0 {
		text = []byte("null")
	}
	switch t := target.(type) {
	case *float64:
		if text[0] == '{' {
			f, err := decodeNum(text)
			*t = f
			return err
		}
	case *float32:
		if text[0] == '{' {
			f, err := decodeNum(text)
			*t = float32(f)
			return err
		}
	case *string:
		// A string that is not UTF-8 crosses as its bytes.
		if text[0] == '{' {
			b, err := decodeBytes(text)
			*t = string(b)
			return err
		}
	case *[]float64:
		if text[0] == '[' {
			var items []json.RawMessage
			if err := json.Unmarshal(text, &items); err != nil {
				return err
			}
			out := make([]float64, len(items))
			for i, item := range items {
				if err := zelvaneDecode(item, &out[i]); err != nil {
					return err
				}
			}
			*t = out
			return nil
		}
	case *[]float32:
		if text[0] == '[' {
			var items []json.RawMessage
			if err := json.Unmarshal(text, &items); err != nil {
				return err
			}
			out := make([]float32, len(items))
			for i, item := range items {
				if err := zelvaneDecode(item, &out[i]); err != nil {
					return err
				}
			}
			*t = out
			return nil
		}
	}
	rv := reflect.ValueOf(target)
	if rv.Kind() == reflect.Pointer && !rv.IsNil() && rv.Elem().Kind() == reflect.Array {
		if text[0] != '[' {
			return errors.New("a fixed-size array needs a list")
		}
		var items []json.RawMessage
		if err := json.Unmarshal(text, &items); err != nil {
			return err
		}
		array := rv.Elem()
		if len(items) != array.Len() {
			return errors.New("a list of the wrong length for a fixed-size array")
		}
		for i, item := range items {
			if err := zelvaneDecode(item, array.Index(i).Addr().Interface()); err != nil {
				return err
			}
		}
		return nil
	}
	return json.Unmarshal(text, target)
}

// zelvaneHoldsFloats tells whether a slice or array type has floats under its slices and arrays.
func zelvaneHoldsFloats(t reflect.Type) bool {
	for t.Kind() == reflect.Slice || t.Kind() == reflect.Array {
		t = t.Elem()
	}
	return t.Kind() == reflect.Float64 || t.Kind() == reflect.Float32
}

func decodeBytes(text []byte) ([]byte, error) {
	var marker map[string][]int
	if err := json.Unmarshal(text, &marker); err != nil {
		return nil, err
	}
	codes, ok := marker["$bytes"]
	if !ok || len(marker) != 1 {
		return nil, errors.New("not a string")
	}
	out := make([]byte, len(codes))
	for i, c := range codes {
		if c < 0 || c > 255 {
			return nil, errors.New("a byte outside 0..255")
		}
		out[i] = byte(c)
	}
	return out, nil
}

func decodeNum(text []byte) (float64, error) {
	var marker map[string]string
	if err := json.Unmarshal(text, &marker); err != nil {
		return 0, err
	}
	switch marker["$num"] {
	case "NaN":
		return math.NaN(), nil
	case "Infinity":
		return math.Inf(1), nil
	case "-Infinity":
		return math.Inf(-1), nil
	case "-0":
		return math.Copysign(0, -1), nil
	}
	return 0, errors.New("not a number")
}

// zelvaneEncode marks the floats JSON cannot carry, also inside arrays and slices of floats, and
// a string argument that is not UTF-8, which crosses as its bytes: as JSON text it would not.
func zelvaneEncode(v any) any {
	rv := reflect.ValueOf(v)
	floatSlice := rv.IsValid() && rv.Kind() == reflect.Slice && !rv.IsNil() && zelvaneHoldsFloats(rv.Type())
	if rv.IsValid() && (rv.Kind() == reflect.Array || floatSlice) {
		items := make([]any, rv.Len())
		for i := range items {
			items[i] = zelvaneEncode(rv.Index(i).Interface())
		}
		return items
	}
	var f float64
	switch x := v.(type) {
	case float64:
		f = x
	case float32:
		f = float64(x)
	case string:
		if string([]rune(x)) == x {
			return v
		}
		codes := make([]int, len(x))
		for i := 0; i < len(x); i++ {
			codes[i] = int(x[i])
		}
		return map[string][]int{"$bytes": codes}
	default:
		return v
	}
	switch {
	case math.IsNaN(f):
		return map[string]string{"$num": "NaN"}
	case math.IsInf(f, 1):
		return map[string]string{"$num": "Infinity"}
	case math.IsInf(f, -1):
		return map[string]string{"$num": "-Infinity"}
	case f == 0 && math.Signbit(f):
		return map[string]string{"$num": "-0"}
	}
	return v
}
