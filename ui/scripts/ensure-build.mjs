// Rebuilds ../dist when it is missing or older than any page source, so the browser
// tests always run against the page the current sources produce.
import { execSync } from "node:child_process";
import { existsSync, readdirSync, statSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const ui = join(dirname(fileURLToPath(import.meta.url)), "..");
const dist = join(ui, "..", "dist");
const outputs = ["index.html", "app.js", "app.css"].map((f) => join(dist, f));

function newest(path) {
  const st = statSync(path);
  if (!st.isDirectory()) return st.mtimeMs;
  return Math.max(0, ...readdirSync(path).map((e) => newest(join(path, e))));
}

const inputs = ["index.html", "src", "vite.config.ts", "package.json", "tsconfig.json"].map((p) => join(ui, p));
const built = outputs.every((f) => existsSync(f)) ? Math.min(...outputs.map((f) => statSync(f).mtimeMs)) : -1;
const source = Math.max(...inputs.filter((p) => existsSync(p)).map(newest));

if (built < source) {
  execSync("npm run build", { cwd: ui, stdio: "inherit" });
}
