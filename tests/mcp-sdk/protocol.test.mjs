// The official MCP client against `zelvane mcp`: the handshake, the catalogue, prompts,
// resources and the skills extension.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { after, before, describe, test } from 'node:test';

import Ajv from 'ajv';
import {
  LATEST_PROTOCOL_VERSION,
  McpError,
  ResultSchema,
  SUPPORTED_PROTOCOL_VERSIONS,
} from '@modelcontextprotocol/sdk/types.js';

import { connect, rawSession } from './helpers.mjs';

let client;
before(async () => {
  client = await connect();
});
after(async () => {
  await client.close();
});

describe('initialize', () => {
  test('the client connects and reads who the server is', () => {
    assert.deepEqual(client.getServerVersion(), { name: 'zelvane', version: '5.1.1' });
    const capabilities = client.getServerCapabilities();
    for (const key of ['tools', 'prompts', 'resources']) assert.ok(capabilities[key], key);
    assert.deepEqual(capabilities.extensions, { 'io.modelcontextprotocol/skills': {} });
    assert.match(client.getInstructions(), /Never mark a port done before gate passes/);
  });

  test('a version the server does not speak is answered with one the client supports', async () => {
    const session = rawSession();
    try {
      const cases = [
        [LATEST_PROTOCOL_VERSION, '2025-06-18'],
        ['2024-11-05', '2024-11-05'],
        ['2025-03-26', '2025-03-26'],
        ['1999-01-01', '2025-06-18'],
        [20250618, '2025-06-18'],
      ];
      let id = 0;
      for (const [asked, answered] of cases) {
        const answer = await session.request(++id, 'initialize', {
          protocolVersion: asked,
          capabilities: {},
          clientInfo: { name: 'raw', version: '1' },
        });
        assert.equal(answer.result.protocolVersion, answered, `asked ${asked}`);
        assert.ok(SUPPORTED_PROTOCOL_VERSIONS.includes(answered));
      }
      const noParams = await session.request('x', 'initialize');
      assert.equal(noParams.result.protocolVersion, '2025-06-18');
      assert.deepEqual(await session.request({ nested: [1] }, 'ping'), {
        jsonrpc: '2.0',
        id: { nested: [1] },
        result: {},
      });
      const unknown = await session.request(7, 'Tools/list');
      assert.deepEqual(unknown.error, { code: -32601, message: 'unknown method `Tools/list`' });
    } finally {
      await session.close();
    }
  });

  test('ping answers through the client', async () => {
    assert.deepEqual(await client.ping(), {});
  });
});

describe('tools/list', () => {
  test('lists all 31 tools with titles and hints, and every schema compiles', async () => {
    const { tools, nextCursor } = await client.listTools();
    assert.equal(nextCursor, undefined);
    assert.equal(tools.length, 31);
    assert.equal(new Set(tools.map((t) => t.name)).size, 31);
    assert.equal(tools[0].name, 'analyze');
    assert.equal(tools[30].name, 'spec_check');
    // Strict mode refuses any keyword it does not know, so a typo in a schema fails here.
    const ajv = new Ajv({ strict: true, allErrors: true });
    for (const tool of tools) {
      assert.ok(tool.description.length > 0, tool.name);
      assert.equal(tool.annotations.title, tool.title, tool.name);
      for (const hint of ['readOnlyHint', 'destructiveHint', 'idempotentHint', 'openWorldHint']) {
        assert.equal(typeof tool.annotations[hint], 'boolean', `${tool.name} ${hint}`);
      }
      const validate = ajv.compile(tool.inputSchema);
      const required = tool.inputSchema.required ?? [];
      assert.equal(validate({}), required.length === 0, `${tool.name} with no arguments`);
    }
  });

  test('the schemas accept what the tools take and refuse the rest', async () => {
    const { tools } = await client.listTools();
    const ajv = new Ajv({ strict: true });
    const schema = (name) => ajv.compile(tools.find((t) => t.name === name).inputSchema);
    const cases = [
      ['analyze', { root: '.', lang: 'python', whole_app: true }, true],
      ['analyze', { root: '.', lang: 'rust' }, false],
      ['analyze', { root: 1 }, false],
      ['build', { crate: 'c', abi: ['x86_64', 'arm64-v8a'] }, true],
      ['build', { crate: 'c', abi: ['mips'] }, false],
      ['gate', { crate: 'c', held_out_cases: 0 }, true],
      ['gate', { crate: 'c', held_out_cases: -1 }, false],
      ['gate', { crate: 'c', held_out_seed: 1.5 }, false],
      ['obligations_fallbacks', { repo: '.', journals: ['j.jsonl'] }, true],
      ['obligations_fallbacks', { repo: '.', journals: [] }, false],
      ['app_wire', { repo: '.' }, false],
      ['record', { crate: 'c', float_tolerance: 1e-9, node_args: ['--import=tsx'] }, true],
      ['selftest', { lang: ['ts'], strict: true }, true],
      ['rules', { root: '.', add: [] }, true],
    ];
    for (const [tool, args, valid] of cases) {
      assert.equal(schema(tool)(args), valid, `${tool} ${JSON.stringify(args)}`);
    }
  });
});

