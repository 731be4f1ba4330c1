#include "languages/kotlin/glue/kept.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "base/text.h"
#include "languages/java/glue/bindings.h"
#include "languages/java/glue/drop_in.h"
#include "languages/java/glue/names.h"
#include "languages/kotlin/front/front_end.h"
#include "paths/guarded_read.h"
#include "syntax/grammar.h"
#include "syntax/syntax.h"

namespace zelvane::codegen {
namespace {

bool is_type_kind(std::string_view kind) {
  return syntax::one_of(kind, {"type", "user_type", "nullable_type", "function_type",
                               "non_nullable_type", "parenthesized_type"});
}

// Whether `word` stands as a whole word in `text`.
bool has_word(std::string_view text, std::string_view word) {
  const auto is_word = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  for (std::size_t at = text.find(word); at != std::string_view::npos;
       at = text.find(word, at + 1)) {
    const bool starts = at == 0 || !is_word(text[at - 1]);
    const bool ends = at + word.size() == text.size() || !is_word(text[at + word.size()]);
    if (starts && ends) return true;
  }
  return false;
}

// The Java type of a Kotlin type text as its JVM method declares it, the collections named in
// full; none when the Java mapping would not give the erased type Kotlin compiles to.
std::optional<std::string> jvm_type(std::string_view kotlin, bool for_parameter) {
  for (std::string_view word : {"Iterable", "Collection", "Nothing", "Array"})
    if (has_word(kotlin, word)) return std::nullopt;
  std::optional<std::string> java = lang::kotlin_type_to_java(kotlin, for_parameter);
  if (!java) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < java->size(); ++i) {
    const std::string_view rest = std::string_view(*java).substr(i);
    const bool boundary = i == 0 || !(std::isalnum(static_cast<unsigned char>((*java)[i - 1])) ||
                                      (*java)[i - 1] == '.');
    if (boundary && (rest.starts_with("List<") || rest.starts_with("Map<"))) out += "java.util.";
    out += (*java)[i];
  }
  return out;
}

// The kept function `f` declares, when its JVM method has the plain signature.
std::optional<KotlinKeptFn> kept_function(TSNode f, std::string_view text, bool in_object) {
  const std::string modifiers =
      join(lang::kotlin_modifier_texts(syntax::node_children(f), text), " ");
  for (std::string_view word : {"private", "protected", "internal", "suspend", "override"})
    if (has_word(modifiers, word)) return std::nullopt;
  if (modifiers.find("JvmName") != std::string::npos ||
      modifiers.find("JvmOverloads") != std::string::npos ||
      modifiers.find("JvmSynthetic") != std::string::npos ||
      syntax::first_child_of_kind(f, "type_parameters"))
    return std::nullopt;
  const std::optional<TSNode> name = syntax::child_by_field(f, "name");
  if (!name) return std::nullopt;
  // An extension function's receiver stands before its name.
  const std::string_view before = trim_end(
      text.substr(ts_node_start_byte(f), ts_node_start_byte(*name) - ts_node_start_byte(f)));
  if (before.ends_with(".")) return std::nullopt;

  KotlinKeptFn kept;
  kept.name = std::string(syntax::node_text(*name, text));
  kept.instance = in_object && !has_word(modifiers, "JvmStatic");
  for (TSNode list : syntax::node_children(f)) {
    if (syntax::node_kind(list) != "function_value_parameters") continue;
    for (TSNode parameter : syntax::node_children(list)) {
      const std::string_view kind = syntax::node_kind(parameter);
      if (kind == "=") return std::nullopt;  // a default
      if (kind == "parameter_modifiers" && has_word(syntax::node_text(parameter, text), "vararg"))
        return std::nullopt;
      if (kind != "parameter") continue;
      std::optional<std::string> param_name;
      std::optional<std::string> type;
      for (TSNode child : syntax::node_children(parameter)) {
        if (!param_name && syntax::node_kind(child) == "identifier")
          param_name = std::string(syntax::node_text(child, text));
        if (!type && is_type_kind(syntax::node_kind(child)))
          type = jvm_type(syntax::node_text(child, text), true);
      }
      if (!param_name || !type || *type == "void") return std::nullopt;
      kept.params.emplace_back(std::move(*type), std::move(*param_name));
    }
  }
  std::optional<std::string> ret;
  for (TSNode child : syntax::node_children(f))
    if (ts_node_start_byte(child) >= ts_node_end_byte(*name) &&
        is_type_kind(syntax::node_kind(child))) {
      ret = jvm_type(syntax::node_text(child, text), false);
      if (!ret) return std::nullopt;
      break;
    }
  if (!ret) {
    const std::optional<TSNode> body = syntax::first_child_of_kind(f, "function_body");
    if (body && trim_start(syntax::node_text(*body, text)).starts_with("=")) return std::nullopt;
    ret = "void";
  }
  kept.ret = std::move(*ret);
  return kept;
}

// The class literal of a Java type: its erasure.
std::string class_literal(std::string_view type) {
  std::string erased;
  int depth = 0;
  for (char c : type) {
    if (c == '<') ++depth;
    if (depth == 0) erased += c;
    if (c == '>') --depth;
  }
  return erased + ".class";
}

}  // namespace

