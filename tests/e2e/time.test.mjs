// Hours added after the fact and the weekly timesheet in a real browser: what is typed lands in
// TimeHist as one charge per row and day from midnight, loads back the same, and refusals leave
// the stored week as it was. Dates are typed in the server's default form (month/day/year).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, removeTemps, screenshot, signIn, sql, startServer, takeMessage } from './support.mjs';

let browser;
let server;

function query(statement, folder = server.folder) {
  return execFileSync('sqlite3', [path.join(folder.app, 'Data', 'HW.hwdb'), statement]).toString().trim();
}

// The administrator's charges starting in [from, to) as "client|project|task|start|end|comments" lines.
function charges(from, to) {
  return query('SELECT ClientID,ProjectID,TaskID,StartTime,EndTime,Comments FROM TimeHist '
      + `WHERE LoginID='Administrator' AND StartTime >= '${from}' AND StartTime < '${to}' `
      + 'ORDER BY StartTime, EndTime, ClientID');
}

// Picks an entry of a list and waits for the server's answer to the change.
async function pick(page, selector, label) {
  await page.selectOption(selector, { label });
  await page.waitForFunction(() => !document.body.classList.contains('hw-busy'));
}

async function idle(page) {
  await page.waitForFunction(() => !document.body.classList.contains('hw-busy'));
}

before(async () => {
  browser = await launchBrowser();
  server = await startServer();
  sql(server.folder, "INSERT INTO Clients (ClientID,Name,Active) VALUES('C1','Acme Builders',1)");
  sql(server.folder, "INSERT INTO Clients (ClientID,Name,Active) VALUES('C2','Bolt Logistics',1)");
  sql(server.folder, "INSERT INTO Projects (ProjectID,Description,ClientID,Active) VALUES('P1','Harbour office','C1',1)");
  sql(server.folder, "INSERT INTO Projects (ProjectID,Description,ClientID,Active) VALUES('P2','Depot audit','C2',1)");
  sql(server.folder, "INSERT INTO Tasks (TaskID,Description,ProjectID,Active) VALUES('T1','Site survey','P1',1)");
  sql(server.folder, "INSERT INTO Tasks (TaskID,Description,ProjectID,Active) VALUES('T2','Stock count','P2',1)");
});
after(async () => {
  await browser?.close();
  await server?.stop();
  removeTemps();
});

describe('adding hours', () => {
  it('records 24 hours as one day from midnight, refuses 24.01 and reads 7:30 as 7.50', async () => {
    const page = await browser.newPage();
    await page.setViewportSize({ width: 1366, height: 768 });
    await signIn(page, server.url, 'Administrator', 'plume');
    await page.locator('#bitbtnIn').waitFor();
    await page.click('#mnuClock');
    await page.click('#AddHours1');
    await page.locator('#edtHours').waitFor();
    assert.equal(await page.title(), 'Add Hours');

    await pick(page, '#cboClient', 'Acme Builders');
    await pick(page, '#cboProject', 'Harbour office');
    await pick(page, '#cboTask', 'Site survey');
    await page.fill('#DateEdit1', '3/2/2026');
    await page.fill('#edtHours', '24');
    await page.fill('#cboComments', 'Night shift on site');
    await page.click('#btnSave');
    await page.waitForFunction(() => document.querySelector('#edtHours').value === '');
    assert.equal(charges('2026-03-02', '2026-03-04'),
        'C1|P1|T1|2026-03-02 00:00:00.000|2026-03-03 00:00:00.000|Night shift on site');

    await page.fill('#edtHours', '24.01');
    await page.click('#btnSave');
    assert.equal(await takeMessage(page), 'You cannot enter more than 24 hours.');
    assert.equal(query("SELECT count(*) FROM TimeHist WHERE LoginID='Administrator'"), '1');

    await page.fill('#edtHours', '7:30');
    await page.press('#edtHours', 'Tab');
    await page.waitForFunction(() => document.querySelector('#edtHours').value === '7.50');
    await screenshot(page, 'add-hours-desktop');
    // Enter in a box saves.
    await page.press('#cboComments', 'Enter');
    await page.waitForFunction(() => document.querySelector('#edtHours').value === '');
    assert.equal(charges('2026-03-02', '2026-03-04'),
        'C1|P1|T1|2026-03-02 00:00:00.000|2026-03-02 07:30:00.000|Night shift on site\n'
        + 'C1|P1|T1|2026-03-02 00:00:00.000|2026-03-03 00:00:00.000|Night shift on site');

    await page.setViewportSize({ width: 390, height: 844 });
    await screenshot(page, 'add-hours-phone');
    await page.close();
  });
});

