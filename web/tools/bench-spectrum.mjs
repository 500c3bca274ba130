// Measures the spectrum view's drawing time per frame at 869 and 1349 bands
// in headless Chromium and, with --webkit, in WebKitGTK (Debian's
// MiniBrowser under Xvfb).
//   node tools/bench-spectrum.mjs [--webkit]
// With --emit FILE it only writes the bench as one script, for the editor's
// measuring tool to run in the real editor; --root DIR takes the page's
// sources from another checkout's web folder (an older build's renderer).
import { spawn } from 'node:child_process'
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'

const option = (name) => {
  const at = process.argv.indexOf(name)
  return at > 0 ? process.argv[at + 1] : undefined
}
const webDir = resolve(option('--root') ?? resolve(dirname(fileURLToPath(import.meta.url)), '..'))
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser'

async function benchScript() {
  const { build } = await import('vite')
  const output = await build({
    root: webDir,
    configFile: false,
    logLevel: 'warn',
    build: {
      write: false,
      target: 'safari13',
      minify: true,
      lib: { entry: join(webDir, 'tools', 'bench', 'spectrum.js'), formats: ['iife'], name: 'SpectrumBench', fileName: 'bench' },
    },
  })
  return [output].flat()[0].output[0].code
}

async function benchPage() {
  const code = await benchScript()
  return `<!doctype html><html><head><meta charset="utf-8"><title>spectrum bench</title></head>`
    + `<body><script>${code.replace(/<\/script/gi, '<\\/script')}</script></body></html>`
}

async function inChromium(html) {
  const { chromium } = await import('playwright-core')
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  })
  try {
    const page = await browser.newPage()
    const line = new Promise((done) => page.on('console', (m) => m.text().startsWith('BENCH ') && done(m.text())))
    await page.setContent(html, { waitUntil: 'commit' })
    return JSON.parse((await line).slice(6))
  } finally {
    await browser.close()
  }
}

function inWebKit(html) {
  const dir = mkdtempSync(join(tmpdir(), 'brindlewick-bench-'))
  const file = join(dir, 'bench.html')
  writeFileSync(file, html)
  return new Promise((done, fail) => {
    const child = spawn('xvfb-run', ['-a', MINIBROWSER, '--enable-write-console-messages-to-stdout=true', `file://${file}`], {
      detached: true,
      // MiniBrowser writes the page's console to its standard error.
      stdio: ['ignore', 'ignore', 'pipe'],
      env: { ...process.env, NO_AT_BRIDGE: '1' },
    })
    let text = ''
    const timer = setTimeout(() => finish(new Error('no result from WebKitGTK within 10 minutes')), 600_000)
    function finish(error, result) {
      clearTimeout(timer)
      try {
        process.kill(-child.pid)
      } catch {
        // Already gone.
      }
      rmSync(dir, { recursive: true, force: true })
      if (error) fail(error)
      else done(result)
    }
    child.stderr.on('data', (chunk) => {
      text += chunk
      const match = /BENCH (\{.*\})/.exec(text)
      if (match) finish(null, JSON.parse(match[1]))
    })
    child.on('exit', (code) => finish(new Error(`MiniBrowser ended (${code}) without a result`)))
  })
}

function report(name, { userAgent, results }) {
  console.log(`\n${name}: ${userAgent}`)
  for (const { ratio, results: cases } of results) {
    const reference = cases['no frame']
    console.log(`  pixel ratio ${ratio} (${Math.round(979 * ratio)} x ${Math.round(165 * ratio)} pixels):`)
    for (const [label, ms] of Object.entries(cases)) {
      console.log(`    ${label.padEnd(24)} ${ms.toFixed(2).padStart(6)} ms  (${(ms / reference).toFixed(1)}x the view without a frame)`)
    }
  }
}

if (option('--emit')) {
  writeFileSync(option('--emit'), await benchScript())
  process.exit(0)
}
const html = await benchPage()
report('Chromium (headless, software)', await inChromium(html))
if (process.argv.includes('--webkit')) report('WebKitGTK (MiniBrowser, Xvfb)', await inWebKit(html))
