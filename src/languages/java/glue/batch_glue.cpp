/*
 * Writes the Java classes and the Rust JNI functions that keep a batch of items on the Rust side
 * and run an exported function over all of them in one call. Both generators start from
 * java_batch_plans, which joins the manifest's Java view of a function with the port's Rust view
 * and settles name clashes before text is written. One refused batch refuses the whole output. The
 * Java and Rust texts meet at the native methods, so symbol names, parameter order and array types
 * must change on both sides together. A handle made by nNew is owned by the Java object until
 * nFree takes it back.
 */
#include "languages/java/glue/batch_glue.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>

#include "base/embedded.h"
#include "base/text.h"
#include "languages/java/glue/names.h"

namespace zelvane::codegen {
namespace {

// The pointer leads into `manifest`, so it is valid only while the manifest lives and its exports
// stay unchanged. Null when no export has the name.
const model::ExportedFn* export_named(const model::Manifest& manifest, std::string_view name) {
  for (const model::ExportedFn& fn : manifest.exports)
    if (fn.name == name) return &fn;
  return nullptr;
}

// A parameter with no native type counts as `Object`, which jni_batch_type does not know, so its
// batch is refused instead of guessed at.
std::string java_type_of(const model::Param& param) {
  return param.native_type ? std::string(trim(*param.native_type)) : std::string("Object");
}

// Tests the Rust type, so Java `int` and `long`, both carried as i64, count as well as `double`.
// This decides whether the Java class declares nRank, while jni_batch asks rank_order_source
// whether to write it. The two answers must agree, or a call to `rank` fails to link.
bool numeric(const JavaBatch& b) {
  return b.result.rust == "i64" || b.result.rust == "f64";
}

// `base`, or `base` followed by the first number from 2 on (after `sep`) that is not taken;
// marked taken.
std::string fresh_name(std::string_view base, std::string_view sep, std::set<std::string>& taken) {
  // With "slot" and "slot2" taken and an empty `sep`, the base "slot" gives "slot3".
  std::string name(base);
  for (int k = 2; taken.contains(name); ++k)
    name = fmt::format("{}{}{}", base, sep, k);
  // Marking the name here keeps later calls that share the set from handing it out again.
  taken.insert(name);
  return name;
}

// Names a parameter of the Java methods may not take, since a variable of that name would hide
// the package or class their bodies name.
constexpr std::array<std::string_view, 2> kJavaReserved = {"java", "ZelvaneError"};

// Names the JNI functions use besides the other parameters: their own parameters and locals,
// and the helpers of src/lib.rs they call.
constexpr std::array<std::string_view, 26> kJniReserved = {"env",
                                                           "_class",
                                                           "handle",
                                                           "slot",
                                                           "lens",
                                                           "min",
                                                           "index",
                                                           "values",
                                                           "e",
                                                           "out",
                                                           "converted",
                                                           "size",
                                                           "array",
                                                           "order",
                                                           "hits",
                                                           "i",
                                                           "r",
                                                           "run",
                                                           "report",
                                                           "string_arg",
                                                           "batch_ref",
                                                           "batch_utf16",
                                                           "batch_int_array",
                                                           "batch_jint",
                                                           "batch_bool",
                                                           "batch_strings"};

// Renames the other parameters where a name would collide: on the Java side with a name the
// methods' bodies need, on the Rust side with the names of the JNI functions.
void name_other_params(JavaBatch& b) {
  // All given names are entered before the first rename, so a new name cannot land on a parameter
  // further along. With parameters `java` and `javaArg`, the first becomes `javaArg2`.
  std::set<std::string> java_taken(kJavaReserved.begin(), kJavaReserved.end());
  for (const auto& other : b.others)
    java_taken.insert(other.first);
  for (auto& other : b.others) {
    // Parameters outside the reserved list keep their names, since they are part of the public
    // Java signature; java_locals makes the generated locals give way instead.
    if (std::find(kJavaReserved.begin(), kJavaReserved.end(), other.first) != kJavaReserved.end())
      other.first = fresh_name(other.first + "Arg", "", java_taken);
  }
  // Here each name passes through fresh_name in turn, so duplicates are parted too. `env` becomes
  // `env_2`, and a later parameter already called `env_2` becomes `env_2_2`. JNI passes arguments
  // by position, so the Java side does not notice.
  std::set<std::string> rust_taken(kJniReserved.begin(), kJniReserved.end());
  for (std::string& name : b.rust_others)
    name = fresh_name(name, "_", rust_taken);
}

// The locals of a batch's Java methods and the parameters of its native declarations, none the
// name of one of its parameters.
struct JavaLocals {
  std::string slot, lens, chars, out, at, i, min, handle;
};

// Must run after name_other_params, because it avoids the final parameter names. A parameter
// called `out` keeps its name and the local becomes `out2`. The same batch gives the same names
// each time, which lets the method bodies and native declarations share one result.
JavaLocals java_locals(const JavaBatch& b) {
  std::set<std::string> taken;
  for (const auto& other : b.others)
    taken.insert(other.first);
  JavaLocals l;
  // Each pick is added to `taken`, so the locals also differ from one another.
  for (auto [field, base] : {std::pair{&l.slot, "slot"},
                             {&l.lens, "lens"},
                             {&l.chars, "chars"},
                             {&l.out, "out"},
                             {&l.at, "at"},
                             {&l.i, "i"},
                             {&l.min, "min"},
                             {&l.handle, "handle"}})
    *field = fresh_name(base, "", taken);
  return l;
}

// A list for use between parentheses, such as "int k, double cutoff", empty when there are no
// other parameters.
std::string java_params(const JavaBatch& b) {
  std::vector<std::string> parts;
  for (const auto& [name, type] : b.others)
    parts.push_back(type.java + " " + name);
  return join(parts, ", ");
}

// Starts with a comma where it is not empty, because the names follow the handle in a native call.
std::string java_names(const JavaBatch& b) {
  std::string out;
  for (const auto& [name, type] : b.others)
    out += ", " + name;
  return out;
}

// Builds the source in order: the fixed part with its constructor, a list constructor for strings,
// `run`, `rank` for numeric results, then `close` and the remaining native declarations. Braces
// are doubled in the text passed to fmt, and single in pieces appended as they are, such as
// `tail`.
std::string java_class(const model::Manifest& manifest, const JavaBatch& b) {
  const std::string& cls = b.plan.class_name;
  std::string out;
  // The default package has no declaration in Java, so an empty name writes no line.
  if (!b.package.empty()) out += fmt::format("package {};\n\n", b.package);
  // State is a static class because the Cleaner holds it: a reference from it back to the batch
  // object would keep that object reachable and the cleanup would not run by itself. Freeing takes
  // the write lock and so waits for calls that hold the read lock; it then zeroes the handle,
  // which makes a second run do nothing. The static block initialises the native class before any
  // constructor can call nNew.
  out += fmt::format(
      "import zelvane.ZelvaneError;\n\n"
      "/**\n"
      " * {{@code {method}}} over many {{@code {param}}} values kept in Rust, generated by "
      "zelvane: "
      "built once,\n"
      " * then each {{@link #run}} maps them all in one call, on all cores. Safe for concurrent "
      "use;\n"
      " * close it when done (a Cleaner frees it otherwise).\n"
      " */\n"
      "public final class {cls} implements AutoCloseable {{\n"
      "    static {{\n"
      "        try {{\n"
      "            Class.forName(\"zelvane.{native}\");\n"
      "        }} catch (ClassNotFoundException e) {{\n"
      "            throw new ExceptionInInitializerError(e);\n"
      "        }}\n"
      "    }}\n\n"
      "    private static final java.lang.ref.Cleaner CLEANER = "
      "java.lang.ref.Cleaner.create();\n\n"
      "    private static final class State implements Runnable {{\n"
      "        final java.util.concurrent.locks.ReentrantReadWriteLock lock =\n"
      "                new java.util.concurrent.locks.ReentrantReadWriteLock();\n"
      "        long handle;\n\n"
      "        State(long handle) {{\n"
      "            this.handle = handle;\n"
      "        }}\n\n"
      "        @Override\n"
      "        public void run() {{\n"
      "            lock.writeLock().lock();\n"
      "            try {{\n"
      "                if (handle != 0) {{\n"
      "                    nFree(handle);\n"
      "                    handle = 0;\n"
      "                }}\n"
      "            }} finally {{\n"
      "                lock.writeLock().unlock();\n"
      "            }}\n"
      "        }}\n\n"
      "        long requireHandle() {{\n"
      "            if (handle == 0) {{\n"
      "                throw new IllegalStateException(\"{cls} is closed\");\n"
      "            }}\n"
      "            return handle;\n"
      "        }}\n"
      "    }}\n\n"
      "    private final State state;\n"
      "    private final java.lang.ref.Cleaner.Cleanable cleanable;\n"
      "    private final int count;\n\n"
      "    /** Copies the items into Rust. */\n"
      "    public {cls}({item}[] {param}s) {{\n"
      "        this.state = new State(nNew({param}s));\n"
      "        this.count = {param}s.length;\n"
      "        this.cleanable = CLEANER.register(this, state);\n"
      "    }}\n",
      fmt::arg("method", b.method), fmt::arg("param", b.param), fmt::arg("cls", cls),
      fmt::arg("native", java_native_class(manifest)), fmt::arg("item", b.item.java));
  // Only strings get this constructor, since `List<int>` and the like are not Java types.
  if (b.item.java == "String") {
    out += fmt::format(
        "\n    /** Copies the items into Rust. */\n"
        "    public {0}(java.util.List<String> {1}s) {{\n"
        "        this({1}s.toArray(new String[0]));\n"
        "    }}\n",
        cls, b.param);
  }
  // Fields are read through `this`, so that a parameter of the same name does not hide them.
  const JavaLocals l = java_locals(b);
  // requireHandle is evaluated as an argument inside the read lock, so the handle cannot be freed
  // between the test for zero and the native call. With one other parameter `k` the text is
  // "this.state.requireHandle(), k".
  const std::string handle_args = "this.state.requireHandle()" + java_names(b);
  // Opens a method, takes the read lock and makes the error slot. It leaves a `try` open, so each
  // use has to be followed by a body and then `tail`.
  const auto head = [&](std::string_view result, std::string_view method, std::string_view params) {
    return fmt::format(
        "    public {}[] {}({}) {{\n"
        "        this.state.lock.readLock().lock();\n"
        "        try {{\n"
        "            String[] {} = ZelvaneError.slot();\n",
        result, method, params, l.slot);
  };
  // The unlock stands in `finally`, so the lock is also released when the handle is zero or the
  // error check throws.
  const std::string tail =
      "        } finally {\n"
      "            this.state.lock.readLock().unlock();\n"
      "        }\n"
      "    }\n";
  out += fmt::format("\n    /** {{@code {}}}'s result for every item, in order. */\n", b.method);
  out += head(b.result.java, "run", java_params(b));
  if (b.result.java == "String") {
    // Rust fills `lens` with the length of each result and returns all characters joined. Lengths
    // 2 and 3 over "abcde" give "ab" and "cde", with the offset moving 0, 2, 5. The slot is
    // checked before the characters are read, because a failed call returns null. The fence keeps
    // this object reachable until the native call is over, so the Cleaner cannot free the handle
    // during it.
    out += fmt::format(
        "            int[] {lens} = new int[this.count];\n"
        "            char[] {chars} = nRun({args}, {lens}, {slot});\n"
        "            ZelvaneError.check({slot});\n"
        "            java.lang.ref.Reference.reachabilityFence(this);\n"
        "            // One array from Rust; each result is a slice of it.\n"
        "            String[] {out} = new String[this.count];\n"
        "            int {at} = 0;\n"
        "            for (int {i} = 0; {i} < this.count; {i}++) {{\n"
        "                {out}[{i}] = new String({chars}, {at}, {lens}[{i}]);\n"
        "                {at} += {lens}[{i}];\n"
        "            }}\n"
        "            return {out};\n",
        fmt::arg("lens", l.lens), fmt::arg("chars", l.chars), fmt::arg("args", handle_args),
        fmt::arg("slot", l.slot), fmt::arg("out", l.out), fmt::arg("at", l.at), fmt::arg("i", l.i));
  } else {
    // Primitive results arrive as a finished array and need no slicing; the order of call, check
    // and fence is the same as for strings.
    out += fmt::format(
        "            {0}[] {1} = nRun({2}, {3});\n"
        "            ZelvaneError.check({3});\n"
        "            java.lang.ref.Reference.reachabilityFence(this);\n"
        "            return {1};\n",
        b.result.java, l.out, handle_args, l.slot);
  }
  out += tail;
  // Follows the handle in the native declarations, so every entry starts with a comma.
  std::string native_params;
  for (const auto& [name, type] : b.others)
    native_params += fmt::format(", {} {}", type.java, name);
  if (numeric(b)) {
    const std::string min = "double " + l.min;
    // `min` goes last, after the other parameters: a batch with `int k` gets `rank(int k, double
    // min)`. Without other parameters no leading comma may be written.
    const std::string params = b.others.empty() ? min : java_params(b) + ", " + min;
    out += fmt::format(
        "\n    /** Indexes of the items whose result is at least {{@code {}}}, highest result "
        "first. */\n",
        l.min);
    out += head("int", "rank", params);
    out += fmt::format(
        "            int[] {0} = nRank({1}, {2}, {3});\n"
        "            ZelvaneError.check({3});\n"
        "            java.lang.ref.Reference.reachabilityFence(this);\n"
        "            return {0};\n",
        l.out, handle_args, l.min, l.slot);
    out += tail;
    // The order here is handle, other parameters, `min`, slot. The nRank function in jni_batch
    // lists them the same way, and has to, since JNI matches them by position alone.
    out +=
        fmt::format("\n    private static native int[] nRank(long {}{}, double {}, String[] {});\n",
                    l.handle, native_params, l.min, l.slot);
  }
  // `close` goes through the Cleanable, which runs its action at most once, so closing twice or
  // closing before collection frees one time. For string results nRun returns `char[]` and takes
  // the lengths array between the other parameters and the slot, as the Rust function expects.
  out += fmt::format(
      "\n    /** Frees the items on the Rust side. */\n"
      "    @Override\n"
      "    public void close() {{\n"
      "        cleanable.clean();\n"
      "    }}\n\n"
      "    private static native long nNew({0}[] items);\n\n"
      "    private static native void nFree(long handle);\n\n"
      "    private static native {1}[] nRun(long {2}{3}{4}, String[] {5});\n"
      "}}\n",
      b.item.java, b.result.java == "String" ? "char" : b.result.java, l.handle, native_params,
      b.result.java == "String" ? ", int[] " + l.lens : "", l.slot);
  return out;
}

// The JNI parameters of the other arguments, and the statements that make them the port's.
std::string jni_other_params(const JavaBatch& b) {
  // `others` and `rust_others` run in parallel: java_batch_plans adds to both in the same step, so
  // one index serves both.
  std::string out;
  for (size_t i = 0; i < b.others.size(); ++i)
    out += fmt::format(", {}: {}", b.rust_others[i], b.others[i].second.jni_scalar);
  return out;
}

// Shadows each raw JNI parameter with the value the port takes, under the same name, so the later
// call can list the names unchanged. An `int` named `k` gives `let k = i64::from(k);`, while
// `long` and `double` need no statement. A string that cannot be read ends the function with a
// null pointer, so this text fits only functions that return an array.
std::string jni_other_reads(const JavaBatch& b) {
  std::string out;
  for (size_t i = 0; i < b.others.size(); ++i) {
    const JniBatchType& type = b.others[i].second;
    const std::string& name = b.rust_others[i];
    if (type.java == "String") {
      out += fmt::format(
          "    let Some({0}) = string_arg(&mut env, &{0}) else {{\n"
          "        return std::ptr::null_mut();\n    }};\n",
          name);
    } else if (type.from_java) {
      out += fmt::format("    let {0} = {1}({0});\n", name, *type.from_java);
    }
  }
  return out;
}

// Shared by nRun and nRank. The zero test has to come before batch_ref turns the handle into a
// reference, and the argument reads come last. The text relies on `env`, `slot` and `handle` being
// in scope, names that kJniReserved keeps away from the parameters.
std::string jni_preamble(const JavaBatch& b) {
  return fmt::format(
      "    if handle == 0 {{\n"
      "        report(&mut env, &slot, \"IllegalStateException: {} is closed\");\n"
      "        return std::ptr::null_mut();\n    }}\n"
      "    // SAFETY: a live handle from nNew; Java holds its read lock while this runs.\n"
      "    let index = unsafe {{ batch_ref::<{}>(handle) }};\n{}",
      b.plan.class_name, b.plan.index_type, jni_other_reads(b));
}

// Writes one batch's Rust text: an index type where the plan brings none, then nNew, nFree, nRun
// and, where results can be ordered, nRank.
std::string jni_batch(const model::Manifest& manifest, const JavaBatch& b) {
  (void)manifest;
  const std::string& cls = b.plan.class_name;
  const std::string& idx = b.plan.index_type;
  const std::string names = join(b.rust_others, ", ");
  std::string out;
  // With a custom index nothing is written here, and the functions below refer to the type the
  // plan names.
  if (!b.plan.has_custom_index) out += default_index_source(b.plan, true);
  std::string read_items;
  // Whichever branch is used, the text ends with a local `items` of the type the index constructor
  // takes, and returns 0, the handle value that means none, if the array cannot be read.
  if (b.item.java == "String") {
    read_items =
        "    let Some(items) = batch_strings(&mut env, &items) else {\n        return 0;\n    };\n";
  } else {
    // The whole array is copied in one region call and then converted: `int` items go through
    // `i64::from`, `long` items are collected as they are. Reading `element` without a test relies
    // on jni_batch_type setting it for every type except String, which the branch above handles.
    read_items = fmt::format(
        "    let Ok(n) = env.get_array_length(&items) else {{\n        return 0;\n    }};\n"
        "    let mut raw: Vec<{0}> = vec![Default::default(); usize::try_from(n).unwrap_or(0)];\n"
        "    if env.get_{1}_array_region(&items, 0, &mut raw).is_err() {{\n"
        "        return 0;\n    }}\n"
        "    let items: Vec<{2}> = raw.into_iter(){3}.collect();\n",
        b.item.jni_scalar, *b.item.element, b.item.rust,
        b.item.from_java ? fmt::format(".map({})", *b.item.from_java) : std::string());
  }
  // Box::into_raw hands ownership to Java as a number, and nFree rebuilds the Box from it, so both
  // must name the same index type. Panics are caught so that they do not unwind into the JVM. nNew
  // has no error slot, so there a panic becomes a Java exception and the returned 0 is not used as
  // a handle.
  out += fmt::format(
      "\n/// Builds a `{0}`: the items cross once; Java keeps the handle.\n"
      "#[unsafe(no_mangle)]\n"
      "pub extern \"system\" fn {1}<'local>(\n"
      "    mut env: jni::JNIEnv<'local>,\n    _class: jni::objects::JClass<'local>,\n"
      "    items: {2},\n) -> jni::sys::jlong {{\n{3}"
      "    match std::panic::catch_unwind(std::panic::AssertUnwindSafe(|| {4}::new(items))) {{\n"
      "        Ok(index) => Box::into_raw(Box::new(index)) as jni::sys::jlong,\n"
      "        Err(_) => {{\n"
      "            let _ = env.throw_new(\"java/lang/RuntimeException\", \"Rust panic building "
      "{0}\");\n"
      "            0\n        }}\n    }}\n}}\n"
      "\n/// Frees a `{0}` once.\n"
      "#[unsafe(no_mangle)]\n"
      "pub extern \"system\" fn {5}<'local>(\n"
      "    _env: jni::JNIEnv<'local>,\n    _class: jni::objects::JClass<'local>,\n"
      "    handle: jni::sys::jlong,\n) {{\n"
      "    if handle == 0 {{\n        return;\n    }}\n"
      "    let _ = std::panic::catch_unwind(|| {{\n"
      "        // SAFETY: a handle from nNew, freed once under the class's write lock.\n"
      "        drop(unsafe {{ Box::from_raw(handle as *mut {4}) }});\n    }});\n}}\n",
      cls, jni_batch_symbol(b.package, cls, "nNew"), b.item.jni_array, read_items, idx,
      jni_batch_symbol(b.package, cls, "nFree"));

  std::string result_type;
  std::string build;
  // `build` becomes the expression of the `Ok(values)` arm in nRun and must yield `result_type`.
  // The string form also uses the `lens` parameter, which nRun declares for string results alone.
  if (b.result.java == "String") {
    result_type = "jni::sys::jcharArray";
    build = "batch_utf16(&mut env, values, &lens)";
  } else {
    result_type = fmt::format("jni::sys::j{}Array", *b.result.element);
    // An `int` result goes through `.map(|&v| batch_jint(v))`; `long` and `double` already have
    // the JNI representation and are copied.
    const std::string convert =
        b.result.to_java ? fmt::format(".map(|&v| {}(v))", *b.result.to_java) : ".copied()";
    // JNI array lengths are signed 32-bit numbers, so the count is converted with a check, and a
    // length that does not fit returns null.
    build = fmt::format(
        "{{\n            let converted: Vec<{0}> = values.iter(){1}.collect();\n"
        "            let Ok(size) = jni::sys::jsize::try_from(converted.len()) else {{\n"
        "                return std::ptr::null_mut();\n            }};\n"
        "            let Ok(array) = env.new_{2}_array(size) else {{\n"
        "                return std::ptr::null_mut();\n            }};\n"
        "            if env.set_{2}_array_region(&array, 0, &converted).is_err() {{\n"
        "                return std::ptr::null_mut();\n            }}\n"
        "            array.into_raw()\n        }}",
        b.result.jni_scalar, convert, *b.result.element);
  }
  // An error is written to the slot and null returned, which is why the Java method calls
  // ZelvaneError.check before it touches the result. The parameters follow the nRun declaration in
  // java_class: handle, other parameters, `lens` for strings, slot.
  out += fmt::format(
      "\n/// `{0}` over every item; errors go to `slot`.\n"
      "#[unsafe(no_mangle)]\n"
      "pub extern \"system\" fn {1}<'local>(\n"
      "    mut env: jni::JNIEnv<'local>,\n    _class: jni::objects::JClass<'local>,\n"
      "    handle: jni::sys::jlong{2}{3},\n    slot: jni::objects::JObjectArray<'local>,\n"
      ") -> {4} {{\n{5}"
      "    match run(|| index.run({6})) {{\n"
      "        Ok(values) => {7},\n"
      "        Err(e) => {{\n            report(&mut env, &slot, &e);\n"
      "            std::ptr::null_mut()\n        }}\n    }}\n}}\n",
      b.method, jni_batch_symbol(b.package, cls, "nRun"), jni_other_params(b),
      b.result.java == "String" ? ",\n    lens: jni::objects::JIntArray<'local>" : "", result_type,
      jni_preamble(b), names, build);
  // Result types for which rank_order_source gives no ordering text get no nRank.
  if (const auto order = rank_order_source(b.plan.function->returns, b.plan.index_has_rank)) {
    // Taken before the append, so that it marks where the nRank text begins for use_index_rank.
    const size_t from = out.size();
    // The ordering text is placed between `Ok(out)` and the call that returns `order`, so it has
    // to work from `out` and `min` and leave a local named `order`.
    out += fmt::format(
        "\n/// Indexes of the items whose result is at least `min`, best first.\n"
        "#[unsafe(no_mangle)]\n"
        "pub extern \"system\" fn {0}<'local>(\n"
        "    mut env: jni::JNIEnv<'local>,\n    _class: jni::objects::JClass<'local>,\n"
        "    handle: jni::sys::jlong{1},\n    min: jni::sys::jdouble,\n"
        "    slot: jni::objects::JObjectArray<'local>,\n"
        ") -> jni::sys::jintArray {{\n{2}"
        "    match run(|| index.run({3})) {{\n"
        "        Ok(out) => {{\n        {4}\n"
        "            batch_int_array(&mut env, &order)\n        }}\n"
        "        Err(e) => {{\n            report(&mut env, &slot, &e);\n"
        "            std::ptr::null_mut()\n        }}\n    }}\n}}\n",
        jni_batch_symbol(b.package, cls, "nRank"), jni_other_params(b), jni_preamble(b), names,
        *order);
    use_index_rank(out, from, b.plan.index_has_rank, names);
  }
  return out;
}

}  // namespace

// Matches the trimmed text exactly, so `Integer` and `java.lang.String` give none and their batch
// is refused. The values are, in order, the Java type, JNI scalar, JNI array, Rust type, element
// name used in JNI calls, conversion to Java and conversion from Java.
std::optional<JniBatchType> jni_batch_type(std::string_view java_type) {
  const std::string_view t = trim(java_type);
  // Widened to i64 on the way in, so results need batch_jint to become a `jint` again.
  if (t == "int")
    return JniBatchType{
        "int",        "jni::sys::jint", "jni::objects::JIntArray<'local>", "i64", "int",
        "batch_jint", "i64::from"};
  // `jlong` is an i64, so neither direction converts; `double` below is the same with f64.
  if (t == "long")
    return JniBatchType{
        "long",       "jni::sys::jlong", "jni::objects::JLongArray<'local>", "i64", "long",
        std::nullopt, std::nullopt};
  if (t == "double")
    return JniBatchType{
        "double",     "jni::sys::jdouble", "jni::objects::JDoubleArray<'local>", "f64", "double",
        std::nullopt, std::nullopt};
  if (t == "boolean")
    return JniBatchType{"boolean",
                        "jni::sys::jboolean",
                        "jni::objects::JBooleanArray<'local>",
                        "bool",
                        "boolean",
                        "jni::sys::jboolean::from",
                        "batch_bool"};
  // No element name, since JNI has no region copy for object arrays. Code that reads `element`
  // must therefore handle String first.
  if (t == "String")
    return JniBatchType{"String",
                        "jni::objects::JString<'local>",
                        "jni::objects::JObjectArray<'local>",
                        "String",
                        std::nullopt,
                        std::nullopt,
                        std::nullopt};
  return std::nullopt;
}

// Follows the JNI naming scheme by which the JVM looks up native methods: package `a.b`, class
// `FooBatch` and `nNew` give `Java_a_b_FooBatch_nNew`. Parts are escaped one at a time so that the
// underscores joining them stay plain. An empty package adds nothing, giving `Java_FooBatch_nNew`.
std::string jni_batch_symbol(std::string_view package, std::string_view cls,
                             std::string_view method) {
  std::string out = "Java";
  for (const std::string_view part : split_on(package, '.'))
    if (!part.empty()) out += "_" + jni_escape(part);
  return out + "_" + jni_escape(cls) + "_" + jni_escape(method);
}

// Returns a plan for every batch of the manifest or the first refusal met, never a partial list.
std::variant<std::vector<JavaBatch>, BatchRefusal> java_batch_plans(const model::Manifest& manifest,
                                                                    const model::PortScan& scan) {
  std::vector<JavaBatch> out;
  for (const model::Batch& batch : manifest.batches) {
    auto planned = plan_batch(batch, scan, false);
    if (auto* refusal = std::get_if<std::string>(&planned)) return BatchRefusal{*refusal};
    JavaBatch b;
    b.plan = std::get<BatchPlan>(planned);
    const model::ExportedFn* fn = export_named(manifest, batch.function);
    if (fn == nullptr)
      return BatchRefusal{fmt::format("`{}` is not an export of the unit", batch.function)};
    // The loop below uses one index for the manifest's parameters and the port's, so the counts
    // must be equal and the item parameter in range before it starts.
    if (b.plan.param_index >= fn->params.size() ||
        fn->params.size() != b.plan.function->params.size())
      return BatchRefusal{"parameter count differs from port.rs"};
    const JavaQualifiedName qualified = java_qualified_name(*fn);
    b.package = qualified.package;
    // Falls back to the export's own name when the qualified name carries no method.
    b.method = qualified.method.empty() ? fn->name : qualified.method;
    b.param = fn->params[b.plan.param_index].name;
    // Splits the parameters into the batched one and the rest. For `(String text, int k)` with
    // index 0, the item is String, `others` holds `k` with its Java type, and `rust_others` holds
    // the port's name for the second parameter.
    for (size_t i = 0; i < fn->params.size(); ++i) {
      const std::string java = java_type_of(fn->params[i]);
      std::optional<JniBatchType> type = jni_batch_type(java);
      if (!type) {
        return BatchRefusal{
            fmt::format("Java batches take and return int, long, double, boolean or String; "
                        "`{}` is `{}`",
                        fn->params[i].name, java)};
      }
      if (i == b.plan.param_index) {
        b.item = std::move(*type);
      } else {
        b.others.emplace_back(fn->params[i].name, std::move(*type));
        b.rust_others.push_back(b.plan.function->params[i].name);
      }
    }
    const std::string returns = java_return_type(*fn);
    std::optional<JniBatchType> result = jni_batch_type(returns);
    if (!result) {
      return BatchRefusal{
          fmt::format("Java batches take and return int, long, double, boolean or String; "
                      "`{}`'s result is `{}`",
                      b.method, returns)};
    }
    b.result = std::move(*result);
    // Waits until all parameters are collected, because a new name has to avoid every one of them.
    name_other_params(b);
    out.push_back(std::move(b));
  }
  return out;
}

// Gives one source file per batch, in folders that follow the package as Java expects: class
// `FooBatch` in `a.b` becomes `java/a/b/FooBatch.java`, and in the default package
// `java/FooBatch.java`.
std::variant<paths::CrateFileList, BatchRefusal> java_batch_glue(const model::Manifest& manifest,
                                                                 const model::PortScan& scan) {
  auto plans = java_batch_plans(manifest, scan);
  if (auto* refusal = std::get_if<BatchRefusal>(&plans)) return *refusal;
  paths::CrateFileList files;
  for (const JavaBatch& b : std::get<std::vector<JavaBatch>>(plans)) {
    std::string folder = "java";
    if (!b.package.empty()) {
      std::string path = b.package;
      std::replace(path.begin(), path.end(), '.', '/');
      folder += "/" + path;
    }
    files.push_back(
        {fmt::format("{}/{}.java", folder, b.plan.class_name), java_class(manifest, b)});
  }
  return files;
}

// Plans the batches again from the same input as java_batch_glue, so both sides see the same names
// and types.
std::variant<std::string, BatchRefusal> jni_batch_glue(const model::Manifest& manifest,
                                                       const model::PortScan& scan) {
  auto plans = java_batch_plans(manifest, scan);
  if (auto* refusal = std::get_if<BatchRefusal>(&plans)) return *refusal;
  const auto& batches = std::get<std::vector<JavaBatch>>(plans);
  // Without batches the result is empty, and the helper functions are left out as well.
  if (batches.empty()) return std::string();
  // The helpers are written once, ahead of all batches, because the functions of every batch call
  // the same ones.
  std::string out = "\n" + std::string(template_text(Template::kLanguagesJavaGlueBatchHelpersRs));
  for (const JavaBatch& b : batches)
    out += jni_batch(manifest, b);
  return out;
}

}  // namespace zelvane::codegen
