/*
 * Turns a finished profile report into a JSON object, one small builder for each kind of row, and
 * into text by printing that object. Members appear in the order in which they are inserted, so
 * moving a statement changes the output. Optional values are tested first and leave no member
 * behind when absent, except for a hot row's unit.
 */
#include "profile/report_json.h"

#include <algorithm>

#include "json/write.h"
#include "model/language.h"

namespace zelvane::profile {
namespace {

json::Value caller_json(const Caller& caller) {
  json::Object out{
      {"name", caller.name}, {"file", caller.file}, {"line", caller.line}, {"ms", caller.ms}};
  // Inserted only when known: sampled profiles have no call counts, and a 0 would read as a
  // measured value.
  if (caller.calls) out.insert_or_assign("calls", *caller.calls);
  return out;
}

json::Value strings_json(const std::vector<std::string>& words) {
  json::Array out;
  out.reserve(words.size());
  for (const std::string& word : words)
    out.emplace_back(word);
  return out;
}

json::Value hot_json(const Hot& hot) {
  json::Object out{
      {"name", hot.name},         {"file", hot.file},
      {"line", hot.line},         {"unit", hot.unit ? json::Value(*hot.unit) : json::Value()},
      {"exported", hot.exported}, {"self_ms", hot.self_ms},
      {"total_ms", hot.total_ms}, {"total_pct", hot.total_pct}};
  // From here on members are added one at a time, since an initializer list cannot leave one out.
  // Each conditional insert stands at its place in the field order.
  if (hot.calls) out.insert_or_assign("calls", *hot.calls);
  if (hot.ns_per_call) out.insert_or_assign("ns_per_call", *hot.ns_per_call);
  json::Array callers;
  for (const Caller& caller : hot.callers)
    callers.push_back(caller_json(caller));
  out.insert_or_assign("callers", std::move(callers));
  out.insert_or_assign("advice", hot.advice);
  out.insert_or_assign("portable", hot.portable);
  if (hot.js_only) out.insert_or_assign("js_only", *hot.js_only);
  out.insert_or_assign("params", strings_json(hot.params));
  if (hot.batch) out.insert_or_assign("batch", *hot.batch);
  if (hot.child_pct) out.insert_or_assign("child_pct", *hot.child_pct);
  return out;
}

json::Value compiled_json(const Compiled& compiled) {
  return json::Object{{"name", compiled.name},
                      {"file", compiled.file},
                      {"line", compiled.line},
                      {"by", compiled.by}};
}

json::Value child_process_json(const ChildProcess& row) {
  json::Object out;
  if (row.command) out.insert_or_assign("command", *row.command);
  out.insert_or_assign("file", row.file);
  out.insert_or_assign("line", row.line);
  out.insert_or_assign("function", row.function);
  out.insert_or_assign("ms", row.ms);
  out.insert_or_assign("share", row.share);
  return out;
}

}  // namespace

json::Value report_to_json(const Report& report) {
  json::Object out{{"schema", report.schema},
                   {"language", language_name(report.language)},
                   {"command", strings_json(report.command)},
                   {"total_ms", report.total_ms},
                   {"repo_pct", report.repo_pct}};
  json::Array hot;
  // Takes the rows from the front without sorting, so the report must already hold them by
  // descending total. With 30 rows 25 are written, with 3 all of them.
  size_t count = std::min(report.hot.size(), kJsonHotRows);
  hot.reserve(count);
  for (size_t i = 0; i < count; ++i)
    hot.push_back(hot_json(report.hot[i]));
  out.insert_or_assign("hot", std::move(hot));
  // An empty list is dropped here, while `hot` above is written even when it is empty.
  if (!report.compiled.empty()) {
    json::Array compiled;
    for (const Compiled& entry : report.compiled)
      compiled.push_back(compiled_json(entry));
    out.insert_or_assign("compiled", std::move(compiled));
  }
  // NaN compares unequal to 0, so a NaN share is still inserted and not mistaken for an absent
  // one.
  if (report.child_pct != 0) out.insert_or_assign("child_pct", report.child_pct);
  if (!report.child_processes.empty()) {
    json::Array rows;
    for (const ChildProcess& row : report.child_processes)
      rows.push_back(child_process_json(row));
    out.insert_or_assign("child_processes", std::move(rows));
  }
  return out;
}

std::string report_to_json_text(const Report& report) {
  return json::to_pretty_string(report_to_json(report));
}

}  // namespace zelvane::profile
