package broken

func ok() {
	x := 1 / 2
}

func bad( {
