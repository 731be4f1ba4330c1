module zelvane.local/samples

go 1.21

require github.com/agnivade/levenshtein v1.2.2
