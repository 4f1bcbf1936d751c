// vorn-text: near-duplicate fingerprints from the command line.
#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "engine.h"
#include "help.h"
#include "report.h"
#include "source_args.h"
#include "vorn/neardup.h"
#include "vorn_text.h"

namespace {

constexpr std::string_view ABOUT = R"(Usage: vorn-text COMMAND [OPTIONS] [ARGS]

Near-duplicate fingerprints of UTF-8 text.
)";

using Run = int (*)(const std::vector<std::string_view>&);

#ifndef VORN_CLI_INDEX
int without_index(const std::vector<std::string_view>&) {
  throw vorn::cli::UsageError{"this vorn-text was built without the index command"};
}
#endif

struct Command {
  std::string_view name;
  std::string_view operands;
  std::string_view help;
  Run run;
};

constexpr Command COMMANDS[] = {
    {"fingerprint", "[PATH...]", "one JSON line (or one raw blob) per document",
     vorn::cli::run_fingerprint},
    {"similarity", "A B", "estimated similarity of two texts or fingerprints",
     vorn::cli::run_similarity},
    {"dedup", "PATH...", "near-duplicate pairs and clusters of a collection", vorn::cli::run_dedup},
    {"index", "ACTION INDEX ...",
     "a near-duplicate index kept in a file: create, add, remove, query, dedup, stats, upgrade",
#ifdef VORN_CLI_INDEX
     vorn::cli::run_index},
#else
     without_index},
#endif
};

constexpr vorn::cli::OptionSpec OPTIONS[] = {
    vorn::cli::shared::HELP,
    {"version", 0, "", "the version"},
};

constexpr std::string_view MORE =
    R"("vorn-text COMMAND --help" describes each command and its options.

Names of files and records are escaped wherever they are written, so that
each reads back exactly and none can act on a terminal or a spreadsheet. In
JSON, a byte that is not UTF-8 is written as \udc80..\udcff and controls as
\u escapes. On standard error and in CSV, a backslash is written \\, tab,
line feed and carriage return \t \n \r, other controls, the line and
paragraph separators and the characters with Unicode's Bidi_Control property
\u{XXXX}, and a byte that is not UTF-8 \xHH; a CSV cell starting with
= + - @ or ' gets one ' in front.

VORN_FORCE_TOOL_PATH=plain, avx2 or avx512 in the environment runs the
tool's vector loops on that path only (for tests; by default the fastest one
this processor runs); a path it does not know or the processor does not run
is refused with status 2.

Inputs compressed with gzip, zstd, bzip2 or xz are read as the data they
hold, told by their first bytes whatever their name (where the tool is built
with decompression, as on Linux by default); --max-size applies to the
decompressed data. Errors of one kind are reported for the first 5
inputs, then counted (--all-errors reports each), with a hint where the
cause is plain. --decode latin1, cp1252 or replace reads text that is not
UTF-8 instead of refusing it.

-o FILE replaces FILE only when the run ends well and read at least one
document (else FILE is left as it was: status 1). The new file keeps FILE's
owner, group and permissions but never its set-user-ID, set-group-ID or
sticky bits; a FILE of another user whose owner cannot be kept is refused.

)";

constexpr std::string_view EXIT_STATUS =
    R"(Exit status: 0 success; 1 some input could not be read or is not well-formed
UTF-8 (reported on standard error with its path; the run goes on), the
output could not be written, or the run failed (out of memory, cannot start
thread); 2 bad command line (or a VORN_FORCE_TOOL_PATH it cannot take).
)";

// Wider than the options' column: "index ACTION INDEX ..." fits before it.
constexpr std::size_t COMMAND_COLUMN = 26;

std::string help() {
  std::string out(ABOUT);
  out += "\nCommands:\n";
  for (const Command& c : COMMANDS) {
    vorn::cli::append_help_row(out, std::string(c.name) + " " + std::string(c.operands), c.help,
                               COMMAND_COLUMN);
  }
  out += '\n';
  out += vorn::cli::options_help(OPTIONS);
  out += '\n';
  out += MORE;
  return out + std::string(EXIT_STATUS);
}

// The three versions a stored result depends on: the library's, the Unicode
// data fingerprints are made with, and the index file format this tool writes.
std::string version_text() {
  std::string out = "vorn-text " VORN_TEXT_VERSION "\n";
  out += "Unicode " VORN_TEXT_UNICODE_NFC_VERSION
         " (normalization), " VORN_TEXT_UNICODE_CASE_VERSION " (case)\n";
#ifdef VORN_CLI_INDEX
  out += "index format " + std::to_string(vorn::neardup::IndexStore::FORMAT_VERSION) + "\n";
#else
  out += "index format: none (built without the index)\n";
#endif
  return out;
}

const Command* find_command(std::string_view name) {
  for (const Command& c : COMMANDS) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vorn::cli;
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fputs(help().c_str(), stderr);
    return EXIT_USAGE;
  }
  if (args[0] == "-h" || args[0] == "--help" || args[0] == "help") return write_stdout(help());
  if (args[0] == "--version") return write_stdout(version_text());
  // Every failure ends here with a message and a status; none may reach
  // std::terminate (no message, a core dump).
  const Command* const command = find_command(args[0]);
  try {
    // A wrong switch is refused before any work, not at the first document.
    vorn::neardup::vector_path();
  } catch (const std::invalid_argument& e) {
    print_error(e.what());
    return EXIT_USAGE;
  }
  try {
    if (!command) throw UsageError{"unknown command '" + std::string(args[0]) + "'"};
    return command->run({args.begin() + 1, args.end()});
  } catch (const UsageError& e) {
    print_error(e.message);
    std::fprintf(stderr, "Try 'vorn-text %s--help'.\n",
                 command ? (std::string(command->name) + " ").c_str() : "");
    return EXIT_USAGE;
  } catch (const ThreadStartError& e) {
    print_error(e.message);
    return EXIT_INPUT_FAILED;
  } catch (const std::bad_alloc&) {
    print_error("out of memory");
    return EXIT_INPUT_FAILED;
  } catch (const std::exception& e) {
    print_error(e.what());
    return EXIT_INPUT_FAILED;
  } catch (...) {
    print_error("internal error: an unexpected exception");
    return EXIT_INPUT_FAILED;
  }
}
