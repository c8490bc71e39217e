import { defineConfig } from "vite";

// The core compiles exactly three files from ../dist into the executable and serves
// them under a strict content security policy, so the build must produce fixed
// names, no hashed chunks, no extra assets and no inline script.
export default defineConfig({
  base: "./",
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    target: "es2020",
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        entryFileNames: "app.js",
        chunkFileNames: "app.js",
        assetFileNames: "app.css",
      },
    },
  },
});
