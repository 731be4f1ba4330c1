// C's row of the front-end table.
#include "front_end/front_parts.h"
#include "languages/c/front/front_end.h"

namespace zelvane::languages::c {
namespace {

namespace fs = std::filesystem;

// The project's typedefs and structs, as the listing and the readers keep them.
struct KnownTypes : front_end::LanguageState {
  front_end::CTypes types;
};

// The functions of one file that wait for the project's types.
struct Drafts : front_end::LanguageState {
  std::vector<front_end::CFunctionDraft> drafts;
};

// The types one scanned file declares.
struct FileTypes : front_end::LanguageState {
  front_end::CFileTypes types;
};

// What the listing keeps from file to file: the types of the files read verbatim so far, by
// path, merged when the listing finishes.
struct ListingState : front_end::LanguageState {
  std::unordered_map<std::string, front_end::CFileTypes> file_types;
};

const front_end::CTypes& types_of(const front_end::ProjectTypes& types) {
  static const front_end::CTypes kNone;
  return types.state ? static_cast<const KnownTypes&>(*types.state).types : kNone;
}

front_end::ProjectTypes project_types_of(front_end::CTypes types) {
  auto state = std::make_shared<KnownTypes>();
  state->types = std::move(types);
  return {.state = std::move(state)};
}

ListingState& listing_state(front_end::ExportListing& listing) {
  return static_cast<ListingState&>(*listing.state);
}

// A function head's attribute macros turn into blanks where the file then parses whole; every
// offset stays, and what the file declares is unchanged, so the text still counts as verbatim.
void prepare_text(std::string_view, std::string& text, bool&) {
  text = front_end::c_without_attribute_macros(std::move(text));
}

void list_exports(const front_end::ExportListing&, const front_end::ParsedFile& file,
                  const std::vector<model::ImportRef>&, front_end::UnitExports& exports) {
  std::vector<front_end::CFunctionDraft> drafts =
      front_end::c_function_drafts(file.path, file.tree);
  if (drafts.empty()) return;
  auto waiting = std::make_shared<Drafts>();
  waiting->drafts = std::move(drafts);
  exports.drafts = std::move(waiting);
}

std::pair<std::vector<model::ExportedFn>, std::vector<model::ExportedClass>> list_functions(
    std::string_view path, std::string_view text, const front_end::ProjectTypes& types) {
  return {front_end::c_list_functions(path, text, types_of(types)), {}};
}

// A source also gets the includes of its header.
void other_files_risks(const fs::path& root, std::string_view path, model::FileRisks& risks) {
  front_end::append_c_header_imports(root, path, risks);
}

std::unique_ptr<front_end::LanguageState> file_types(const front_end::ParsedFile& file) {
  auto found = std::make_unique<FileTypes>();
  found->types = front_end::c_file_types(file.tree.root(), file.tree.source());
  return found;
}

void start_listing(front_end::ExportListing& listing, const model::ProjectSources&) {
  listing.state = std::make_shared<ListingState>();
}

void keep_file_types(front_end::ExportListing& listing, const std::string& path,
                     std::unique_ptr<front_end::LanguageState> types) {
  listing_state(listing).file_types.emplace(path, std::move(static_cast<FileTypes&>(*types).types));
}

// The types of the files the scan did not read verbatim are read now.
void finish_listing(front_end::ExportListing& listing) {
  ListingState& state = listing_state(listing);
  listing.types = project_types_of(front_end::collect_c_types(listing.root, state.file_types));
  state.file_types.clear();
}

// The C readers look up the project's typedefs and structs.
front_end::ProjectTypes project_types(const fs::path& root) {
  return project_types_of(front_end::collect_c_types(root));
}

// Where the language writes the literals a function compares against.
const front_end::LiteralSyntax kLiteralSyntax = {
    .functions = {"function_definition"},
    .strings = {"string_literal"},
    .string_parts = {"string_content"},
    .numbers = {"number_literal"},
    .binaries = {"binary_expression"},
    .cases = {"case_statement"},
    .case_fields = {"value"},
    .calls = {"call_expression"},
    .arguments = {"argument_list"},
    .through = {"parenthesized_expression"},
    .unaries = {"unary_expression"},
    .chars = {"char_literal"},
    .bindings = {"init_declarator"},
    .char_set_calls = {"strchr", "strrchr", "memchr", "strspn", "strcspn", "strpbrk"},
};

std::vector<model::ExportedFn> finish_exports(const front_end::ExportListing& listing,
                                              std::string_view path,
                                              const front_end::UnitExports& exports) {
  return front_end::c_exported_functions(path, static_cast<const Drafts&>(*exports.drafts).drafts,
                                         types_of(listing.types));
}

// A source also brings in the includes of its header, whose types the listing keeps.
void header_imports(front_end::ExportListing& listing, std::string_view path,
                    model::FileRisks& risks) {
  front_end::append_c_header_imports(listing.root, path, risks, &listing_state(listing).file_types);
}

}  // namespace

const front_end::FrontRow kFrontRow = front_end::front_row_from({
    .classify_import = front_end::import_kind_by<front_end::c_import_kind>,
    .file = {.grammar = front_end::one_grammar<syntax::Grammar::C>,
             .prepare_text = prepare_text,
             .scan = front_end::scan_of_tree<front_end::c_scan_file>,
             .list_exports = list_exports,
             .list_functions = list_functions},
    .other_files_risks = other_files_risks,
    .start_listing = start_listing,
    .file_types = file_types,
    .keep_file_types = keep_file_types,
    .finish_listing = finish_listing,
    .list_sources = front_end::c_list_sources,
    .project_types = project_types,
    .literals = front_end::kLiteralsIn<kLiteralSyntax>,
    .finish_exports = finish_exports,
    .header_imports = header_imports,
});

}  // namespace zelvane::languages::c