KotlinKept kotlin_kept_functions(std::string_view source, std::string_view simple,
                                 const std::vector<std::string>& ported) {
  const syntax::SyntaxTree tree =
      syntax::parse_source(syntax::Grammar::Kotlin, std::string(source));
  const std::string_view text = tree.source();
  // An object of that name holds the functions; a class of it is not served here; else the
  // name is the file class, which holds the top-level functions.
  std::vector<TSNode> functions;
  bool in_object = false;
  bool declared = false;
  for (TSNode node : syntax::node_children(tree.root())) {
    const std::string_view kind = syntax::node_kind(node);
    if (kind != "object_declaration" && kind != "class_declaration") continue;
    const std::optional<TSNode> name = syntax::child_by_field(node, "name");
    if (!name || syntax::node_text(*name, text) != simple) continue;
    declared = true;
    if (kind != "object_declaration") return {};
    in_object = true;
    for (TSNode body : syntax::node_children(node))
      if (syntax::node_kind(body) == "class_body")
        for (TSNode member : syntax::node_children(body))
          if (syntax::node_kind(member) == "function_declaration") functions.push_back(member);
  }
  if (!declared)
    for (TSNode node : syntax::node_children(tree.root()))
      if (syntax::node_kind(node) == "function_declaration") functions.push_back(node);
  KotlinKept kept;
  std::set<std::string> seen;
  for (TSNode f : functions) {
    const std::optional<TSNode> name = syntax::child_by_field(f, "name");
    const std::string modifiers =
        join(lang::kotlin_modifier_texts(syntax::node_children(f), text), " ");
    if (!name || has_word(modifiers, "private") || has_word(modifiers, "protected") ||
        has_word(modifiers, "internal"))
      continue;
    const std::string function_name(syntax::node_text(*name, text));
    if (std::find(ported.begin(), ported.end(), function_name) != ported.end()) continue;
    std::optional<KotlinKeptFn> function = kept_function(f, text, in_object);
    // Two kept functions of one name would need their JVM signatures told apart: neither is
    // forwarded.
    auto same = std::find_if(kept.forwarded.begin(), kept.forwarded.end(),
                             [&](const KotlinKeptFn& k) { return k.name == function_name; });
    if (same != kept.forwarded.end()) kept.forwarded.erase(same);
    if (function && !seen.contains(function_name)) {
      kept.forwarded.push_back(std::move(*function));
    } else if (std::find(kept.missing.begin(), kept.missing.end(), function_name) ==
               kept.missing.end()) {
      kept.missing.push_back(function_name);
    }
    seen.insert(function_name);
  }
  return kept;
}

