// Checks a generated image against every figure known for the 15.1.0 data.
// Any difference throws, listing all the figures that did not match.
import { createHash } from "node:crypto";

import { parseImage, QC_MAYBE, QC_NO, QC_YES } from "./build_image.mjs";

export const EXPECTED = {
  length: 59013,
  sha256: "6e16d53ffb9e55ca583b14e1d1cfaf520a85826ef5d4dd52ba14d55be6df50e6",
  classOffset: 24,
  decompositionOffset: 12684,
  compositionOffset: 47721,
  classCount: 2110,
  decompositionCount: 2061,
  compositionCount: 941,
};

const NON_STARTER_DECOMPOSITIONS = [0x0344, 0x0f73, 0x0f75, 0x0f81];

function range(lo, hi) {
  return Array.from({ length: hi - lo + 1 }, (_, i) => lo + i);
}

function sameSet(a, b) {
  return a.size === b.size && [...a].every((x) => b.has(x));
}

// `exclusions`: the code points of CompositionExclusions.txt.
export function checkImage(buf, { exclusions }) {
  const failures = [];
  const expect = (what, actual, expected) => {
    const a = JSON.stringify(actual);
    const e = JSON.stringify(expected);
    if (a !== e) failures.push(`${what}: got ${a}, expected ${e}`);
  };

  expect("image length", buf.length, EXPECTED.length);
  const img = parseImage(buf);
  expect("version", img.version, [15, 1, 0]);
  expect("table count", img.tableCount, 3);
  expect("record counts", img.counts, [
    EXPECTED.classCount,
    EXPECTED.decompositionCount,
    EXPECTED.compositionCount,
  ]);
  expect("end of last record", img.end, buf.length);
  expect("decomposition table offset", 24 + img.counts[0] * 6, EXPECTED.decompositionOffset);
  expect(
    "composition table offset",
    EXPECTED.decompositionOffset + img.counts[1] * 17,
    EXPECTED.compositionOffset,
  );

  const { classes, decompositions, compositions } = img;
  const ascending = (what, keys) => {
    for (let i = 1; i < keys.length; i++) {
      if (!(keys[i - 1] < keys[i])) {
        failures.push(`${what}: record ${i} is not above record ${i - 1}`);
        return;
      }
    }
  };
  ascending(
    "class table order",
    classes.map((r) => r.cp),
  );
  ascending(
    "decomposition table order",
    decompositions.map((r) => r.cp),
  );
  // Pairs compare as one number: first * 2^21 + second.
  ascending(
    "composition table order",
    compositions.map((r) => r.first * 0x200000 + r.second),
  );

  const count = (rows, pred) => rows.filter(pred).length;
  const starters = classes.filter((r) => r.ccc === 0);
  const marks = classes.filter((r) => r.ccc !== 0);
  expect("class-0 records (all, No, Maybe)", [starters.length, count(starters, (r) => r.qc === QC_NO), count(starters, (r) => r.qc === QC_MAYBE)], [1188, 1116, 72]);
  expect("non-zero class records (all, Yes, Maybe, No)", [marks.length, count(marks, (r) => r.qc === QC_YES), count(marks, (r) => r.qc === QC_MAYBE), count(marks, (r) => r.qc === QC_NO)], [922, 879, 39, 4]);
  expect("No and Maybe in all", [count(classes, (r) => r.qc === QC_NO), count(classes, (r) => r.qc === QC_MAYBE)], [1120, 111]);
  expect("quick-check values in range", count(classes, (r) => r.qc > 2), 0);
  expect("largest class", Math.max(...classes.map((r) => r.ccc)), 240);
  expect("records that change nothing", count(classes, (r) => r.ccc === 0 && r.qc === QC_YES), 0);

  const seconds = new Set(compositions.map((r) => r.second));
  expect("distinct second code points of composites", seconds.size, 63);
  const maybe = new Set(classes.filter((r) => r.qc === QC_MAYBE).map((r) => r.cp));
  const expectedMaybe = new Set([...seconds, ...range(0x1161, 0x1175), ...range(0x11a8, 0x11c2)]);
  expect("Maybe = second code points + vowel and trailing jamo", sameSet(maybe, expectedMaybe), true);

  expect("mappings of length 1, 2, 3", [1, 2, 3].map((n) => count(decompositions, (r) => r.mapping.length === n)), [1035, 1026, 0]);
  expect("unused mapping slots are 0", count(decompositions, (r) => r.slots.slice(r.mapping.length).some((v) => v !== 0)), 0);
  const decomposed = new Set(decompositions.map((r) => r.cp));
  expect("mappings that name a code point with a record", count(decompositions, (r) => r.mapping.some((c) => decomposed.has(c))), 281);
  expect("Hangul syllables in any table", count([...classes, ...decompositions], (r) => r.cp >= 0xac00 && r.cp <= 0xd7a3) + count(compositions, (r) => r.composite >= 0xac00 && r.composite <= 0xd7a3), 0);

  const allCps = [
    ...classes.map((r) => r.cp),
    ...decompositions.flatMap((r) => [r.cp, ...r.mapping]),
    ...compositions.flatMap((r) => [r.first, r.second, r.composite]),
  ];
  expect("code points that are not scalar values", count(allCps, (c) => c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)), 0);

  // Every length-2 mapping is either composed again or excluded, and the 85
  // excluded ones are the listed exclusions plus the non-starter decompositions.
  const twos = decompositions.filter((r) => r.mapping.length === 2);
  const composites = new Set(compositions.map((r) => r.composite));
  const excluded = new Set(twos.filter((r) => !composites.has(r.cp)).map((r) => r.cp));
  expect("excluded two-code-point mappings", excluded.size, 85);
  const listed = new Set([...twos.map((r) => r.cp).filter((cp) => exclusions.has(cp)), ...NON_STARTER_DECOMPOSITIONS]);
  expect("exclusions = CompositionExclusions.txt + non-starter decompositions", sameSet(excluded, listed), true);
  const byCp = new Map(decompositions.map((r) => [r.cp, r]));
  expect("composition records match their mappings", count(compositions, (r) => JSON.stringify(byCp.get(r.composite)?.mapping) !== JSON.stringify([r.first, r.second])), 0);

  const hexr = (r) => r && Object.fromEntries(Object.entries(r).filter(([k]) => k !== "slots"));
  expect("first class record", hexr(classes[0]), { cp: 0x0300, ccc: 230, qc: QC_MAYBE });
  expect("last class record", hexr(classes.at(-1)), { cp: 0x2fa1d, ccc: 0, qc: QC_NO });
  expect("first decomposition record", hexr(decompositions[0]), { cp: 0x00c0, mapping: [0x0041, 0x0300] });
  expect("last decomposition record", hexr(decompositions.at(-1)), { cp: 0x2fa1d, mapping: [0x2a600] });
  expect("first composition record", compositions[0], { first: 0x003c, second: 0x0338, composite: 0x226e });
  expect("last composition record", compositions.at(-1), { first: 0x11935, second: 0x11930, composite: 0x11938 });

  expect("SHA-256", createHash("sha256").update(buf).digest("hex"), EXPECTED.sha256);

  if (failures.length > 0) {
    throw new Error(`generated image does not match the 15.1.0 figures:\n  ${failures.join("\n  ")}`);
  }
}
