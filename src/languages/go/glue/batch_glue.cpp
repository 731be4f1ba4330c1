/*
 * Writes the source text that lets Go run one exported function over many values held in Rust: Go
 * classes, C declarations, and Rust functions with C linkage. go_batch_plans turns the manifest
 * and the port scan into GoBatch records or a refusal. The three generators each call it anew, so
 * they have to be given the same inputs for their texts to fit together. Those texts meet at the
 * `zelvane_b_` functions, whose arguments are matched by position, so a changed signature has to
 * change in the Go call, the C declaration and the Rust definition alike.
 */
#include "languages/go/glue/batch_glue.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>

#include "base/embedded.h"
#include "base/text.h"
#include "json/write.h"
#include "languages/go/glue/go_types.h"
#include "surface/native_types.h"

namespace zelvane::codegen {
namespace {

// The result points into `manifest.exports` and is kept in GoBatch, so a plan is usable only while
// the manifest lives and its export list stays unchanged. Null means that no export has the name.
const model::ExportedFn* export_named(const model::Manifest& manifest, std::string_view name) {
  for (const model::ExportedFn& fn : manifest.exports)
    if (fn.name == name) return &fn;
  return nullptr;
}

std::string go_type_of(const model::Param& param) {
  return param.native_type ? std::string(trim(*param.native_type)) : std::string();
}

// Decides whether the Go class gets Rank and the header declares `_rank`. rust_batch goes by
// rank_order_source instead, and the two have to agree, or Go would call a function that Rust does
// not define.
bool numeric(const GoBatch& b) {
  return b.result_c == "int64_t" || b.result_c == "double";
}

// "C.int64_t" for a C scalar type.
std::string c_word(std::string_view c_type) {
  return fmt::format("C.{}", c_type);
}

// Names a parameter of the Go `Run` and `Rank` methods may not take: the builtins, packages and
// helpers their bodies use. A parameter of such a name is renamed; the locals are named after the
// parameters (`GoLocals`).
constexpr std::array<std::string_view, 42> kGoReserved = {
    "C",          "unsafe",       "runtime", "sync",    "zelvanePtr", "zelvaneBytes", "zelvaneStr",
    "zelvaneErr", "zelvaneToErr", "len",     "make",    "panic",      "append",       "cap",
    "copy",       "new",          "nil",     "true",    "false",      "iota",         "any",
    "error",      "string",       "bool",    "byte",    "rune",       "int",          "int8",
    "int16",      "int32",        "int64",   "uint",    "uint8",      "uint16",       "uint32",
    "uint64",     "uintptr",      "float32", "float64", "complex64",  "complex128",   "_"};

// Names the exported Rust functions and their C declarations use besides the other parameters:
// their own parameters and locals, the helpers of src/lib.rs they call, and the words and type
// names of C (with the headers the cgo preamble includes) that Rust does not reserve.
constexpr std::array<std::string_view, 65> kBoundaryReserved = {
    "h",        "items",     "count",    "bytes",    "bytes_len", "lens",
    "err",      "out",       "cap",      "res",      "total",     "min",
    "order",    "order_out", "n",        "index",    "values",    "e",
    "hits",     "i",         "r",        "a",        "b",         "run",
    "fail",     "go_str",    "give",     "batch_in", "batch_out", "batch_strings",
    "c_char",   "auto",      "char",     "double",   "float",     "int",
    "long",     "register",  "restrict", "short",    "signed",    "unsigned",
    "sizeof",   "volatile",  "inline",   "bool",     "_Bool",     "_Complex",
    "size_t",   "int8_t",    "int16_t",  "int32_t",  "int64_t",   "uint8_t",
    "uint16_t", "uint32_t",  "uint64_t", "intptr_t", "uintptr_t", "ptrdiff_t",
    "wchar_t",  "errno",     "void",     "NULL",     "_"};

// `base`, or `base` followed by the first number from 2 on that is not taken; marked taken.
std::string fresh_name(const std::string& base, std::set<std::string>& taken) {
  std::string name = base;
  for (int k = 2; taken.contains(name); ++k)
    name = base + std::to_string(k);
  taken.insert(name);
  return name;
}

// Renames the other parameters where a name would collide: on the Go side with a builtin,
// package or helper the methods use (or a blank or missing name), on the Rust and C side with
// the names of the exported functions (a string parameter also takes `{}_ptr` and `{}_len`).
void name_other_params(std::vector<GoBatchParam>& others) {
  // The Go pass starts with the reserved words and the names of all parameters, so a new name
  // cannot take one that a later parameter still uses. With parameters `len` and `lenArg`, the
  // first finds `lenArg` taken and becomes `lenArg2`, and the second stays as it is.
  std::set<std::string> go_taken(kGoReserved.begin(), kGoReserved.end());
  for (const GoBatchParam& p : others)
    if (!p.name.empty()) go_taken.insert(p.name);
  std::set<std::string> kept;
  for (size_t i = 0; i < others.size(); ++i) {
    GoBatchParam& p = others[i];
    const bool reserved = p.name.empty() || std::find(kGoReserved.begin(), kGoReserved.end(),
                                                      p.name) != kGoReserved.end();
    // kept holds the names already settled, so of two equal names the first stays and the second
    // gets `Arg` appended.
    if (reserved || kept.contains(p.name))
      p.name = fresh_name(p.name.empty() || p.name == "_" ? "arg" : p.name + "Arg", go_taken);
    kept.insert(p.name);
  }
  // The Rust and C pass settles names in parameter order, against the reserved words and what
  // earlier parameters took. A string `h` becomes `h_2` and also claims `h_2_ptr` and `h_2_len`.
  std::set<std::string> taken(kBoundaryReserved.begin(), kBoundaryReserved.end());
  for (GoBatchParam& p : others) {
    // A string crosses as two parameters, so both derived names have to be free as well: a string
    // `s` that follows an integer `s_len` becomes `s_2`.
    const auto free = [&](const std::string& name) {
      return !taken.contains(name) && (p.c_type != "string" || (!taken.contains(name + "_ptr") &&
                                                                !taken.contains(name + "_len")));
    };
    std::string name = p.rust_name;
    for (int k = 2; !free(name); ++k)
      name = p.rust_name + "_" + std::to_string(k);
    p.rust_name = name;
    taken.insert(name);
    if (p.c_type == "string") {
      taken.insert(name + "_ptr");
      taken.insert(name + "_len");
    }
  }
}

// The receiver and locals of a batch's Go methods, none the name of one of its parameters.
struct GoLocals {
  std::string zv, errp, status, res, total, buf, lens, all, out, at, i, values, v, n, order, min;
};

// Has to run on the names that name_other_params settled. A parameter called `out` turns the local
// into `out2`, and since fresh_name records what it hands out, the locals also stay distinct from
// one another.
GoLocals go_locals(const GoBatch& b) {
  std::set<std::string> taken;
  for (const GoBatchParam& p : b.others)
    taken.insert(p.name);
  GoLocals l;
  for (auto [field, base] : {std::pair{&l.zv, "zv"},
                             {&l.errp, "errp"},
                             {&l.status, "status"},
                             {&l.res, "res"},
                             {&l.total, "total"},
                             {&l.buf, "buf"},
                             {&l.lens, "lens"},
                             {&l.all, "all"},
                             {&l.out, "out"},
                             {&l.at, "at"},
                             {&l.i, "i"},
                             {&l.values, "values"},
                             {&l.v, "v"},
                             {&l.n, "n"},
                             {&l.order, "order"},
                             {&l.min, "min"}})
    *field = fresh_name(base, taken);
  return l;
}

// The items as C parameters.
std::string c_item_params(const GoBatch& b) {
  // Strings travel as one joined buffer with a length for each: `ab` and `c` become the bytes
  // `abc`, bytes_len 3, lens 2 and 1, count 2. rust_item_params has to list the same parameters in
  // the same order.
  if (b.item_c == "string")
    return "const uint8_t *bytes, size_t bytes_len, const size_t *lens, size_t count";
  return fmt::format("const {} *items, size_t count", b.item_c);
}

std::string c_other_params(const GoBatch& b) {
  std::string out;
  // Each piece brings its own leading comma, so the text can follow the handle directly and is
  // empty when there are no other parameters. go_c_args and rust_other_params work the same way
  // and must keep this order.
  for (const GoBatchParam& p : b.others) {
    if (p.c_type == "string")
      out += fmt::format(", const uint8_t *{0}_ptr, size_t {0}_len", p.rust_name);
    else
      out += fmt::format(", {} {}", p.c_type, p.rust_name);
  }
  return out;
}

std::string c_result_params(const GoBatch& b) {
  // The byte size of string results is known only after the run, so Rust hands back the list with
  // its total and Go fetches the bytes in a second call. Scalars have a known size and go straight
  // into an array the caller provides.
  if (b.result_c == "string") return "void **res, size_t *total";
  return fmt::format("{} *out, size_t cap", b.result_c);
}

// The other arguments as the Go side passes them to C.
std::string go_c_args(const GoBatch& b) {
  std::string out;
  // Go names are used here and Rust names in the C declaration, which works because a call matches
  // by position only.
  for (const GoBatchParam& p : b.others) {
    if (p.c_type == "string")
      out += fmt::format(", zelvaneStr({0}), C.size_t(len({0}))", p.name);
    else
      out += fmt::format(", {}({})", c_word(p.c_type), p.name);
  }
  return out;
}

std::string go_params(const GoBatch& b) {
  std::vector<std::string> parts;
  for (const GoBatchParam& p : b.others)
    parts.push_back(p.name + " " + p.go_type);
  return join(parts, ", ");
}

std::string error_block(const GoBatch& b, const GoLocals& l) {
  // The text is placed after the C call and before any result is read. Without an error in the Go
  // signature the method has no way to return the message, so it panics with it.
  if (b.has_error) {
    return fmt::format("\tif {} == 1 {{\n\t\treturn nil, zelvaneToErr(zelvaneErr({}))\n\t}}\n",
                       l.status, l.errp);
  }
  return fmt::format("\tif {} == 1 {{\n\t\tpanic(zelvaneErr({}))\n\t}}\n", l.status, l.errp);
}

std::string go_class(const GoBatch& b) {
  const std::string& cls = b.plan.class_name;
  const std::string& fn = b.export_fn->name;
  const std::string& param = b.export_fn->params[b.plan.param_index].name;
  std::string out = fmt::format(
      "\n// {0} runs {1} over many {2} values kept in Rust: built once, then each\n"
      "// Run maps them all in one call, on all cores. Safe for concurrent Run and Rank; call\n"
      "// Close when done (a finalizer frees it otherwise).\n"
      "type {0} struct {{\n\tmu sync.RWMutex\n\th  unsafe.Pointer\n\tn  int\n}}\n\n"
      "// New{0} copies the items into Rust.\n"
      "func New{0}(items []{3}) *{0} {{\n",
      cls, fn, param, b.item_go);
  // The string lengths are summed first so that the joined buffer is allocated once. Scalars are
  // converted one by one, because Go does not convert a slice of a Go type to a slice of a C type.
  if (b.item_c == "string") {
    out += fmt::format(
        "\ttotal := 0\n\tfor _, s := range items {{\n\t\ttotal += len(s)\n\t}}\n"
        "\tbytes := make([]byte, 0, total)\n\tlens := make([]C.size_t, len(items))\n"
        "\tfor i, s := range items {{\n\t\tbytes = append(bytes, s...)\n"
        "\t\tlens[i] = C.size_t(len(s))\n\t}}\n"
        "\th := C.zelvane_b_{}_new(zelvaneBytes(bytes), C.size_t(len(bytes)), zelvanePtr(lens), "
        "C.size_t(len(items)))\n",
        fn);
  } else {
    out += fmt::format(
        "\tvalues := make([]{0}, len(items))\n\tfor i, v := range items {{\n"
        "\t\tvalues[i] = {0}(v)\n\t}}\n"
        "\th := C.zelvane_b_{1}_new(zelvanePtr(values), C.size_t(len(items)))\n",
        c_word(b.item_c), fn);
  }
  // A null handle is how `_new` reports a failed build, so it is tested before the object and its
  // finalizer exist. Close sets `h` to nil so that a second call does not free the handle again,
  // and removes the finalizer, which then has nothing left to do.
  out += fmt::format(
      "\tif h == nil {{\n\t\tpanic(\"zelvane: building {0} failed\")\n\t}}\n"
      "\tb := &{0}{{h: h, n: len(items)}}\n\truntime.SetFinalizer(b, (*{0}).Close)\n"
      "\treturn b\n}}\n\n"
      "// Close frees the items on the Rust side; calling it again does nothing.\n"
      "func (zv *{0}) Close() {{\n\tzv.mu.Lock()\n\tdefer zv.mu.Unlock()\n"
      "\tif zv.h != nil {{\n\t\tC.zelvane_b_{1}_free(zv.h)\n\t\tzv.h = nil\n"
      "\t\truntime.SetFinalizer(zv, nil)\n\t}}\n}}\n",
      cls, fn);

  const GoLocals l = go_locals(b);
  const std::string tail = b.has_error ? ", nil" : "";
  const std::string run_result =
      b.has_error ? fmt::format("([]{}, error)", b.result_go) : "[]" + b.result_go;
  // Opens a method and leaves it open: the caller appends the body and the closing brace. The read
  // lock lets several calls run at once, while Close takes the write lock and so waits for them
  // before it frees the handle. A call that comes after Close finds `h` nil and panics.
  const auto head = [&](std::string_view method, std::string_view params, std::string_view result) {
    return fmt::format(
        "func ({0} *{1}) {2}({3}) {4} {{\n\t{0}.mu.RLock()\n\tdefer {0}.mu.RUnlock()\n"
        "\tif {0}.h == nil {{\n\t\tpanic(\"zelvane: {1} is closed\")\n\t}}\n"
        "\tvar {5} *C.char\n",
        l.zv, cls, method, params, result, l.errp);
  };
  out += fmt::format("\n// Run returns {}'s result for every item, in order.\n", fn);
  out += head("Run", go_params(b), run_result);
  if (b.result_c == "string") {
    // The first C call yields the list and its total byte count, and the second fills buffers of
    // that size, so the error check has to sit between them. `all` views the buffer without
    // copying, and the results are slices of it: bytes `abc` with lengths 2 and 1 give `all[0:2]`
    // and `all[2:3]`. The buffer must not be written after that, because Go strings are immutable.
    out += fmt::format(
        "\tvar {res} unsafe.Pointer\n\tvar {total} C.size_t\n"
        "\t{status} := C.zelvane_b_{fn}_run({zv}.h{args}, &{res}, &{total}, &{errp})\n"
        "\truntime.KeepAlive({zv})\n{check}"
        "\t{buf} := make([]byte, int({total}))\n\t{lens} := make([]C.size_t, {zv}.n)\n"
        "\tC.zelvane_b_take_strings({res}, zelvaneBytes({buf}), {total}, zelvanePtr({lens}), "
        "C.size_t({zv}.n))\n"
        "\t{all} := unsafe.String(unsafe.SliceData({buf}), len({buf}))\n"
        "\t{out} := make([]string, {zv}.n)\n\t{at} := 0\n"
        "\tfor {i} := range {out} {{\n\t\t{out}[{i}] = {all}[{at} : {at}+int({lens}[{i}])]\n"
        "\t\t{at} += int({lens}[{i}])\n\t}}\n"
        "\treturn {out}{tail}\n}}\n",
        fmt::arg("res", l.res), fmt::arg("total", l.total), fmt::arg("status", l.status),
        fmt::arg("fn", fn), fmt::arg("zv", l.zv), fmt::arg("args", go_c_args(b)),
        fmt::arg("errp", l.errp), fmt::arg("check", error_block(b, l)), fmt::arg("buf", l.buf),
        fmt::arg("lens", l.lens), fmt::arg("all", l.all), fmt::arg("out", l.out),
        fmt::arg("at", l.at), fmt::arg("i", l.i), fmt::arg("tail", tail));
  } else {
    // One slot for each item is allocated, and that number is passed as the capacity so that Rust
    // knows how much room it has. KeepAlive comes after the call to keep the finalizer from
    // freeing the handle while C still uses it.
    out += fmt::format(
        "\t{values} := make([]{c}, {zv}.n)\n"
        "\t{status} := C.zelvane_b_{fn}_run({zv}.h{args}, zelvanePtr({values}), "
        "C.size_t({zv}.n), &{errp})\n"
        "\truntime.KeepAlive({zv})\n{check}"
        "\t{out} := make([]{go}, {zv}.n)\n\tfor {i}, {v} := range {values} {{\n"
        "\t\t{out}[{i}] = {go}({v})\n\t}}\n"
        "\treturn {out}{tail}\n}}\n",
        fmt::arg("values", l.values), fmt::arg("c", c_word(b.result_c)), fmt::arg("zv", l.zv),
        fmt::arg("status", l.status), fmt::arg("fn", fn), fmt::arg("args", go_c_args(b)),
        fmt::arg("errp", l.errp), fmt::arg("check", error_block(b, l)), fmt::arg("out", l.out),
        fmt::arg("go", b.result_go), fmt::arg("i", l.i), fmt::arg("v", l.v),
        fmt::arg("tail", tail));
  }
  if (numeric(b)) {
    const std::string min = l.min + " float64";
    // The threshold goes last, where the C function expects it: one parameter `k int` gives `k
    // int, min float64`. If a parameter is itself called `min`, the threshold becomes `min2`.
    const std::string params = b.others.empty() ? min : go_params(b) + ", " + min;
    out +=
        "\n// Rank returns the indexes of the items whose result is at least min, highest first.\n";
    out += head("Rank", params, b.has_error ? "([]int, error)" : "[]int");
    // The index buffer has room for all items, but just the first `n` entries are results, since
    // items below the threshold are dropped. The 32-bit indexes are widened to `int` for the
    // caller.
    out += fmt::format(
        "\tvar {n} C.size_t\n\t{order} := make([]C.uint32_t, {zv}.n)\n"
        "\t{status} := C.zelvane_b_{fn}_rank({zv}.h{args}, C.double({min}), "
        "zelvanePtr({order}), C.size_t({zv}.n), &{n}, &{errp})\n"
        "\truntime.KeepAlive({zv})\n{check}"
        "\t{out} := make([]int, int({n}))\n\tfor {i} := range {out} {{\n"
        "\t\t{out}[{i}] = int({order}[{i}])\n\t}}\n\treturn {out}{tail}\n}}\n",
        fmt::arg("n", l.n), fmt::arg("order", l.order), fmt::arg("zv", l.zv),
        fmt::arg("status", l.status), fmt::arg("fn", fn), fmt::arg("args", go_c_args(b)),
        fmt::arg("min", l.min), fmt::arg("errp", l.errp), fmt::arg("check", error_block(b, l)),
        fmt::arg("out", l.out), fmt::arg("i", l.i), fmt::arg("tail", tail));
  }
  return out;
}

// The Rust parameters of the items and of the results of one batch.
std::string rust_item_params(const GoBatch& b) {
  if (b.item_c == "string")
    return "bytes: *const u8, bytes_len: usize, lens: *const usize, count: usize";
  // The Rust side takes the element type from the plan and the C declaration takes it from item_c,
  // so both have to describe the same size and layout.
  return fmt::format("items: *const {}, count: usize", b.plan.item_type);
}

std::string rust_other_params(const GoBatch& b) {
  std::string out;
  for (const GoBatchParam& p : b.others) {
    if (p.c_type == "string")
      out += fmt::format(", {0}_ptr: *const u8, {0}_len: usize", p.rust_name);
    else
      out += fmt::format(", {}: {}", p.rust_name, p.rust_type);
  }
  return out;
}

// The statements that check the handle and rebuild the string arguments.
std::string rust_preamble(const GoBatch& b) {
  // This text has to stand directly in the body of `_run` or `_rank`, because its early returns
  // leave that function. The null test comes before the cast, since a reference made from a null
  // pointer is undefined behaviour in Rust.
  std::string out = fmt::format(
      "    if h.is_null() {{\n"
      "        // SAFETY: the caller passes a valid `err`.\n"
      "        return unsafe {{ fail(err, \"{} is closed\".to_string()) }};\n    }}\n"
      "    // SAFETY: a live handle from `new`; Go holds its lock while the call runs.\n"
      "    let index = unsafe {{ &*h.cast::<{}>() }};\n",
      b.plan.class_name, b.plan.index_type);
  for (const GoBatchParam& p : b.others) {
    if (p.c_type != "string") continue;
    // The rebuilt string is bound to the plain name, `s` from `s_ptr` and `s_len`, so rust_batch
    // can pass strings and scalars to the index in the same way.
    out += fmt::format(
        "    // SAFETY: Go passes the string's bytes and length.\n"
        "    let {0} = match unsafe {{ go_str({0}_ptr, {0}_len, {1}) }} {{\n"
        "        Ok(text) => text,\n"
        "        // SAFETY: the caller passes a valid `err`.\n"
        "        Err(message) => return unsafe {{ fail(err, message) }},\n"
        "    }};\n",
        p.rust_name, json::quote(p.rust_name));
  }
  return out;
}

std::string rust_batch(const GoBatch& b) {
  const std::string& fn = b.export_fn->name;
  const std::string& idx = b.plan.index_type;
  // Handed to `index.run` by position, so renamed parameters still reach the right argument.
  std::string names;
  for (const GoBatchParam& p : b.others)
    names += (names.empty() ? "" : ", ") + p.rust_name;
  std::string out;
  // The functions below refer to the index type by name, so a plan without a custom index needs
  // the default one written out.
  if (!b.plan.has_custom_index) out += default_index_source(b.plan, true);
  // Scalars are copied with `to_vec` because C code may not keep Go memory after a cgo call
  // returns, while the index lives on until `_free`.
  const std::string read_items = b.item_c == "string"
                                     ? "batch_strings(bytes, bytes_len, lens, count)"
                                     : "batch_in(items, count).to_vec()";
  // `Box::into_raw` gives ownership of the index to the Go object, and `Box::from_raw` in `_free`
  // takes it back, which is why a handle may be freed only once. Building and dropping run inside
  // `catch_unwind` so that a panic there does not unwind into Go; one while building becomes the
  // null handle that New tests for.
  out += fmt::format(
      "\n/// Builds a `{0}` from the items Go passes once; null when building panicked.\n"
      "///\n/// # Safety\n/// The items are `count` values Go passes with their lengths.\n"
      "#[unsafe(no_mangle)]\n"
      "pub unsafe extern \"C\" fn zelvane_b_{1}_new({2}) -> *mut std::ffi::c_void {{\n"
      "    // SAFETY: as the caller promises.\n"
      "    let items = unsafe {{ {3} }};\n"
      "    match std::panic::catch_unwind(std::panic::AssertUnwindSafe(|| {4}::new(items))) {{\n"
      "        Ok(index) => Box::into_raw(Box::new(index)).cast(),\n"
      "        Err(_) => std::ptr::null_mut(),\n    }}\n}}\n"
      "\n/// Frees a `{0}`.\n///\n/// # Safety\n"
      "/// `h` is null or a handle from `new`, freed once.\n"
      "#[unsafe(no_mangle)]\n"
      "pub unsafe extern \"C\" fn zelvane_b_{1}_free(h: *mut std::ffi::c_void) {{\n"
      "    if h.is_null() {{\n        return;\n    }}\n"
      "    let _ = std::panic::catch_unwind(std::panic::AssertUnwindSafe(|| {{\n"
      "        // SAFETY: a handle from `new`, freed once.\n"
      "        drop(unsafe {{ Box::from_raw(h.cast::<{4}>()) }});\n    }}));\n}}\n",
      b.plan.class_name, fn, rust_item_params(b), read_items, idx);
  const std::string result_params =
      b.result_c == "string" ? "res: *mut *mut std::ffi::c_void, total: *mut usize"
                             : fmt::format("out: *mut {}, cap: usize", b.plan.function->returns);
  // These texts are inserted as arguments and are not fmt patterns, so their braces are single.
  // For strings the total has to be summed before `Box::new(values)`, which moves the list away.
  // `String::len` counts bytes, the unit in which Go sizes its buffer.
  const std::string write_results =
      b.result_c == "string"
          ? "            // SAFETY: Go passes room for the list and its byte count.\n"
            "            unsafe {\n"
            "                *total = values.iter().map(String::len).sum();\n"
            "                *res = Box::into_raw(Box::new(values)).cast();\n"
            "            }\n"
          : "            // SAFETY: Go passes room for `cap` results.\n"
            "            unsafe { batch_out(out, cap, &values) };\n";
  out += fmt::format(
      "\n/// `{0}` over every item of a `{1}`: 0, or 1 with the message in `*err`.\n"
      "///\n/// # Safety\n/// `h` is a live handle, the pointers are Go's with their lengths.\n"
      "#[unsafe(no_mangle)]\n"
      "pub unsafe extern \"C\" fn zelvane_b_{0}_run(\n    h: *const std::ffi::c_void{2},\n"
      "    {3},\n    err: *mut *mut c_char,\n) -> i32 {{\n{4}"
      "    match run(|| index.run({5})) {{\n        Ok(values) => {{\n{6}            0\n"
      "        }}\n"
      "        // SAFETY: the caller passes a valid `err`.\n"
      "        Err(e) => unsafe {{ fail(err, e) }},\n    }}\n}}\n",
      fn, b.plan.class_name, rust_other_params(b), result_params, rust_preamble(b), names,
      write_results);
  // The fragment is placed inside `Ok(out)`, so it has to work from `out` and leave its result in
  // `order`, which the lines after it read. The count is capped at `cap` because Go reads that
  // many entries from its buffer.
  if (const auto order = rank_order_source(b.plan.function->returns, b.plan.index_has_rank)) {
    // Taken before the append, so that it marks where the rank function starts; use_index_rank
    // gets it to find that function behind the ones already written.
    const size_t from = out.size();
    out += fmt::format(
        "\n/// Indexes of the items of a `{1}` whose result is at least `min`, best first.\n"
        "///\n/// # Safety\n/// `h` is a live handle, `order_out` has room for `cap` indexes.\n"
        "#[unsafe(no_mangle)]\n"
        "pub unsafe extern \"C\" fn zelvane_b_{0}_rank(\n    h: *const std::ffi::c_void{2},\n"
        "    min: f64,\n    order_out: *mut u32,\n    cap: usize,\n    n: *mut usize,\n"
        "    err: *mut *mut c_char,\n) -> i32 {{\n{3}"
        "    match run(|| index.run({4})) {{\n        Ok(out) => {{\n        {5}\n"
        "            // SAFETY: Go passes room for `cap` indexes and for the count.\n"
        "            unsafe {{\n                batch_out(order_out, cap, &order);\n"
        "                *n = order.len().min(cap);\n            }}\n            0\n"
        "        }}\n"
        "        // SAFETY: the caller passes a valid `err`.\n"
        "        Err(e) => unsafe {{ fail(err, e) }},\n    }}\n}}\n",
        fn, b.plan.class_name, rust_other_params(b), rust_preamble(b), names, *order);
    use_index_rank(out, from, b.plan.index_has_rank, names);
  }
  return out;
}

}  // namespace

std::variant<std::vector<GoBatch>, BatchRefusal> go_batch_plans(const model::Manifest& manifest,
                                                                const model::PortScan& scan) {
  std::vector<GoBatch> out;
  // All or nothing: the first batch that cannot be planned ends the work with its reason, and the
  // plans made so far are dropped.
  for (const model::Batch& batch : manifest.batches) {
    auto planned = plan_batch(batch, scan, false);
    if (auto* refusal = std::get_if<std::string>(&planned)) return BatchRefusal{*refusal};
    GoBatch b;
    b.plan = std::get<BatchPlan>(planned);
    b.export_fn = export_named(manifest, batch.function);
    if (b.export_fn == nullptr)
      return BatchRefusal{fmt::format("`{}` is not an export of the unit", batch.function)};
    const std::vector<model::Param>& params = b.export_fn->params;
    // The loop below uses one position for both parameter lists, and go_class reads
    // `params[param_index]` without a test of its own, so both conditions have to hold from here
    // on.
    if (b.plan.param_index >= params.size() || params.size() != b.plan.function->params.size())
      return BatchRefusal{"parameter count differs from port.rs"};
    for (size_t i = 0; i < params.size(); ++i) {
      const std::string go_type = go_type_of(params[i]);
      const std::optional<GoScalarPair> pair = go_rust_type_pairs(go_type);
      if (!pair || go_is_variadic(params[i])) {
        return BatchRefusal{
            fmt::format("Go batches take numbers, booleans and strings; `{}` is `{}`",
                        params[i].name, go_type)};
      }
      // Batching `Score(text string, limit int)` over parameter 0 makes `string` the item type and
      // leaves `limit` in others. Those keep their declared order, which the argument lists depend
      // on.
      if (i == b.plan.param_index) {
        b.item_go = go_type;
        b.item_c = pair->c_type;
      } else {
        b.others.push_back({params[i].name, b.plan.function->params[i].name, go_type,
                            std::string(pair->c_type), std::string(pair->rust_type)});
      }
    }
    const surface::GoResults results = surface::go_result_types(*b.export_fn);
    b.has_error = results.returns_error;
    // Run puts one value per item in its slice, and `results.types[0]` below relies on this check.
    if (results.types.size() != 1)
      return BatchRefusal{fmt::format("`{}` must return one value to batch", batch.function)};
    const std::optional<GoScalarPair> result = go_rust_type_pairs(results.types[0]);
    if (!result) {
      return BatchRefusal{
          fmt::format("Go batches return numbers, booleans or strings; `{}` "
                      "returns `{}`",
                      batch.function, results.types[0])};
    }
    b.result_go = std::string(trim(results.types[0]));
    b.result_c = result->c_type;
    // Has to wait until others is complete, since choosing a new name takes the names of all
    // parameters into account.
    name_other_params(b.others);
    out.push_back(std::move(b));
  }
  return out;
}

std::variant<std::string, BatchRefusal> go_batch_glue(const model::Manifest& manifest,
                                                      const model::PortScan& scan) {
  auto plans = go_batch_plans(manifest, scan);
  if (auto* refusal = std::get_if<BatchRefusal>(&plans)) return *refusal;
  const auto& batches = std::get<std::vector<GoBatch>>(plans);
  if (batches.empty()) return std::string();
  // Written once ahead of the classes, since a second definition in the same Go package would not
  // compile. The nil case is needed because `&s[0]` panics on an empty slice, which a batch of no
  // items produces. This text is not a fmt pattern, so its braces are single.
  std::string out =
      "\n// zelvanePtr gives C a slice's first element; nil when the slice is empty.\n"
      "func zelvanePtr[T any](s []T) *T {\n\tif len(s) == 0 {\n\t\treturn nil\n\t}\n"
      "\treturn &s[0]\n}\n\n"
      "// zelvaneBytes gives C a byte slice's first byte; nil when it is empty.\n"
      "func zelvaneBytes(b []byte) *C.uint8_t {\n\tif len(b) == 0 {\n\t\treturn nil\n\t}\n"
      "\treturn (*C.uint8_t)(unsafe.Pointer(&b[0]))\n}\n";
  for (const GoBatch& b : batches)
    out += go_class(b);
  return out;
}

std::string c_batch_header(const model::Manifest& manifest, const model::PortScan& scan) {
  auto plans = go_batch_plans(manifest, scan);
  const auto* batches = std::get_if<std::vector<GoBatch>>(&plans);
  // A refusal gives an empty header and no reason; go_batch_glue and cgo_batch_glue return the
  // reason for the same inputs.
  if (batches == nullptr || batches->empty()) return {};
  std::string out =
      "void zelvane_b_take_strings(void *res, uint8_t *buf, size_t len, size_t *lens, size_t "
      "cap);\n";
  for (const GoBatch& b : *batches) {
    const std::string& fn = b.export_fn->name;
    out += fmt::format("void *zelvane_b_{}_new({});\n", fn, c_item_params(b));
    out += fmt::format("void zelvane_b_{}_free(void *h);\n", fn);
    // For `score` with one `int64_t` parameter `k` and `double` results this gives `int
    // zelvane_b_score_run(const void *h, int64_t k, double *out, size_t cap, char **err);`.
    out += fmt::format("int zelvane_b_{}_run(const void *h{}, {}, char **err);\n", fn,
                       c_other_params(b), c_result_params(b));
    if (numeric(b)) {
      out += fmt::format(
          "int zelvane_b_{}_rank(const void *h{}, double min, uint32_t *order, size_t cap, "
          "size_t *n, char **err);\n",
          fn, c_other_params(b));
    }
  }
  return out;
}

std::variant<std::string, BatchRefusal> cgo_batch_glue(const model::Manifest& manifest,
                                                       const model::PortScan& scan) {
  auto plans = go_batch_plans(manifest, scan);
  if (auto* refusal = std::get_if<BatchRefusal>(&plans)) return *refusal;
  const auto& batches = std::get<std::vector<GoBatch>>(plans);
  if (batches.empty()) return std::string();
  // The helpers come once, ahead of the batches that share them, because repeating them would
  // define the same Rust names twice.
  std::string out = "\n" + std::string(template_text(Template::kLanguagesGoGlueBatchHelpersRs));
  for (const GoBatch& b : batches)
    out += rust_batch(b);
  return out;
}

}  // namespace zelvane::codegen
