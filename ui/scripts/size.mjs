// Prints the size of the page build as the executable embeds it: each file of ../dist
// and the total, raw and gzip-compressed (level 9).
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";

const dist = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "dist");
if (!existsSync(join(dist, "index.html"))) {
  console.error("dist/ is not built: run `npm run build` in ui/ first");
  process.exit(1);
}
let raw = 0;
let gz = 0;
for (const name of readdirSync(dist).sort()) {
  const data = readFileSync(join(dist, name));
  const z = gzipSync(data, { level: 9 }).length;
  raw += data.length;
  gz += z;
  console.log(`${name}\t${data.length} B\tgzip ${z} B`);
}
console.log(`total\t${raw} B\tgzip ${gz} B (${(gz / 1024).toFixed(1)} KiB)`);
