// PHP import classification: a required file or a `use` name as another unit's file, an
// outside Composer package, the standard library, or nothing known.
#include <fmt/format.h>
#include <unicode/uchar.h>

#include "base/text.h"
#include "effects/blank.h"
#include "front_end/common/source_paths.h"
#include "languages/php/front/front_end.h"

namespace zelvane::front_end {
namespace {

// Tells a file path from a namespace name by its shape alone: `./a`, `../a` and `lib/a.php` are
// paths, `App\Models\User` is not.
bool is_path_import(std::string_view import) {
  return (import.size() >= 2 && import.starts_with("./")) ||
         (import.size() >= 3 && import.starts_with("../")) ||
         (import.size() >= 4 && import.ends_with(".php"));
}

// Resolves the path against the importer's directory, then looks it up in the file table. For
// importer `src/a/b.php` and import `./../c.php`, the loop leaves `../c.php` and the text to
// normalise is `src/a/../c.php`. A path that does not normalise or is not in the table is unknown,
// never external.
model::ImportKind path_import_kind(std::string_view importer, std::string_view import,
                                   const model::FileTable& files) {
  while (import.starts_with("./"))
    import.remove_prefix(2);
  std::size_t slash = importer.rfind('/');
  // An importer without a directory, or whose only slash is the first character, leaves the import
  // as it stands.
  std::string joined = slash != std::string_view::npos && slash != 0
                           ? fmt::format("{}/{}", importer.substr(0, slash), import)
                           : std::string(import);
  std::optional<std::string> path = normalise_joined_path(joined);
  if (!path) return model::ImportUnknown{};
  auto found = files.find(*path);
  if (found == files.end()) return model::ImportUnknown{};
  return model::ImportInternal{found->second};
}

// Puts a dash before each upper-case letter but the first, so `HttpFoundation` gives
// `http-foundation`.
std::string kebab_case(std::string_view segment) {
  std::string out;
  bool first = true;
  for (std::size_t i = 0; i < segment.size();) {
    std::size_t width = 1;
    // Takes in the UTF-8 continuation bytes (`10xxxxxx`), so that a multi-byte character is
    // lowered whole.
    while (i + width < segment.size() &&
           (static_cast<unsigned char>(segment[i + width]) & 0xC0) == 0x80) {
      ++width;
    }
    char32_t c = effects::char_at(segment, i);
    if (!first && u_isUUppercase(static_cast<UChar32>(c))) out += '-';
    out += to_lower(segment.substr(i, width));
    first = false;
    i += width;
  }
  return out;
}

struct VendorRow {
  std::string_view prefix;
  std::string_view package;
};

// The first matching row wins, so a shorter prefix added later, say `League`, must stand below the
// longer rows it would otherwise hide.
constexpr VendorRow kVendorPackages[] = {
    {"GuzzleHttp", "guzzlehttp/guzzle"},
    {"Monolog", "monolog/monolog"},
    {"Carbon", "nesbot/carbon"},
    {"Ramsey\\Uuid", "ramsey/uuid"},
    {"Illuminate", "laravel/framework"},
    {"Doctrine\\ORM", "doctrine/orm"},
    {"Doctrine\\DBAL", "doctrine/dbal"},
    {"Twig", "twig/twig"},
    {"League\\CommonMark", "league/commonmark"},
    {"League\\Csv", "league/csv"},
    {"League\\Flysystem", "league/flysystem"},
    {"Dotenv", "vlucas/phpdotenv"},
    {"Firebase\\JWT", "firebase/php-jwt"},
    {"Predis", "predis/predis"},
    {"Slim", "slim/slim"},
    {"PHPUnit", "phpunit/phpunit"},
    {"Psr\\Log", "psr/log"},
    {"Psr\\Http\\Message", "psr/http-message"},
    {"Respect\\Validation", "respect/validation"},
    {"Brick\\Math", "brick/math"},
};

}  // namespace

// Expects a name without a leading backslash. `Symfony\Component\HttpKernel\Kernel` gives
// `symfony/http-kernel`; a name outside the table falls back to its first segment, so
// `Acme\Tools\X` gives `Acme`.
std::string php_vendor_package(std::string_view name) {
  constexpr std::string_view kSymfony = "Symfony\\Component\\";
  if (name.size() >= 18 && name.starts_with(kSymfony)) {
    std::string_view rest = name.substr(kSymfony.size());
    return fmt::format("symfony/{}", kebab_case(rest.substr(0, rest.find('\\'))));
  }
  for (const VendorRow& row : kVendorPackages) {
    // The prefix must end at a segment boundary: `Twig\Environment` matches `Twig`, `TwigBridge\X`
    // does not.
    if (name == row.prefix || (name.size() > row.prefix.size() && name.starts_with(row.prefix) &&
                               name[row.prefix.size()] == '\\')) {
      return std::string(row.package);
    }
  }
  return std::string(name.substr(0, name.find('\\')));
}

model::ImportKind php_import_kind(std::string_view importer, std::string_view import,
                                  const model::FileTable& files,
                                  const model::ProjectSources& sources) {
  if (is_path_import(import)) return path_import_kind(importer, import, files);
  std::vector<std::string_view> pieces = split_on(import, '\\');
  for (const model::SourcePackage& package : sources.packages) {
    // Drops leading segments one at a time, since a namespace prefix often has no directory of its
    // own. With `src` and `App\Models\User` it tries `src/App/Models/User.php`,
    // `src/Models/User.php`, then `src/User.php`.
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      std::string candidate = package.src_dir.empty() ? "" : package.src_dir + "/";
      for (std::size_t k = i; k < pieces.size(); ++k)
        candidate += std::string(pieces[k]) + (k + 1 < pieces.size() ? "/" : "");
      candidate += ".php";
      if (auto found = files.find(candidate); found != files.end())
        return model::ImportInternal{found->second};
    }
  }
  // A name in the project's own namespace that matched no file is unknown. This has to come before
  // the vendor step, which would report it as an outside package.
  for (const model::SourcePackage& package : sources.packages) {
    for (const std::string& owned : package.namespaces) {
      if (php_namespace_covers(import, owned)) return model::ImportUnknown{};
    }
  }
  if (pieces.size() > 1) return model::ImportExternal{php_vendor_package(import)};
  return model::ImportStandard{};
}

}  // namespace zelvane::front_end
