// Drives `corvena mcp` with the Model Context Protocol's own client (the npm registry's
// @modelcontextprotocol/sdk), as an AI assistant would: over standard input and output, against
// a model server of the test's own on 127.0.0.1 and folders of its own.
// usage: node mcp_client_test.mjs   (CORVENA_CLI names the corvena executable)
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { LATEST_PROTOCOL_VERSION } from '@modelcontextprotocol/sdk/types.js';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, statSync } from 'node:fs';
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
            // A brief that asks for it gets a model server failing as an overloaded one does.
            if (body.includes('cannot be planned')) {
                response.writeHead(500, { 'Content-Type': 'application/json' });
                response.end(JSON.stringify({ error: 'model is overloaded' }));
                return;
            }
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
// Whatever the client could not read (a line on standard output that is no protocol message,
// from the server or a tool it started) lands here rather than failing a call.
const clientErrors = [];
client.onerror = (error) => clientErrors.push(String(error));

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
    for (const name of ['list_voices', 'make_video', 'plan_video', 'video_status'])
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

// What ffprobe says of a video: its streams and length.
function probe(file) {
    const text = execFileSync('ffprobe', ['-v', 'error', '-show_entries',
        'stream=codec_type,codec_name,width,height:format=duration', '-of', 'json', file]);
    return JSON.parse(text);
}

function checkVideo(file, seconds) {
    assert.ok(existsSync(file), `${file} exists`);
    assert.ok(statSync(file).size > 10000, `${file} is a video, not an empty file`);
    const probed = probe(file);
    const video = probed.streams.find((stream) => stream.codec_type === 'video');
    const audio = probed.streams.find((stream) => stream.codec_type === 'audio');
    assert.equal(video.codec_name, 'h264');
    assert.equal(audio.codec_name, 'aac');
    assert.ok(seconds > 2 && Math.abs(Number(probed.format.duration) - seconds) < 0.3,
        `${file} lasts ${probed.format.duration} s, about ${seconds} s`);
    return video;
}

// The longest a render of the test's short plans may take on a busy machine.
const renderGuard = { timeout: 150000, resetTimeoutOnProgress: true, maxTotalTimeout: 300000 };

check('make_video makes a brief into a video end to end, telling its progress', async () => {
    const steps = [];
    const result = await client.callTool(
        { name: 'make_video', arguments: { brief: 'Why bees matter', captions: ['srt'] } },
        undefined, { ...renderGuard, onprogress: (step) => steps.push(step) });
    assert.equal(result.isError, false, result.content[0].text);
    const job = result.structuredContent;
    assert.equal(job.state, 'done', JSON.stringify(job));
    assert.match(job.id, /^vid_[0-9a-f]+$/);
    assert.equal(job.progress, 1);
    assert.equal(job.request.brief, 'Why bees matter');
    const video = checkVideo(job.result.file, job.result.length);
    assert.deepEqual([video.width, video.height], [1920, 1080]);
    assert.deepEqual(job.result.captions.map((file) => file.slice(-4)), ['.srt']);
    assert.ok(existsSync(job.result.captions[0]));
    // Progress: several steps, each higher than the one before, the first naming the job.
    assert.ok(steps.length >= 3, `${steps.length} progress notifications`);
    for (let i = 1; i < steps.length; ++i)
        assert.ok(steps[i].progress > steps[i - 1].progress, JSON.stringify(steps));
    assert.ok(steps.every((step) => step.total === 1 && step.progress <= 1));
    assert.match(steps[0].message, new RegExp(job.id));
    assert.ok(steps.some((step) => /scene|narrat|render|encod/i.test(step.message)),
        JSON.stringify(steps.map((step) => step.message)));
    // video_status tells the same job, with its file.
    const status = await client.callTool({ name: 'video_status', arguments: { id: job.id } });
    assert.equal(status.isError, false);
    assert.equal(status.structuredContent.state, 'done');
    assert.equal(status.structuredContent.result.file, job.result.file);
});

check('make_video of a plan answers at once without a progress token; video_status follows it', async () => {
    const planned = await client.callTool({ name: 'plan_video', arguments: { brief: 'Why bees matter' } });
    const plan = planned.structuredContent.plan;
    plan[1].headline = 'A third of our food';
    const result = await client.callTool({
        name: 'make_video',
        arguments: { plan, format: '9:16', burn_captions: true, captions: [], voice: 'English (America)' },
    });
    assert.equal(result.isError, false, result.content[0].text);
    const queued = result.structuredContent;
    assert.ok(['queued', 'planning', 'rendering'].includes(queued.state), queued.state);
    assert.equal(queued.result, null);
    assert.equal(queued.request.plan[1].headline, 'A third of our food');
    let job = queued;
    const deadline = Date.now() + renderGuard.timeout;
    while (!['done', 'failed', 'cancelled'].includes(job.state) && Date.now() < deadline) {
        await new Promise((resolve) => setTimeout(resolve, 250));
        job = (await client.callTool({ name: 'video_status', arguments: { id: queued.id } })).structuredContent;
        assert.ok(job.progress >= 0 && job.progress <= 1);
    }
    assert.equal(job.state, 'done', JSON.stringify(job));
    const video = checkVideo(job.result.file, job.result.length);
    assert.deepEqual([video.width, video.height], [1080, 1920]);
    assert.deepEqual(job.result.captions, []);
});

