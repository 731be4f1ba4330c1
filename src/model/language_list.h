// The languages once, in the order of their values, as a list a table can expand: each entry is
// X(value, folder), the `Language` value and the language's folder under src/languages/, which
// is also the namespace its rows live in (`zelvane::languages::<folder>`). A table of a face
// expands it into one declaration per language and one row each in value order, so a language
// whose folder defines no row fails the link.
#pragma once

#define ZELVANE_LANGUAGES(X) \
  X(Ts, ts)                  \
  X(Python, python)          \
  X(C, c)                    \
  X(Go, go)                  \
  X(Ruby, ruby)              \
  X(Java, java)              \
  X(Kotlin, kotlin)          \
  X(Php, php)                \
  X(CSharp, csharp)          \
  X(PowerShell, powershell)  \
  X(Swift, swift)