std::string kotlin_kept_forwards(std::string_view simple, const std::vector<KotlinKeptFn>& kept) {
  if (kept.empty()) return {};
  std::string out;
  for (const KotlinKeptFn& f : kept) {
    std::vector<std::string> decls;
    std::vector<std::string> types;
    std::vector<std::string> names;
    for (const auto& [type, name] : f.params) {
      decls.push_back(fmt::format("{} {}", type, name));
      types.push_back(class_literal(type));
      names.push_back(name);
    }
    const std::string call = fmt::format("Original.call(\"{}\", new Class<?>[] {{{}}}, {}{}{})",
                                         f.name, join(types, ", "), f.instance ? "true" : "false",
                                         names.empty() ? "" : ", ", join(names, ", "));
    const std::string body = f.ret == "void"
                                 ? call + ";"
                                 : fmt::format("return ({}) {};", lang::box_java_type(f.ret), call);
    out += fmt::format(
        "\n    /** `{0}` stays in Kotlin: the original class answers it. */\n"
        "    public {1}{2} {0}({3}) {{\n        {4}\n    }}\n",
        f.name, f.instance ? "" : "static ", f.ret, join(decls, ", "), body);
  }
  out += fmt::format(R"(
    /**
     * The original `{0}`, loaded apart from this class from the rest of the class path (which
     * holds it behind this one): the functions that stay in Kotlin run there.
     */
    private static final class Original {{
        private static Class<?> type;

        private Original() {{}}

        private static synchronized Class<?> type() {{
            if (type != null) return type;
            final String name = {0}.class.getName();
            java.util.List<java.net.URL> urls = new java.util.ArrayList<>();
            try {{
                java.io.File own = new java.io.File(
                        {0}.class.getProtectionDomain().getCodeSource().getLocation().toURI())
                        .getCanonicalFile();
                for (String entry : System.getProperty("java.class.path").split(java.io.File.pathSeparator)) {{
                    java.io.File file = new java.io.File(entry.isEmpty() ? "." : entry).getCanonicalFile();
                    if (!file.equals(own)) urls.add(file.toURI().toURL());
                }}
            }} catch (java.io.IOException | java.net.URISyntaxException | RuntimeException e) {{
                throw new IllegalStateException("cannot read the class path to find the original `" + name + "`", e);
            }}
            ClassLoader loader = new java.net.URLClassLoader(urls.toArray(new java.net.URL[0]),
                    {0}.class.getClassLoader()) {{
                @Override
                protected Class<?> loadClass(String n, boolean resolve) throws ClassNotFoundException {{
                    if (!n.equals(name) && !n.startsWith(name + "$")) return super.loadClass(n, resolve);
                    synchronized (getClassLoadingLock(n)) {{
                        Class<?> c = findLoadedClass(n);
                        if (c == null) c = findClass(n);
                        if (resolve) resolveClass(c);
                        return c;
                    }}
                }}
            }};
            try {{
                type = loader.loadClass(name);
            }} catch (ClassNotFoundException e) {{
                throw new IllegalStateException(
                        "the original `" + name + "` is not on the class path behind its drop-in class", e);
            }}
            return type;
        }}

        private static Object call(String method, Class<?>[] types, boolean onInstance, Object... args) {{
            try {{
                Class<?> c = type();
                Object target = onInstance ? c.getField("INSTANCE").get(null) : null;
                return c.getMethod(method, types).invoke(target, args);
            }} catch (java.lang.reflect.InvocationTargetException e) {{
                throw Original.<RuntimeException>rethrow(e.getCause());
            }} catch (ReflectiveOperationException e) {{
                throw new IllegalStateException("the original `" + type + "` has no `" + method + "`", e);
            }}
        }}

        /** Throws what the original threw as it is: Kotlin declares no checked exceptions. */
        @SuppressWarnings("unchecked")
        private static <T extends Throwable> T rethrow(Throwable thrown) throws T {{
            throw (T) thrown;
        }}
    }}
)",
                     simple);
  return out;
}

BindingEntries kotlin_binding_entries(const model::Manifest& manifest,
                                      const model::PortScan& scan) {
  BindingEntries out = java_binding_entries(manifest, scan);
  for (const JavaClassGroup& group : java_class_groups(manifest)) {
    if (group.functions.empty() || group.simple.find('$') != std::string::npos) continue;
    const std::string& file = group.functions.front()->file;
    paths::RepoTextRead read = paths::read_repo_text_file(manifest.root, file);
    if (read.kind != paths::RepoTextRead::Kind::Text) continue;
    std::vector<std::string> ported;
    for (const model::ExportedFn* function : group.functions)
      ported.push_back(java_qualified_name(*function).method);
    const KotlinKept kept = kotlin_kept_functions(read.text, group.simple, ported);
    if (!kept.missing.empty()) {
      const bool one = kept.missing.size() == 1;
      std::vector<std::string> quoted;
      for (const std::string& name : kept.missing)
        quoted.push_back(fmt::format("`{}`", name));
      out.notes.push_back(fmt::format(
          "the drop-in class `{}` does not offer {}: the source does not show {} JVM "
          "signature{} plainly (a receiver, type parameters, defaults, varargs, a type without "
          "a Java counterpart or no declared return type), so {} callers do not link against it",
          JavaQualifiedName{group.package, group.simple, ""}.qualified_class(), join(quoted, ", "),
          one ? "its" : "their", one ? "" : "s", one ? "its" : "their"));
    }
    const std::string forwards = kotlin_kept_forwards(group.simple, kept.forwarded);
    if (forwards.empty()) continue;
    const std::string path = java_class_file_start(group, "java", group.simple).first;
    for (paths::CrateFile& entry : out.files) {
      if (entry.path != path) continue;
      const std::size_t close = entry.text.rfind("}\n");
      if (close != std::string::npos) entry.text.insert(close, forwards);
    }
  }
  return out;
}

}  // namespace zelvane::codegen
