package store

type Handle struct {
	Ptr uintptr
}
