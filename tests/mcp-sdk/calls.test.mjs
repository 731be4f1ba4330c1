// Tool calls through the official MCP client: results, tool errors, progress and cancellation
// by the client's abort signal.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { connect, withScratch } from './helpers.mjs';

let client;
before(async () => {
  client = await connect();
});
after(async () => {
  await client.close();
});

async function waitFor(predicate, what, seconds = 30) {
  const deadline = Date.now() + seconds * 1000;
  while (!predicate()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// A Python repository with one function that writes its process id to `pid.txt` and then sleeps
// as long as it is told.
function napRepo(dir) {
  const repo = join(dir, 'repo');
  mkdirSync(repo);
  writeFileSync(
    join(repo, 'nap.py'),
    [
      'import os',
      'import time',
      '',
      "PID = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'pid.txt')",
      '',
      '',
      'def nap(seconds: int) -> int:',
      "    with open(PID, 'w') as out:",
      '        out.write(str(os.getpid()))',
      '    time.sleep(seconds)',
      '    return seconds',
      '',
    ].join('\n'),
  );
  return repo;
}

async function bridgeNap(repo) {
  const bridged = await client.callTool({ name: 'bridge', arguments: { root: repo, unit: 'nap.py' } });
  assert.notEqual(bridged.isError, true, JSON.stringify(bridged));
}

describe('tools/call', () => {
  test('a call returns the command report as text and as structured content', async () => {
    await withScratch(async (dir) => {
      const repo = napRepo(dir);
      const result = await client.callTool({
        name: 'analyze',
        arguments: { root: repo, lang: 'python' },
      });
      assert.notEqual(result.isError, true, JSON.stringify(result));
      assert.equal(result.structuredContent.schema, 'zelvane/analyze@1');
      assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent);
    });
  });

  // The client drops a progress notification that reaches it after the answer, so the call
  // runs long enough for the first one to arrive while it is pending.
  test('a call with a progress token reports progress while it runs', async () => {
    await withScratch(async (dir) => {
      const repo = napRepo(dir);
      await bridgeNap(repo);
      const inputs = join(dir, 'inputs.jsonl');
      writeFileSync(inputs, '{"fn": "nap", "args": [1]}\n');
      const progress = [];
      const result = await client.callTool(
        { name: 'record', arguments: { crate: join(repo, 'rust/nap-rs'), count: 0, inputs } },
        undefined,
        { onprogress: (p) => progress.push(p) },
      );
      assert.notEqual(result.isError, true, JSON.stringify(result));
      assert.ok(progress.length >= 1, 'no progress notification');
      assert.equal(progress[0].progress, 0);
      assert.match(progress[0].message, /record/);
    });
  });

  test('a failed call is a tool result with an error code, not a JSON-RPC error', async () => {
    const cases = [
      [{ name: 'bridge', arguments: { root: '/nonexistent' } }, 'missing `unit`'],
      [{ name: 'analyze', arguments: { root: 5 } }, '`root` must be a string'],
      [{ name: 'no_such_tool', arguments: {} }, 'no_such_tool'],
    ];
    for (const [call, words] of cases) {
      const result = await client.callTool(call);
      assert.equal(result.isError, true, call.name);
      assert.ok(result.content[0].text.includes(words), result.content[0].text);
      assert.equal(typeof result.structuredContent.code, 'string');
      assert.equal(typeof result.structuredContent.retryable, 'boolean');
    }
  });

  test("aborting a call kills the original's process and the server goes on", async () => {
    await withScratch(async (dir) => {
      const repo = napRepo(dir);
      await bridgeNap(repo);
      const inputs = join(dir, 'inputs.jsonl');
      writeFileSync(inputs, '{"fn": "nap", "args": [600]}\n');
      const pidFile = join(repo, 'pid.txt');

      const abort = new AbortController();
      const call = client.callTool(
        { name: 'record', arguments: { crate: join(repo, 'rust/nap-rs'), count: 0, inputs } },
        undefined,
        { signal: abort.signal, timeout: 120000 },
      );
      const settled = call.then(
        () => 'answered',
        (error) => error,
      );
      await waitFor(() => existsSync(pidFile) && readFileSync(pidFile, 'utf8') !== '', 'the nap');
      const pid = Number(readFileSync(pidFile, 'utf8'));
      assert.ok(alive(pid));
      abort.abort('the test is done with it');
      const outcome = await settled;
      assert.notEqual(outcome, 'answered');
      await waitFor(() => !alive(pid), `process ${pid} to end`, 10);
      assert.deepEqual(await client.ping(), {});
    });
  });
});
