package store

type Handle struct {
	Fd int `json:"fd"`
}
