// zelvane: rewrite an application in Rust, one verified unit at a time.
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "main/entry.h"

int main(int argc, char** argv) {
  // A closed pipe on standard output must end a write with an error, not the program.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Help and usage lines name the program by the file name it was started with.
  const std::string program_name =
      argc > 0 ? std::filesystem::path(argv[0]).filename().string() : std::string("zelvane");
  return zelvane::program_main(program_name, args);
}
