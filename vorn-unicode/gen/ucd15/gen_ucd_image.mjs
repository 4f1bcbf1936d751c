#!/usr/bin/env node
// Builds the UCD1 table image from the Unicode 15.1.0 character database,
// checks it against every known figure of that version and writes it, with
// the code point index derived from it, as C++ sources.
//
//   node gen_ucd_image.mjs [--out DIR] [--bin FILE]
//
// DIR defaults to vorn-unicode/src/lib; --bin also writes the raw image.
// Exits non-zero, writing nothing, when any check fails.
import { writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";

import { buildTables, serialize } from "./build_image.mjs";
import { buildIndex } from "./build_index.mjs";
import { checkImage } from "./check_image.mjs";
import { imageSource, indexSource } from "./emit_cpp.mjs";
import { compositionExclusions, normalizationProps, unicodeData } from "./ucd_source.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const { values: args } = parseArgs({
  options: {
    out: { type: "string", default: resolve(here, "../../src/lib") },
    bin: { type: "string" },
  },
});

try {
  const tables = buildTables({ data: unicodeData(), props: normalizationProps() });
  const image = serialize(tables);
  checkImage(image, { exclusions: compositionExclusions() });
  const index = buildIndex(image);

  writeFileSync(join(args.out, "ucd_image.cpp"), imageSource(image));
  writeFileSync(join(args.out, "ucd_index.cpp"), indexSource(index));
  if (args.bin) writeFileSync(args.bin, image);
  console.log(
    `UCD1 image: ${image.length} bytes, ${tables.classes.length} / ${tables.decompositions.length} / ` +
      `${tables.compositions.length} records, all figures match; index of ${index.blockCount} blocks`,
  );
} catch (err) {
  console.error(`gen_ucd_image: ${err.message}`);
  process.exit(1);
}
