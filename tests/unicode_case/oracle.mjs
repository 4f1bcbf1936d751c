// An independent oracle for lowercasing: the JavaScript engine's own
// String.prototype.toLowerCase and its \p{Cased} / \p{Case_Ignorable} regular
// expression properties. The first line printed is always "unicode <version>"
// so that the caller can tell whether the engine's data is the one we ship.
//
//   node oracle.mjs table          every code point whose lowercase is not
//                                  itself ("L cp mapped..."), then the Cased
//                                  ("C first last") and Case_Ignorable
//                                  ("I first last") ranges, all in hex
//   node oracle.mjs lower IN OUT   lowercases each line of the UTF-8 file IN
//                                  into the same line of OUT

import { readFileSync, writeFileSync } from 'node:fs';

const out = [`unicode ${process.versions.unicode ?? 'unknown'}`];
const hex = (n) => n.toString(16);
const isSurrogate = (cp) => cp >= 0xd800 && cp <= 0xdfff;

const ranges = (tag, re) => {
  let first = -1;
  for (let cp = 0; cp <= 0x110000; cp++) {
    const has = cp <= 0x10ffff && !isSurrogate(cp) && re.test(String.fromCodePoint(cp));
    if (has && first < 0) first = cp;
    if (!has && first >= 0) {
      out.push(`${tag} ${hex(first)} ${hex(cp - 1)}`);
      first = -1;
    }
  }
};

const [mode, inPath, outPath] = process.argv.slice(2);
if (mode === 'table') {
  for (let cp = 0; cp <= 0x10ffff; cp++) {
    if (isSurrogate(cp)) continue;
    const s = String.fromCodePoint(cp);
    const lower = s.toLowerCase();
    if (lower !== s) out.push(`L ${hex(cp)} ${Array.from(lower, (c) => hex(c.codePointAt(0))).join(' ')}`);
  }
  ranges('C', /^\p{Cased}$/u);
  ranges('I', /^\p{Case_Ignorable}$/u);
  process.stdout.write(out.join('\n') + '\n');
} else if (mode === 'lower' && inPath && outPath) {
  const lines = readFileSync(inPath, 'utf8').split('\n');
  writeFileSync(outPath, lines.map((l) => l.toLowerCase()).join('\n'));
  process.stdout.write(out.join('\n') + '\n');
} else {
  process.stderr.write('usage: node oracle.mjs table | lower IN OUT\n');
  process.exit(2);
}
