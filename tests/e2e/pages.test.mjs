// Every page of this build on the example firm: no serious or critical accessibility finding of
// axe-core (WCAG 2.2 AA rules) and no sideways scrolling on a 390-pixel phone. Screenshots at phone,
// laptop and desktop sizes when HOURWICK_E2E_SHOTS names a folder.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { launchBrowser, removeTemps, screenshot, signIn, startServer, takeMessage } from './support.mjs';

const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const SIZES = [[390, 844], [1366, 768], [1920, 1080]];

// The clock page's menu items that open another page; those not built here answer with a message.
const PAGE_ITEMS = ['AddHours1', 'TimesheetEntry1', 'Reports1', 'DataManager1', 'Billing1', 'ManageClients1',
  'ManageItems1', 'ManageProjects1', 'ManageSecurity1', 'ManageTasks1', 'ManageUserClients1',
  'ManageUserProjects1', 'ManageUserTasks1', 'ManageWorkGroups1', 'Options1'];

let browser;
let server;

before(async () => {
  browser = await launchBrowser();
  server = await startServer({ args: ['--demo'], startMs: 90000 });
});
after(async () => {
  await browser?.close();
  await server?.stop();
  removeTemps();
});

async function seriousFindings(page) {
  if (!(await page.evaluate(() => typeof window.axe !== 'undefined'))) await page.evaluate(axeSource);
  const result = await page.evaluate(() => window.axe.run(document, {
    runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'] },
  }));
  return result.violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}

// Checks the page shown at every size; `name` names its screenshots.
async function checkEverySize(page, name) {
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await page.waitForTimeout(100);
    assert.deepEqual(await seriousFindings(page), [], `${name} at ${width}x${height}`);
    if (width < 700) {
      const wide = await page.evaluate(() => document.documentElement.scrollWidth);
      assert.ok(wide <= width, `${name} is ${wide} px wide on a ${width}-px screen`);
    }
    await screenshot(page, `${name}-${width}x${height}`);
  }
}

async function signedIn() {
  await browser.clearCookies();
  const page = await browser.newPage();
  await signIn(page, server.url, 'Administrator', 'plume');
  await page.locator('#bitbtnIn').waitFor();
  return page;
}

describe('every page of the example firm', () => {
  it('the login page', async () => {
    await browser.clearCookies();
    const page = await browser.newPage();
    await page.goto(`${server.url}/$/start`);
    await checkEverySize(page, 'login');
    await page.close();
  });

  it('the clock page, running, with its menus open', async () => {
    const page = await signedIn();
    await page.selectOption('#cboClient', { label: 'Harbor Lights Hotel' });
    await page.locator('#cboProject option', { hasText: 'Booking website' }).waitFor({ state: 'attached' });
    await page.selectOption('#cboProject', { label: 'Booking website' });
    await page.click('#bitbtnIn');
    await page.waitForFunction(() => document.querySelector('#edtIn').value !== '');
    await checkEverySize(page, 'clock');
    await page.setViewportSize({ width: 1366, height: 768 });
    await page.click('#mnuTools');
    assert.deepEqual(await seriousFindings(page), [], 'Tools menu open');
    await screenshot(page, 'clock-tools-menu');
    await page.keyboard.press('Escape');
    await page.click('#bitbtnOut');
    await page.close();
  });

  it('the end page', async () => {
    const page = await signedIn();
    await page.click('#imgExit');
    await page.locator('#hw-signin').waitFor();
    await checkEverySize(page, 'goodbye');
    await page.close();
  });

  it('each page the clock page opens', async (t) => {
    const opened = [];
    let page = await signedIn();
    for (const item of PAGE_ITEMS) {
      const before = await page.locator('#hw-page').getAttribute('data-hw-page');
      await page.evaluate((id) => window.HwRuntime.send(id, 'click'), item);
      await page.waitForFunction((old) => document.getElementById('hw-message')
        || document.querySelector('#hw-page')?.getAttribute('data-hw-page') !== old, before);
      const box = page.locator('#hw-message-text');
      if ((await box.count()) && await box.textContent() === 'This page is not available in this version.') {
        await takeMessage(page);
        continue;
      }
      opened.push(item);
      await checkEverySize(page, `page-${item}`);
      await page.close();
      page = await signedIn();
    }
    await page.close();
    t.diagnostic(`pages opened: ${opened.join(' ') || 'none besides the clock page'}`);
  });
});
