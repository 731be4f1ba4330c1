// Batch classes of a Java unit: one Java class per batch that the original's callers build over
// their items once and run many times, and the JNI functions behind it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "codegen/common/batch_plan.h"
#include "model/manifest.h"
#include "model/port_scan.h"
#include "paths/atomic_write.h"

namespace zelvane::codegen {

/// How one Java type crosses a batch's JNI boundary.
struct JniBatchType {
  std::string java;
  std::string jni_scalar;
  std::string jni_array;
  std::string rust;
  std::optional<std::string> element;  // "int", "long", ...; none for String
  std::optional<std::string> to_java;
  std::optional<std::string> from_java;
};

/// The batch form of a Java type; none for a type a batch cannot carry.
std::optional<JniBatchType> jni_batch_type(std::string_view java_type);

/// A manifest batch checked against the Java signature.
struct JavaBatch {
  BatchPlan plan;
  std::string package;
  JniBatchType item;
  std::vector<std::pair<std::string, JniBatchType>> others;  // Java name, type
  std::vector<std::string> rust_others;                      // the port's names of the same
  JniBatchType result;
  std::string method;
  std::string param;
};

/// The batches in manifest order, or the message refusing the first that cannot be one.
std::variant<std::vector<JavaBatch>, BatchRefusal> java_batch_plans(const model::Manifest& manifest,
                                                                    const model::PortScan& scan);

/// One Java source file per batch class, or the refusal.
std::variant<paths::CrateFileList, BatchRefusal> java_batch_glue(const model::Manifest& manifest,
                                                                 const model::PortScan& scan);

/// The JNI functions of every batch for src/lib.rs, or the refusal; empty without batches.
std::variant<std::string, BatchRefusal> jni_batch_glue(const model::Manifest& manifest,
                                                       const model::PortScan& scan);

/// "Java_<package parts>_<class>_<method>", each part JNI-escaped.
std::string jni_batch_symbol(std::string_view package, std::string_view cls,
                             std::string_view method);

}  // namespace zelvane::codegen
