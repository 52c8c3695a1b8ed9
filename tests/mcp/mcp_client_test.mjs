// Drives `corvena mcp` with the Model Context Protocol's own client (the npm registry's
// @modelcontextprotocol/sdk), as an AI assistant would: over standard input and output, against
// a model server of the test's own on 127.0.0.1 and folders of its own.
// usage: node mcp_client_test.mjs   (CORVENA_CLI names the corvena executable)
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { LATEST_PROTOCOL_VERSION } from '@modelcontextprotocol/sdk/types.js';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const corvena = process.env.CORVENA_CLI;
if (!corvena) {
    console.error('FAIL: CORVENA_CLI is not set');
    process.exit(1);
}

// The plan the test's model server gives: two short scenes, so the video renders in seconds.
const plannedScenes = [
    { title: 'Hook', type: 'hero_title', headline: 'Bees matter', subtitle: 'More than you think', seconds: 1.5 },
    { title: 'Pollination', type: 'stat_card', headline: 'One in three', subtitle: 'bites of food', seconds: 1.5 },
];

// A model server that answers /api/chat as Ollama does, and records what it was asked.
function startModelServer() {
    const requests = [];
    const server = http.createServer((request, response) => {
        let body = '';
        request.on('data', (chunk) => { body += chunk; });
        request.on('end', () => {
            requests.push({ path: request.url, body });
            if (request.url !== '/api/chat') {
                response.writeHead(404).end();
                return;
            }
            response.writeHead(200, { 'Content-Type': 'application/json' });
            response.end(JSON.stringify({
                model: 'qwen2.5:latest',
                created_at: '2025-10-03T23:34:03.409490317Z',
                message: { role: 'assistant', content: JSON.stringify(plannedScenes) },
                done: true,
                done_reason: 'stop',
            }));
        });
    });
    return new Promise((resolve) => {
        server.listen(0, '127.0.0.1', () => resolve({ server, requests, port: server.address().port }));
    });
}

const checks = [];
function check(name, run) {
    checks.push({ name, run });
}

const root = mkdtempSync(join(tmpdir(), 'corvena-mcp-'));
for (const folder of ['config', 'data', 'tmp'])
    mkdirSync(join(root, folder));
const model = await startModelServer();
const env = {
    PATH: process.env.PATH,
    HOME: root,
    XDG_CONFIG_HOME: join(root, 'config'),
    XDG_DATA_HOME: join(root, 'data'),
    TMPDIR: join(root, 'tmp'),
    OLLAMA_HOST: `http://127.0.0.1:${model.port}`,
    QT_QPA_PLATFORM: 'offscreen',
};
const transport = new StdioClientTransport({ command: corvena, args: ['mcp'], env, stderr: 'pipe' });
// The client tells a transport the revision initialize agreed on, when the transport asks.
let negotiated;
transport.setProtocolVersion = (version) => { negotiated = version; };
let serverLog = '';
transport.stderr.on('data', (chunk) => { serverLog += chunk; });
const client = new Client({ name: 'corvena-mcp-test', version: '1.0.0' });

check('initialize agrees on the newest revision and names the server', async () => {
    assert.equal(negotiated, LATEST_PROTOCOL_VERSION);
    const info = client.getServerVersion();
    assert.equal(info.name, 'corvena');
    assert.ok(info.version.length > 0);
    assert.ok(client.getServerCapabilities().tools, 'the server offers tools');
    assert.equal(client.getInstructions()?.includes('make_video'), true);
});

check('tools/list names every tool with a JSON Schema of its arguments', async () => {
    const { tools } = await client.listTools();
    const names = tools.map((tool) => tool.name).sort();
    for (const name of ['list_voices', 'plan_video'])
        assert.ok(names.includes(name), `${name} is listed (got ${names.join(', ')})`);
    for (const tool of tools) {
        assert.equal(tool.inputSchema.type, 'object', `${tool.name}'s arguments are an object`);
        assert.ok(tool.description.length > 20, `${tool.name} says what it does`);
    }
    const plan = tools.find((tool) => tool.name === 'plan_video');
    assert.deepEqual(plan.inputSchema.required, ['brief']);
});

check('plan_video plans with the model server and gives scene entries', async () => {
    const asked = model.requests.length;
    const result = await client.callTool({ name: 'plan_video', arguments: { brief: 'Why bees matter' } });
    assert.equal(result.isError, false, JSON.stringify(result.content));
    const { plan, sample } = result.structuredContent;
    assert.equal(sample, false);
    assert.deepEqual(plan.map((scene) => scene.headline), ['Bees matter', 'One in three']);
    assert.deepEqual(plan.map((scene) => scene.seconds), [1.5, 1.5]);
    assert.match(plan[0].accent, /^[0-9a-f]{6}$/);
    // The text content carries the same result for clients that read only text.
    assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent);
    const chat = model.requests.slice(asked).find((request) => request.path === '/api/chat');
    assert.ok(chat, 'the model server was asked');
    const messages = JSON.parse(chat.body).messages;
    assert.equal(messages[1].content, 'Brief: Why bees matter');
});

check('a tool call with arguments outside its schema is a tool error the model can read', async () => {
    const result = await client.callTool({ name: 'plan_video', arguments: { brief: 'Bees', colour: 'red' } });
    assert.equal(result.isError, true);
    assert.match(result.content[0].text, /"colour" is not an argument/);
    const missing = await client.callTool({ name: 'plan_video', arguments: {} });
    assert.equal(missing.isError, true);
    assert.match(missing.content[0].text, /"brief" is missing/);
});

check('an unknown tool is a protocol error', async () => {
    await assert.rejects(client.callTool({ name: 'paint_video', arguments: {} }),
        (error) => error.code === -32602 && /Unknown tool: paint_video/.test(error.message));
});

check('list_voices names the system voices with their languages', async () => {
    const result = await client.callTool({ name: 'list_voices', arguments: {} });
    assert.equal(result.isError, false, JSON.stringify(result.content));
    const { source, voices } = result.structuredContent;
    assert.equal(source, 'system');
    assert.ok(voices.length > 0);
    assert.ok(voices.some((voice) => voice.language && voice.language.startsWith('en')),
        'an English voice is listed');
});

check('ping is answered', async () => {
    assert.deepEqual(await client.ping(), {});
});

let failed = 0;
try {
    await client.connect(transport);
    console.log(`connected to corvena mcp, protocol ${negotiated}`);
    for (const { name, run } of checks) {
        try {
            await run();
            console.log(`PASS: ${name}`);
        } catch (error) {
            failed += 1;
            console.log(`FAIL: ${name}\n  ${error.stack ?? error}`);
        }
    }
} catch (error) {
    failed += 1;
    console.log(`FAIL: cannot start or connect to corvena mcp: ${error.stack ?? error}`);
}
await client.close();
model.server.close();
if (failed > 0)
    console.log(`corvena mcp said on its error stream:\n${serverLog}`);
rmSync(root, { recursive: true, force: true });
console.log(failed ? `${failed} of ${checks.length} checks failed` : `all ${checks.length} checks passed`);
process.exit(failed ? 1 : 0);
