// A two-stage lookup of every code point's class, quick-check value and
// whether it has a decomposition record, derived from the image alone. The
// normalizer's hot loops use it in place of binary searches; its answers
// equal the image lookups for every code point.
import { parseImage } from "./build_image.mjs";

export const BLOCK_BITS = 7;
const BLOCK = 1 << BLOCK_BITS;
const CODE_SPACE = 0x110000;

// props: bits 0-7 class, bits 8-9 quick check, bit 10 has a decomposition.
export const HAS_DECOMPOSITION = 1 << 10;

function propsOfEveryCodePoint(img) {
  const props = new Uint16Array(CODE_SPACE);
  for (const r of img.classes) props[r.cp] = r.ccc | (r.qc << 8);
  for (const r of img.decompositions) props[r.cp] |= HAS_DECOMPOSITION;
  return props;
}

export function buildIndex(imageBuf) {
  const full = propsOfEveryCodePoint(parseImage(imageBuf));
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
  return { values, stage1, stage2, blockCount: blocks.length };
}