describe('prompts', () => {
  test('lists the two prompts and fills one with a language guide', async () => {
    const { prompts } = await client.listPrompts();
    assert.deepEqual(
      prompts.map((p) => p.name),
      ['port_unit', 'port_whole_app'],
    );
    assert.equal(prompts[0].arguments[0].name, 'path');
    assert.equal(prompts[0].arguments[0].required, true);
    const prompt = await client.getPrompt({
      name: 'port_unit',
      arguments: { path: '/repo', language: 'go' },
    });
    assert.equal(prompt.messages.length, 1);
    assert.equal(prompt.messages[0].role, 'user');
    const text = prompt.messages[0].content.text;
    assert.match(text, /# Migration to Rust with zelvane/);
    assert.match(text, /# Go ports/);
    assert.doesNotMatch(text, /^---/);
  });

  test('a refused argument is a JSON-RPC error the client raises', async () => {
    await assert.rejects(
      client.getPrompt({ name: 'port_unit', arguments: { path: '/repo', language: 'ts' } }),
      (error) => error instanceof McpError && error.code === -32602,
    );
    await assert.rejects(
      client.getPrompt({ name: 'port_everything', arguments: {} }),
      (error) => error instanceof McpError && error.code === -32602,
    );
  });
});

describe('resources', () => {
  test('lists the fourteen documents and reads each one', async () => {
    const { resources } = await client.listResources();
    assert.equal(resources.length, 14);
    assert.deepEqual(resources[0], {
      uri: 'skill://zelvane/SKILL.md',
      name: 'zelvane/SKILL.md',
      mimeType: 'text/markdown',
    });
    assert.equal(resources[13].uri, 'skill://zelvane/languages/swift.md');
    for (const resource of resources) {
      const { contents } = await client.readResource({ uri: resource.uri });
      assert.equal(contents.length, 1);
      assert.equal(contents[0].uri, resource.uri);
      assert.equal(contents[0].mimeType, 'text/markdown');
      assert.ok(contents[0].text.endsWith('\n'), resource.uri);
    }
  });

  test('a path that names no document is not found', async () => {
    for (const uri of [
      'skill://zelvane/languages/ts.md',
      'skill://zelvane/skill.md',
      'skill://zelvane//SKILL.md',
      'skill://zelvane/',
    ]) {
      await assert.rejects(
        client.readResource({ uri }),
        (error) =>
          error instanceof McpError &&
          error.code === -32002 &&
          error.message.includes(`resource not found: \`${uri}\``),
        uri,
      );
    }
  });
});

describe('skills extension', () => {
  test('skills/list and skills/get give one skill whose digests match the documents', async () => {
    const listed = await client.request({ method: 'skills/list' }, ResultSchema);
    const got = await client.request(
      { method: 'skills/get', params: { uri: 'skill://zelvane/SKILL.md' } },
      ResultSchema,
    );
    assert.equal(listed.skills.length, 1);
    assert.deepEqual(listed.skills[0], got.skill);
    const skill = got.skill;
    assert.deepEqual(Object.keys(skill.frontmatter), ['name', 'description']);
    assert.equal(skill.frontmatter.name, 'zelvane');
    assert.equal(skill.resources.length, 14);
    for (const entry of skill.resources) {
      const { contents } = await client.readResource({ uri: entry.uri });
      const bytes = Buffer.from(contents[0].text, 'utf8');
      assert.equal(entry.size, bytes.length, entry.uri);
      assert.equal(
        entry.digest,
        'sha256:' + createHash('sha256').update(bytes).digest('hex'),
        entry.uri,
      );
    }
    for (const result of [listed, got]) {
      assert.deepEqual(Object.keys(result).slice(-3), ['resultType', 'ttlMs', 'cacheScope']);
      assert.equal(result.ttlMs, 300000);
    }
  });

  test('skills/get of any other document is refused', async () => {
    await assert.rejects(
      client.request(
        { method: 'skills/get', params: { uri: 'skill://zelvane/whole-app.md' } },
        ResultSchema,
      ),
      (error) =>
        error instanceof McpError &&
        error.code === -32602 &&
        error.message.includes('no skill at `skill://zelvane/whole-app.md`'),
    );
  });
});
