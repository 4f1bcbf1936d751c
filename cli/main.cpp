// vorn-text: near-duplicate fingerprints from the command line.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "engine.h"
#include "report.h"

namespace {

constexpr const char* HELP = R"(Usage: vorn-text COMMAND [OPTIONS] [ARGS]

Near-duplicate fingerprints of UTF-8 text.

Commands:
  fingerprint [PATH...]   one JSON line (or one raw blob) per document
  similarity A B          estimated similarity of two texts or fingerprints
  dedup PATH...           near-duplicate pairs and clusters of a collection
  index ACTION INDEX ...  a near-duplicate index kept in a file: create, add,
                          remove, query, dedup, stats

"vorn-text COMMAND --help" describes each command and its options.

Names of files and records are escaped wherever they are written, so that
each reads back exactly and none can act on a terminal or a spreadsheet. In
JSON, a byte that is not UTF-8 is written as \udc80..\udcff and controls as
\u escapes. On standard error and in CSV, a backslash is written \\, tab,
line feed and carriage return \t \n \r, other controls, the line and
paragraph separators and the characters with Unicode's Bidi_Control property
\u{XXXX}, and a byte that is not UTF-8 \xHH; a CSV cell starting with
= + - @ or ' gets one ' in front.

-o FILE replaces FILE only when the run ends well and read at least one
document (else FILE is left as it was: status 1). The new file keeps FILE's
owner, group and permissions but never its set-user-ID, set-group-ID or
sticky bits; a FILE of another user whose owner cannot be kept is refused.

Exit status: 0 success; 1 some input could not be read or is not well-formed
UTF-8 (reported on standard error with its path; the run goes on), the
output could not be written, or the run failed (out of memory, cannot start
thread); 2 bad command line.
)";

int dispatch(std::string_view command, const std::vector<std::string_view>& rest) {
  using namespace vorn::cli;
  if (command == "fingerprint") return run_fingerprint(rest);
  if (command == "similarity") return run_similarity(rest);
  if (command == "dedup") return run_dedup(rest);
#ifdef VORN_CLI_INDEX
  if (command == "index") return run_index(rest);
#else
  if (command == "index") throw UsageError{"this vorn-text was built without the index command"};
#endif
  throw UsageError{"unknown command '" + std::string(command) + "'"};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vorn::cli;
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fputs(HELP, stderr);
    return EXIT_USAGE;
  }
  if (args[0] == "-h" || args[0] == "--help" || args[0] == "help") return write_stdout(HELP);
  if (args[0] == "--version") return write_stdout("vorn-text " VORN_TEXT_VERSION "\n");
  // Every failure ends here with a message and a status; none may reach
  // std::terminate (no message, a core dump).
  try {
    return dispatch(args[0], {args.begin() + 1, args.end()});
  } catch (const UsageError& e) {
    print_error(e.message);
    const bool known = args[0] == "fingerprint" || args[0] == "similarity" || args[0] == "dedup" ||
                       args[0] == "index";
    std::fprintf(stderr, "Try 'vorn-text %s--help'.\n",
                 known ? (std::string(args[0]) + " ").c_str() : "");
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
