// The Options sections laid out from option tables.
#include "help.h"

#include <gtest/gtest.h>

namespace vorn::cli {
namespace {

TEST(CliHelp, OptionsAreLaidOutFromTheTable) {
  // Rows without a section are laid out under Options: first; a row with empty help shares the
  // next row's help, so bands and rows print on one line.
  constexpr OptionSpec options[] = {
      {"jobs", 'j', "N", "worker threads", "Reading"},
      {"threshold", 't', "T",
       "similarity at or above which a pair is reported, 0\u00A0<\u00A0T\u00A0<=\u00A01 "
       "(default 0.8)"},
      {"bands", 0, "B", ""},
      {"rows", 0, "R", "the banding"},
      {"a-rather-long-option-name", 0, "VALUE", "below its name"},
      {"quiet", 'q', "", "no progress", "Reading"},
  };
  // Help text starts at column 24; a names cell too long for that puts the help on the line below,
  // and wrapped help continues at column 24.
  EXPECT_EQ(options_help(options),
            "Options:\n"
            "  -t, --threshold T     similarity at or above which a pair is reported,\n"
            "                        0 < T <= 1 (default 0.8)\n"
            "      --bands B, --rows R\n"
            "                        the banding\n"
            "      --a-rather-long-option-name VALUE\n"
            "                        below its name\n"
            "\n"
            "Reading:\n"
            "  -j, --jobs N          worker threads\n"
            "  -q, --quiet           no progress\n");
}

TEST(CliHelp, LongNamesAndWordsStayWithinTheWidth) {
  std::string out;
  // A names cell wider than the line breaks after a comma and continues with six spaces of indent.
  append_help_row(out,
                  "    --jsonl, --fingerprints, --text-field NAME, --id-field NAME, --max-size "
                  "SIZE",
                  "how documents are read");
  // A word longer than the line is kept whole; the next word wraps.
  append_help_row(out, "x", std::string(90, 'w') + " after");
  EXPECT_EQ(out,
            "      --jsonl, --fingerprints, --text-field NAME, --id-field NAME,\n"
            "      --max-size SIZE   how documents are read\n"
            "  x                     " +
                std::string(90, 'w') +
                "\n"
                "                        after\n");
}

}  // namespace
}  // namespace vorn::cli
