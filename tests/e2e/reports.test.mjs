// The reports page in a real browser: choose a template from the tree, filter, preview, and read
// the PDF that opens in the new window.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, previewPdf, removeTemps, screenshot, signIn, sql, startServer, takeMessage } from './support.mjs';

let browser;
let server;

// A template printing one line per row: "Row <login> <comments>".
function rowsTemplate(statement) {
  return '<?xml version="1.0" encoding="utf-8"?><TfrxReport><Datasets>'
    + '<item DataSet="frxDBDataset1" DataSetName="frxDBDataset1"/></Datasets><Variables>'
    + `<item Name="SQL" Value="${statement}"/></Variables><TfrxReportPage Name="Page1">`
    + '<TfrxMasterData Name="MasterData1" Top="20" Height="20" DataSetName="frxDBDataset1">'
    + '<TfrxMemoView Name="Row" Left="0" Top="0" Width="600" Height="18" '
    + 'Text="Row [frxDBDataset1.&#34;loginid&#34;] [frxDBDataset1.&#34;comments&#34;]"/></TfrxMasterData>'
    + '</TfrxReportPage></TfrxReport>';
}

function charge(login, client, project, task, start, end, comments) {
  sql(server.folder, 'INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Comments) VALUES('
    + `'${login}','${client}','${project}','${task}','${start}:00.000',${end ? `'${end}:00.000'` : 'NULL'},'${comments}')`);
}

before(async () => {
  browser = await launchBrowser();
  server = await startServer();
  sql(server.folder, "INSERT INTO Security (LoginID,Password,Level) VALUES('bob','pw','U')");
  sql(server.folder, "INSERT INTO Clients (ClientID,Name,Active) VALUES('C1','Acme Builders',1),('C2','Bolt Supply',1)");
  sql(server.folder, "INSERT INTO Projects (ProjectID,Description,ClientID,Active) VALUES('P1','Harbour office','C1',1),"
      + "('P2','Warehouse','C2',1)");
  sql(server.folder, "INSERT INTO Tasks (TaskID,Description,ProjectID,Active) VALUES('T1','Site survey','P1',1),"
      + "('T2','Shelving','P2',1)");
  charge('bob', 'C1', 'P1', 'T1', '2026-01-05 09:00', '2026-01-05 12:00', 'Surveyed the east wing');
  charge('bob', 'C2', 'P2', 'T2', '2026-01-06 09:00', '2026-01-06 10:00', 'Measured the racks');
  charge('ann', 'C1', 'P1', 'T1', '2026-01-07 13:00', '2026-01-07 14:30', 'Drew the floor plan');
  charge('ann', 'C1', 'P1', 'T1', '2026-01-09 08:00', null, 'Still on site');
  charge('bob', 'C1', 'P1', 'T1', '2026-01-12 09:00', '2026-01-12 10:00', 'The week after');
  const reports = path.join(server.folder.app, 'Data', 'Reports', 'Checks');
  fs.mkdirSync(reports, { recursive: true });
  fs.writeFileSync(path.join(reports, 'Either Type.fr3'),
    rowsTemplate('SELECT * FROM TimeHist WHERE BillingType=0 OR BillingType=1 ORDER BY StartTime'));
  fs.writeFileSync(path.join(reports, 'Broken.fr3'), rowsTemplate('SELECT * FROM NoSuchTable'));
});
after(async () => {
  await browser?.close();
  await server?.stop();
  removeTemps();
});

async function openReports(login, password) {
  const page = await browser.newPage();
  await signIn(page, server.url, login, password);
  await page.locator('#imgReports').click();
  await page.locator('#TreeView1').waitFor();
  assert.equal(await page.title(), 'Reporting');
  return page;
}

// Opens the folder and clicks the template, waiting until the server marked it chosen.
async function choose(page, folder, template) {
  await page.locator('#TreeView1 summary', { hasText: new RegExp(`^${folder}$`) }).click();
  await page.locator('#TreeView1 a', { hasText: new RegExp(`^${template}$`) }).click();
  await page.locator('#TreeView1 a.sel_node', { hasText: new RegExp(`^${template}$`) }).waitFor();
}

const preview = (page) => previewPdf(page, '#btnPreview');
const squeeze = (text) => text.replace(/[ \t]+/g, ' ');

describe('the reports page', () => {
  it('prints a template of a sub-folder with exactly the rows of the client and the dates', async () => {
    const page = await openReports('Administrator', 'plume');
    await choose(page, 'Time', 'Detailed Time by Date');
    await page.fill('#dedtFrom', '1/5/2026');
    await page.fill('#dedtTo', '1/11/2026');
    await page.selectOption('#cboClient', { label: 'Acme Builders' });
    await screenshot(page, 'reports-chosen');
    const text = squeeze(await preview(page));
    assert.match(text, /Surveyed the east wing 3\.00/);
    assert.match(text, /Drew the floor plan 1\.50/);
    for (const absent of ['Measured the racks', 'Still on site', 'The week after']) {
      assert.ok(!text.includes(absent), `${absent} is not in the filtered report`);
    }
    assert.match(text, /Total hours · 2 charges 4\.50/);
    assert.match(text, /Period: 1\/5\/2026 – 1\/11\/2026/);
    await page.close();
  });

  it('shows a user only his own rows even when the template condition holds an OR', async () => {
    const page = await openReports('bob', 'pw');
    assert.equal(await page.locator('#cboUser').isDisabled(), true);
    await choose(page, 'Checks', 'Either Type');
    await page.fill('#dedtFrom', '1/1/2026');
    await page.fill('#dedtTo', '1/31/2026');
    const rows = (await preview(page)).split('\n').filter((l) => l.includes('Row ')).map((l) => squeeze(l).trim());
    assert.deepEqual(rows, ['Row bob Surveyed the east wing', 'Row bob Measured the racks', 'Row bob The week after']);
    await page.close();
  });

  it('prints a user his own weekly timesheet', async () => {
    const page = await openReports('bob', 'pw');
    await choose(page, 'Timesheets', 'Weekly Timesheet');
    await page.fill('#dedtFrom', '1/5/2026');
    await page.fill('#dedtTo', '1/11/2026');
    const text = squeeze(await preview(page));
    assert.match(text, /User: bob/);
    assert.match(text, /Employee: bob/);
    assert.match(text, /Harbour office/);
    assert.ok(!text.includes('ann'), 'no charge of another user');
    await page.close();
  });

  it('shows the message of a failing template statement after the PDF opens', async () => {
    const page = await openReports('Administrator', 'plume');
    await choose(page, 'Checks', 'Broken');
    await preview(page);
    const message = await takeMessage(page);
    assert.match(message, /^The report was prepared with errors:/);
    assert.match(message, /nosuchtable/);
    await page.close();
  });

  it('refuses a reversed date range and a preview without a report', async () => {
    const page = await openReports('Administrator', 'plume');
    await page.click('#btnPreview');
    assert.equal(await takeMessage(page), 'You must select a report first.');
    await choose(page, 'Time', 'Hours by Client');
    await page.fill('#dedtFrom', '1/12/2026');
    await page.fill('#dedtTo', '1/11/2026');
    // Enter in a date box previews.
    await page.press('#dedtTo', 'Enter');
    assert.equal(await takeMessage(page), 'The From date should be earlier than the To date.');
    await page.setViewportSize({ width: 390, height: 844 });
    await screenshot(page, 'reports-phone');
    await page.close();
  });
});
