// Drives Debian's Chromium for the Python browser tests: one JSON command a line on standard
// input, one JSON answer a line on standard output. Everything the page does that a test may
// forbid (console errors, uncaught exceptions, requests, dialogs) is recorded.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');
const { chromium } = require('playwright-core');

const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

let context = null;
let page = null;
let profile = null;
let log = null;

// Two frames: the page's drawing, queued with requestAnimationFrame, has happened.
async function settle() {
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
}

const commands = {
  // One browser serves every page a test process opens; each page gets a tab of its own.
  async open({ url, width = 1200, height = 800 }) {
    if (!context) {
      profile = fs.mkdtempSync(path.join(os.tmpdir(), 'volumar-chromium-'));
      context = await chromium.launchPersistentContext(profile, {
        executablePath: process.env.VOLUMAR_CHROMIUM || '/usr/bin/chromium',
        args: CHROMIUM_ARGS,
        headless: true,
      });
      context.on('request', (r) => log && log.requests.push(r.url()));
    }
    if (page) await page.close();
    page = await context.newPage();
    await page.setViewportSize({ width, height });
    log = { console: [], errors: [], requests: [], dialogs: [] };
    page.on('console', (m) => log.console.push({ type: m.type(), text: m.text() }));
    page.on('pageerror', (e) => log.errors.push(String(e)));
    page.on('dialog', (d) => { log.dialogs.push(d.message()); d.dismiss().catch(() => {}); });
    // A page whose script fails never becomes ready: its error ends the wait at once.
    const failed = new Promise((_, reject) => page.once('pageerror', (e) => reject(new Error('page error: ' + e))));
    failed.catch(() => {});
    const started = Date.now();
    await page.goto(url, { waitUntil: 'load', timeout: 120000 });
    await Promise.race([
      failed,
      page.waitForFunction(() => document.documentElement.dataset.ready === '1', null, { timeout: 120000 }),
    ]);
    await settle();
    return { ms: Date.now() - started };
  },
  async eval({ expr }) {
    return page.evaluate(expr);
  },
  async click({ selector, x, y }) {
    if (selector) await page.click(selector);
    else await page.mouse.click(x, y);
    await settle();
  },
  async move({ x, y }) {
    await page.mouse.move(x, y);
    await settle();
  },
  async press({ key, selector }) {
    if (selector) await page.focus(selector);
    await page.keyboard.press(key);
    await settle();
  },
  // The text and its Enter arrive in one task, as from a quick typist: on a loaded machine the
  // page's pause before it searches by itself could otherwise pass between them, and Enter
  // would then step to the second match.
  async type({ selector, text }) {
    await page.focus(selector);
    await page.evaluate(([sel, value]) => {
      const box = document.querySelector(sel);
      box.value = value;
      box.dispatchEvent(new Event('input', { bubbles: true }));
      box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    }, [selector, text]);
    await settle();
  },
  async box({ selector }) {
    return page.locator(selector).boundingBox();
  },
  async screenshot({ file }) {
    await page.screenshot({ path: file });
  },
  async log() {
    return log;
  },
  async close() {
    if (context) await context.close();
    if (profile) fs.rmSync(profile, { recursive: true, force: true });
    context = page = profile = null;
  },
};

async function main() {
  const lines = readline.createInterface({ input: process.stdin });
  for await (const line of lines) {
    if (!line.trim()) continue;
    const command = JSON.parse(line);
    let answer;
    try {
      const result = await commands[command.op](command);
      answer = { ok: true, result: result === undefined ? null : result };
    } catch (e) {
      answer = { ok: false, error: String(e && e.stack || e) };
    }
    process.stdout.write(JSON.stringify(answer) + '\n');
  }
  await commands.close();
}

main().catch((e) => {
  process.stderr.write(String(e && e.stack || e) + '\n');
  process.exit(1);
});
