'use strict';
// Child processes of the browser tests: the real kestrin binary, the model
// server stand-in and the clip generator, each found through the setting
// that CTest passes in.
const { spawn } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const START_TIMEOUT_MS = 60_000;
const STOP_TIMEOUT_MS = 30_000;

function setting(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set; run the browser tests through CTest (make test).`);
  return value;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function temporaryFolder(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `${prefix}-`));
}

// A running program whose output the test can wait on.
class Program {
  constructor(command, args, env) {
    this.command = command;
    this.output = '';
    this.errors = '';
    this.child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    this.child.stdout.setEncoding('utf8');
    this.child.stderr.setEncoding('utf8');
    this.child.stdout.on('data', (text) => { this.output += text; this.emitOutput(); });
    this.child.stderr.on('data', (text) => { this.errors += text; });
    this.waiters = [];
    this.exited = new Promise((resolve) => {
      this.child.on('exit', (code, signal) => {
        this.exit = { code, signal };
        this.emitOutput();
        resolve(this.exit);
      });
      this.child.on('error', (error) => {
        this.exit = { code: null, signal: null, error };
        this.emitOutput();
        resolve(this.exit);
      });
    });
  }

  emitOutput() {
    for (const waiter of [...this.waiters]) waiter();
  }

  running() {
    return this.exit === undefined;
  }

  // Resolves with the first match of the pattern in standard output.
  waitForOutput(pattern, timeoutMs = START_TIMEOUT_MS) {
    return new Promise((resolve, reject) => {
      const check = () => {
        const match = this.output.match(pattern);
        if (match) return finish(() => resolve(match));
        if (!this.running()) {
          return finish(() => reject(new Error(`${path.basename(this.command)} ended (${JSON.stringify(this.exit)}) `
            + `before printing ${pattern}; its error output:\n${this.errors}`)));
        }
        return undefined;
      };
      const timer = setTimeout(() => finish(() => reject(new Error(
        `${path.basename(this.command)} did not print ${pattern} within ${timeoutMs} ms; its error output:\n${this.errors}`))),
      timeoutMs);
      const finish = (settle) => {
        clearTimeout(timer);
        this.waiters = this.waiters.filter((waiter) => waiter !== check);
        settle();
      };
      this.waiters.push(check);
      check();
    });
  }

  async waitForExit(timeoutMs = STOP_TIMEOUT_MS) {
    let timer;
    const deadline = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`${path.basename(this.command)} did not end within ${timeoutMs} ms`)), timeoutMs);
    });
    try {
      return await Promise.race([this.exited, deadline]);
    } finally {
      clearTimeout(timer);
    }
  }

  async kill() {
    if (!this.running()) return this.exit;
    this.child.kill('SIGTERM');
    try {
      return await this.waitForExit(10_000);
    } catch {
      this.child.kill('SIGKILL');
      return this.exited;
    }
  }
}

async function postJson(url, body, headers = {}) {
  const answer = await fetch(url, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...headers },
    body: JSON.stringify(body),
  });
  const text = await answer.text();
  return { status: answer.status, body: text ? JSON.parse(text) : null };
}

// The model server stand-in on a free port of its own.
async function startModelStandIn({ models, args = [] } = {}) {
  const list = models === undefined ? [] : ['--models', models.join(',')];
  const program = new Program(setting('KESTRIN_MODEL_STAND_IN'), ['--port', '0', ...list, ...args], process.env);
  const [, port] = await program.waitForOutput(/listening on (\d+)/);
  return {
    port: Number(port),
    program,
    control: (body) => postJson(`http://127.0.0.1:${port}/control`, body),
    stop: () => program.kill(),
  };
}

// The real kestrin binary in development mode, with a temporary workspace
// and a free port. Without a model port nothing answers as local AI.
async function startKestrin({ modelPort, env = {}, workspace } = {}) {
  const port = await freePort();
  const folder = workspace || temporaryFolder('kestrin-browser');
  // Without a desktop session the folder picker, reveal and open give their
  // own fixed answers, wherever the tests run.
  const inherited = { ...process.env };
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS', 'XDG_RUNTIME_DIR']) delete inherited[name];
  const program = new Program(setting('KESTRIN_BINARY'), ['--no-window'], {
    ...inherited,
    KESTRIN_PORT: String(port),
    KESTRIN_WORKSPACE: folder,
    KESTRIN_MODEL_PORT: String(modelPort || await freePort()),
    ...env,
  });
  await program.waitForOutput(new RegExp(`Kestrin: http://127\\.0\\.0\\.1:${port}`));
  const url = `http://127.0.0.1:${port}`;
  const state = async () => (await fetch(`${url}/api/state`)).json();
  const instance = {
    port,
    url,
    workspace: folder,
    program,
    state,
    async post(route, body = {}) {
      const { token } = await state();
      return postJson(`${url}${route}`, body, { 'X-Kestrin-Token': token });
    },
    // Quits kestrin (or kills it when it does not answer) and returns how
    // it ended.
    async stop() {
      if (program.running()) {
        try {
          await instance.post('/api/quit');
          await program.waitForExit();
        } catch {
          await program.kill();
        }
      }
      if (!workspace) fs.rmSync(folder, { recursive: true, force: true });
      return program.exit;
    },
    // Quits kestrin and fails unless it ended cleanly: status 0, and no
    // report of the sanitizers of the test build in its error output.
    async stopCleanly() {
      const exit = await instance.stop();
      const report = /ERROR: (Address|Leak|Undefined)Sanitizer|runtime error:/.exec(program.errors);
      if (exit?.code !== 0 || report) {
        throw new Error(`kestrin ended ${JSON.stringify(exit)}; its error output:\n${program.errors.slice(-4000)}`);
      }
    },
  };
  return instance;
}

