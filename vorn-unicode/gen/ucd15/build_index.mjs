// A two-stage lookup of every code point's class, quick-check value, whether
// it has a decomposition record and which composition list it heads, and the
// composition lists themselves: the composition table regrouped by second
// code point, each group sorted by first. All of it is derived from the image
// alone. The normalizer's hot loops use it in place of binary searches over
// the image; its answers equal the image lookups.
import { parseImage } from "./build_image.mjs";

export const BLOCK_BITS = 7;
const BLOCK = 1 << BLOCK_BITS;
const CODE_SPACE = 0x110000;

// props: bits 0-7 class, bits 8-9 quick check, bit 10 has a decomposition,
// bits 11-16 the number (from 1) of the composition list of the code point
// as a second, 0 when it is the second of no pair.
export const HAS_DECOMPOSITION = 1 << 10;
const LIST_SHIFT = 11;
const MAX_LISTS = 63;

function compositionLists(img) {
  const bySecond = new Map();
  for (const r of img.compositions) {
    if (!bySecond.has(r.second)) bySecond.set(r.second, []);
    bySecond.get(r.second).push(r);
  }
  const seconds = [...bySecond.keys()].sort((a, b) => a - b);
  if (seconds.length > MAX_LISTS) throw new Error(`${seconds.length} composition lists`);
  const start = [0, 0];
  const first = [];
  const composite = [];
  for (const second of seconds) {
    for (const r of bySecond.get(second).sort((a, b) => a.first - b.first)) {
      first.push(r.first);
      composite.push(r.composite);
    }
    start.push(first.length);
  }
  return { seconds, start, first, composite };
}

function propsOfEveryCodePoint(img, lists) {
  const props = new Uint32Array(CODE_SPACE);
  for (const r of img.classes) props[r.cp] = r.ccc | (r.qc << 8);
  for (const r of img.decompositions) props[r.cp] |= HAS_DECOMPOSITION;
  lists.seconds.forEach((cp, i) => (props[cp] |= (i + 1) << LIST_SHIFT));
  return props;
}

export function buildIndex(imageBuf) {
  const img = parseImage(imageBuf);
  const lists = compositionLists(img);
  const full = propsOfEveryCodePoint(img, lists);
  // Value 0 (class 0, Yes, no decomposition) gets index 0.
  const values = [0];
  const valueIndex = new Map([[0, 0]]);
  for (const v of full) {
    if (!valueIndex.has(v)) {
      valueIndex.set(v, values.length);
      values.push(v);
    }
  }
  const blockIds = new Map();
  const blocks = [];
  const stage1 = [];
  for (let b = 0; b < CODE_SPACE / BLOCK; b++) {
    const block = Array.from(full.subarray(b * BLOCK, (b + 1) * BLOCK), (v) => valueIndex.get(v));
    const key = block.join(",");
    if (!blockIds.has(key)) {
      blockIds.set(key, blocks.length);
      blocks.push(block);
    }
    stage1.push(blockIds.get(key));
  }
  if (values.length > 256 || blocks.length > 256) {
    throw new Error(`index needs wider entries: ${values.length} values, ${blocks.length} blocks`);
  }
  const stage2 = blocks.flat();
  for (let cp = 0; cp < CODE_SPACE; cp++) {
    const v = values[stage2[(stage1[cp >> BLOCK_BITS] << BLOCK_BITS) | (cp & (BLOCK - 1))]];
    if (v !== full[cp]) throw new Error(`index disagrees with the image at U+${cp.toString(16)}`);
  }
  for (const r of img.compositions) {
    const list = full[r.second] >> LIST_SHIFT;
    const at = lists.first.indexOf(r.first, lists.start[list]);
    if (at < 0 || at >= lists.start[list + 1] || lists.composite[at] !== r.composite) {
      throw new Error(`composition lists miss U+${r.first.toString(16)} U+${r.second.toString(16)}`);
    }
  }
  return { values, stage1, stage2, blockCount: blocks.length, lists };
}