describe('the weekly timesheet', () => {
  it('saves a typed week as one charge per row and day, loads it back, and refuses a negative day', async () => {
    const page = await browser.newPage();
    await page.setViewportSize({ width: 1366, height: 768 });
    await signIn(page, server.url, 'Administrator', 'plume');
    await page.locator('#bitbtnIn').waitFor();
    await page.click('#imgTimesheets');
    await page.locator('#sgTimesheet').waitFor();
    assert.equal(await page.title(), 'Timesheet');

    // The week of Monday 9 March 2026, typed and left.
    await page.fill('#DateEdit1', '3/11/2026');
    await page.press('#DateEdit1', 'Tab');
    await page.waitForFunction(() => document.querySelector('#lblWeekRange').textContent.startsWith('3/9/2026'));

    await pick(page, '#sgTimesheet_1_0', 'Acme Builders');
    await pick(page, '#sgTimesheet_1_1', 'Harbour office');
    await pick(page, '#sgTimesheet_1_2', 'Site survey');
    await page.fill('#sgTimesheet_1_3', '8');
    await page.fill('#sgTimesheet_1_4', '7.5');
    await page.fill('#sgTimesheet_1_10', 'Survey, east wing');
    await pick(page, '#sgTimesheet_2_0', 'Bolt Logistics');
    await pick(page, '#sgTimesheet_2_1', 'Depot audit');
    await pick(page, '#sgTimesheet_2_2', 'Stock count');
    await page.fill('#sgTimesheet_2_7', '1.25');
    await page.press('#sgTimesheet_2_7', 'Tab');
    await page.waitForFunction(() => document.querySelector('#sgTimesheet_11_11').textContent === '16.75');
    await page.click('#btnSave');
    await page.waitForFunction(() => document.querySelector('#lblStatus').textContent !== '');
    const week = charges('2026-03-09', '2026-03-16');
    assert.equal(week,
        'C1|P1|T1|2026-03-09 00:00:00.000|2026-03-09 08:00:00.000|Survey, east wing\n'
        + 'C1|P1|T1|2026-03-10 00:00:00.000|2026-03-10 07:30:00.000|Survey, east wing\n'
        + 'C2|P2|T2|2026-03-13 00:00:00.000|2026-03-13 01:15:00.000|');
    await screenshot(page, 'timesheet-desktop');

    // Loaded again from the database, the week shows the same figures. The page still shows the
    // typed week until the new one arrives, so the wait is for the new page.
    const typedPage = await page.getAttribute('#hw-page', 'data-hw-page');
    await page.click('#btnLoad');
    await page.waitForFunction((old) => document.querySelector('#hw-page')?.getAttribute('data-hw-page') !== old
        && !document.body.classList.contains('hw-busy'), typedPage);
    await page.waitForFunction(() => document.querySelector('#sgTimesheet_1_3')?.value === '8');
    const shown = await page.evaluate(() => ['1_0', '1_3', '1_4', '1_10', '2_0', '2_7']
      .map((c) => { const el = document.getElementById(`sgTimesheet_${c}`); return el.tagName === 'SELECT' ? el.selectedOptions[0].text : el.value; }));
    assert.deepEqual(shown, ['Acme Builders', '8', '7.5', 'Survey, east wing', 'Bolt Logistics', '1.25']);
    assert.equal(await page.locator('#sgTimesheet_1_11').textContent(), '15.5');

    // A negative day refuses the save and the stored week stays as it was.
    await page.fill('#sgTimesheet_1_5', '-3');
    await page.fill('#sgTimesheet_1_3', '2');
    await page.click('#btnSave');
    assert.equal(await takeMessage(page), 'You cannot enter negative hours.');
    assert.equal(charges('2026-03-09', '2026-03-16'), week);

    await page.setViewportSize({ width: 390, height: 844 });
    await screenshot(page, 'timesheet-phone');
    await page.close();
  });
});

describe('without manual time edits', () => {
  it('refuses both pages, also to a crafted event', async () => {
    const locked = await startServer();
    try {
      fs.writeFileSync(path.join(locked.folder.app, 'Data', 'Hourwick.ini'), '[Options]\nAllowManualTimeEdits=0\n');
      const page = await browser.newPage();
      await signIn(page, locked.url, 'Administrator', 'plume');
      await page.locator('#bitbtnIn').waitFor();
      for (const id of ['#AddHours1', '#TimesheetEntry1', '#imgTimesheets']) {
        assert.equal(await page.locator(id).isDisabled(), true, id);
      }
      // The sign-in renewed the token: a reload puts the current one into the page's start data.
      await page.goto(`${locked.url}/$/page`);
      await page.locator('#bitbtnIn').waitFor();
      const answers = await page.evaluate(async () => {
        const init = JSON.parse(document.getElementById('hw-init').textContent);
        const answers = [];
        for (const source of ['AddHours1', 'TimesheetEntry1', 'imgTimesheets']) {
          const r = await fetch('/$/event', {
            method: 'POST',
            headers: { 'Content-Type': 'application/json' },
            body: JSON.stringify({ token: init.token, page: init.page, source, kind: 'click', arg: '', values: {} }),
          });
          answers.push({ status: r.status, body: await r.json() });
        }
        return answers;
      });
      for (const a of answers) {
        assert.equal(a.status, 200);
        assert.equal(a.body.navigate, undefined);
      }
      await page.goto(`${locked.url}/$/page`);
      assert.equal(await page.title(), 'Hourwick');
      await page.locator('#bitbtnIn').waitFor();
      await page.close();
    } finally {
      await locked.stop();
    }
  });
});