// Real clips made with FFmpeg's test sources by the clip generator; the
// pattern is one of its sources (testsrc2, mandelbrot, gradients, life,
// cellauto, smptehdbars). A `version` of a shot instead: `shot` is
// { source, pan: 'DX:DY', duration } and the version's own options are
// size, codec, quality, mirrored, trimStart, trimEnd and container.
function versionArguments({ shot, codec, quality, mirrored, trimStart, trimEnd, container }) {
  const args = ['--source', shot.source];
  if (shot.pan) args.push('--pan', shot.pan);
  if (codec) args.push('--codec', codec);
  if (quality) args.push('--quality', String(quality));
  if (mirrored) args.push('--mirrored');
  if (trimStart) args.push('--trim-start', String(trimStart));
  if (trimEnd) args.push('--trim-end', String(trimEnd));
  if (container) args.push('--container', container);
  return args;
}

async function generateClip(output, options = {}) {
  const { kind = 'video', size = '320x240', rate = '25', audio = false, pattern } = options;
  const duration = options.shot?.duration ?? options.duration ?? 2;
  fs.mkdirSync(path.dirname(output), { recursive: true });
  const args = [kind, output, '--duration', String(duration), '--size', size, '--rate', String(rate)];
  if (audio) args.push('--audio');
  if (pattern) args.push('--pattern', pattern);
  if (kind === 'version') args.push(...versionArguments(options));
  const cache = process.env.KESTRIN_CLIP_CACHE;
  if (!cache) return runClipGenerator(output, args);
  const made = await cachedClip(cache, output, args);
  fs.copyFileSync(made, output);
  return output;
}

async function runClipGenerator(output, args) {
  const program = new Program(setting('KESTRIN_CLIP_GENERATOR'), [args[0], output, ...args.slice(2)], process.env);
  const exit = await program.waitForExit(120_000);
  if (exit.code !== 0) throw new Error(`clip_generator failed for ${output}: ${program.errors}`);
  return output;
}

// The generator makes the same file for the same request, so the test files
// share one copy of each clip: in the cache folder under the hash of the
// request, of the generator and of the FFmpeg it runs, so a rebuilt
// generator or another FFmpeg makes the clip again. Written under a name of
// its own and renamed, so test files running side by side never read a
// half-written clip.
const clipsMade = new Map(); // cache file → its generation in this process

function cachedClip(cache, output, args) {
  const identity = [setting('KESTRIN_CLIP_GENERATOR'), ...(process.env.PATH || '').split(path.delimiter)
    .map((folder) => path.join(folder, 'ffmpeg')).filter((candidate) => fs.existsSync(candidate)).slice(0, 1)]
    .map((file) => { const facts = fs.statSync(file); return [file, facts.size, facts.mtimeMs]; });
  const extension = path.extname(output);
  const key = crypto.createHash('sha256')
    .update(JSON.stringify({ identity, args: [args[0], extension, ...args.slice(2)] })).digest('hex').slice(0, 32);
  const file = path.join(cache, `${key}${extension}`);
  if (!clipsMade.has(file)) {
    clipsMade.set(file, (async () => {
      if (fs.existsSync(file)) return file;
      fs.mkdirSync(cache, { recursive: true });
      const partial = path.join(cache, `${key}.partial-${process.pid}${extension}`);
      try {
        await runClipGenerator(partial, args);
        fs.renameSync(partial, file);
      } finally {
        fs.rmSync(partial, { force: true });
      }
      return file;
    })());
    clipsMade.get(file).catch(() => clipsMade.delete(file));
  }
  return clipsMade.get(file);
}

// A footage tree under a new folder: { 'Coast/harbour.mp4': { duration: 3 },
// 'Coast/again.mp4': { copyOf: 'Coast/harbour.mp4' }, ... }. A copy is
// another file with the same content, made without running FFmpeg again.
async function footageTree(layout) {
  const root = temporaryFolder('kestrin-footage');
  const entries = Object.entries(layout);
  await Promise.all(entries.filter(([, options]) => !options.copyOf)
    .map(([relative, options]) => generateClip(path.join(root, relative), options)));
  for (const [relative, { copyOf }] of entries.filter(([, options]) => options.copyOf)) {
    fs.mkdirSync(path.dirname(path.join(root, relative)), { recursive: true });
    fs.copyFileSync(path.join(root, copyOf), path.join(root, relative));
  }
  return root;
}

// Links the system's ffmpeg and ffprobe into the workspace, where Kestrin
// looks for its tools.
function linkFfmpegTools(workspace) {
  const bin = path.join(workspace, 'runtime', 'ffmpeg', 'bin');
  fs.mkdirSync(bin, { recursive: true });
  for (const name of ['ffmpeg', 'ffprobe']) {
    const found = (process.env.PATH || '').split(path.delimiter).map((folder) => path.join(folder, name))
      .find((candidate) => fs.existsSync(candidate));
    if (!found) throw new Error(`${name} was not found on PATH; scripts/install-deps.sh installs it.`);
    // Start-up may have linked them already, as it does on a first run.
    const link = path.join(bin, name);
    fs.rmSync(link, { force: true });
    fs.symlinkSync(found, link);
  }
}

module.exports = { linkFfmpegTools, setting, freePort, temporaryFolder, Program, startKestrin, startModelStandIn, generateClip, footageTree };