check('make_video makes the built-in sample video end to end', async () => {
    const result = await client.callTool(
        { name: 'make_video', arguments: { sample: true, wait: true } }, undefined, renderGuard);
    assert.equal(result.isError, false, result.content[0].text);
    const job = result.structuredContent;
    assert.equal(job.state, 'done', JSON.stringify(job));
    assert.ok(job.result.length > 15, `${job.result.length} s: the sample plan's five scenes`);
    const video = checkVideo(job.result.file, job.result.length);
    assert.deepEqual([video.width, video.height], [1920, 1080]);
    // Both caption files by default, as `corvena make` writes them.
    assert.deepEqual(job.result.captions.map((file) => file.slice(-4)), ['.srt', '.vtt']);
    assert.ok(job.result.captions.every((file) => existsSync(file)));
});

check('cancelling a make_video call cancels its job', async () => {
    const abort = new AbortController();
    let id;
    const call = client.callTool(
        { name: 'make_video', arguments: { sample: true } }, undefined,
        {
            ...renderGuard, signal: abort.signal,
            onprogress: (step) => {
                id ??= step.message.match(/vid_[0-9a-f]+/)?.[0];
                if (id && /scene|narrat|render|encod/i.test(step.message))
                    abort.abort('the user changed their mind');
            },
        });
    await assert.rejects(call);
    assert.ok(id, 'the progress named the job');
    let job;
    const deadline = Date.now() + 10000;
    do {
        await new Promise((resolve) => setTimeout(resolve, 100));
        job = (await client.callTool({ name: 'video_status', arguments: { id } })).structuredContent;
    } while (job.state !== 'cancelled' && Date.now() < deadline);
    assert.equal(job.state, 'cancelled', JSON.stringify(job));
    assert.equal(job.result, null);
});

check('a video that fails is a tool error that still carries its job', async () => {
    const result = await client.callTool(
        { name: 'make_video', arguments: { brief: 'A brief that cannot be planned', wait: true } },
        undefined, renderGuard);
    assert.equal(result.isError, true);
    const job = result.structuredContent;
    assert.equal(job.state, 'failed');
    assert.match(job.error, /no plan from the agent/);
    assert.match(result.content[0].text, new RegExp(`The video ${job.id} failed: no plan from the agent`));
});

check('make_video refuses what the job API refuses, as tool errors', async () => {
    const both = await client.callTool({
        name: 'make_video', arguments: { brief: 'Bees', plan: [{ title: 'One' }] },
    });
    assert.equal(both.isError, true);
    assert.match(both.content[0].text, /"brief" or a "plan", not both/);
    const format = await client.callTool({
        name: 'make_video', arguments: { brief: 'Bees', runtime: 'remotion', format: '1:1' },
    });
    assert.equal(format.isError, true);
    assert.match(format.content[0].text, /"format" needs the native or ffmpeg runtime/);
    const runtime = await client.callTool({ name: 'make_video', arguments: { brief: 'Bees', runtime: 'blender' } });
    assert.equal(runtime.isError, true);
    assert.match(runtime.content[0].text, /"runtime" must be one of: native, ffmpeg, remotion/);
    const unknown = await client.callTool({ name: 'video_status', arguments: { id: 'vid_00000000000000000000' } });
    assert.equal(unknown.isError, true);
    assert.match(unknown.content[0].text, /no video job vid_0+/);
});

check('ping is answered', async () => {
    assert.deepEqual(await client.ping(), {});
});

check('standard output carried nothing but protocol messages', async () => {
    // The client runs notification handlers a turn after responses, so a progress notification
    // read in one go with its call's answer, or crossing a cancellation, is reported for a token
    // it no longer knows; anything else here is a line that is no protocol message.
    const unreadable = clientErrors.filter((error) => !/progress notification for an unknown token/.test(error));
    assert.deepEqual(unreadable, []);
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
// The stdio transport's shutdown: the client closes the server's input and waits 2 s before it
// sends SIGTERM. The server ends by itself, with exit code 0 and no sanitizer's report.
const serverProcess = transport._process;
await client.close();
model.server.close();
try {
    assert.equal(serverProcess?.exitCode, 0, `corvena mcp ended with ${serverProcess?.exitCode} (${serverProcess?.signalCode})`);
    assert.doesNotMatch(serverLog, /Sanitizer|runtime error:/);
    console.log('PASS: corvena mcp ends by itself when its input closes');
} catch (error) {
    failed += 1;
    console.log(`FAIL: corvena mcp ends by itself when its input closes\n  ${error.message}`);
}
if (failed > 0)
    console.log(`corvena mcp said on its error stream:\n${serverLog}`);
rmSync(root, { recursive: true, force: true });
console.log(failed ? `${failed} of ${checks.length + 1} checks failed` : `all ${checks.length + 1} checks passed`);
process.exit(failed ? 1 : 0);
