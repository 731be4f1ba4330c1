// The app's test runner settings: its tsconfig maps `~/x` to `src/x`, so the tests resolve that
// alias the same way. Run from the app's folder with `--root .`.
import { resolve } from 'node:path'

export default {
  resolve: { alias: [{ find: /^~\//, replacement: resolve(process.cwd(), 'src') + '/' }] },
  // No results cache: it would land in the shared node_modules. The app has one test file: one
  // worker process runs it, instead of a pool sized to the machine's cores.
  test: { watch: false, cache: false, pool: 'forks', poolOptions: { forks: { singleFork: true } } },
}
