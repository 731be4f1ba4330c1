// The descriptor of a struct passed by value, as the C front end writes it into a parameter's
// type text ("struct:Point:int x,int y"): read by the C generators and by the inputs drawn for
// such a parameter.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::codegen {

/// One field of a struct passed by value: its C type and its name.
struct StructField {
  std::string type;
  std::string name;
  friend bool operator==(const StructField&, const StructField&) = default;
};

/// A struct descriptor "struct:<name>:<type> <field>,...": `name` as written (it may begin with
/// "struct ") and the fields in order.
struct StructSpec {
  std::string name;
  std::vector<StructField> fields;
};

/// The descriptor in `text`; none when it is malformed or no descriptor at all.
std::optional<StructSpec> parse_struct_type_spec(std::string_view text);

}  // namespace zelvane::codegen
