// The master-data editors and the employee accounts page in a real browser: a firm set up from an
// empty database, each editor's records made, renamed and deleted with the refusals that matter,
// assignments seen by the clock page of their user, and the administrator-only and read-only rules.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, removeTemps, screenshot, signIn, sql, startServer, takeMessage } from './support.mjs';

let browser;
const servers = [];

function query(server, statement) {
  return execFileSync('sqlite3', [path.join(server.folder.app, 'Data', 'HW.hwdb'), statement]).toString().trim();
}

// Until every event the browser has sent is answered.
async function settled(page) {
  await page.waitForFunction(() => !document.body.classList.contains('hw-busy'));
}

async function signInToClock(page, server, login, password) {
  await signIn(page, server.url, login, password);
  await page.locator('#bitbtnIn').waitFor();
}

async function freshPage(context = browser) {
  await context.clearCookies();
  return context.newPage();
}

async function openTool(page, item, title) {
  await page.click('#mnuTools');
  await page.click(`#${item}`);
  await page.waitForFunction((t) => document.title === t, title);
}

async function backToClock(page) {
  await page.click('#btnOK');
  await page.waitForFunction(() => document.title === 'Hourwick');
}

// New, the key typed and the key box left: the fields open and Save is enabled.
async function newRecord(page, keyBox, key) {
  await page.click('#btnNew');
  await page.locator(`#${keyBox}`).waitFor({ state: 'visible' });
  await page.fill(`#${keyBox}`, key);
  await page.press(`#${keyBox}`, 'Tab');
  await page.waitForFunction(() => !document.querySelector('#btnSave').disabled);
}

async function fillIn(page, typed = {}, chosen = {}) {
  for (const [box, text] of Object.entries(typed)) await page.fill(`#${box}`, text);
  for (const [list, label] of Object.entries(chosen)) await page.selectOption(`#${list}`, { label });
}

async function save(page) {
  await page.click('#btnSave');
  await settled(page);
}

async function choose(page, list, label) {
  await page.selectOption(`#${list}`, { label });
  await settled(page);
}

before(async () => { browser = await launchBrowser(); });
after(async () => {
  await browser?.close();
  await Promise.all(servers.map((s) => s.stop()));
  removeTemps();
});

describe('a new installation', () => {
  let server;
  before(async () => { server = await startServer(); servers.push(server); });

  it('is set up by the administrator in the browser alone and punched on', async () => {
    const page = await freshPage();
    await signInToClock(page, server, 'Administrator', 'plume');

    await openTool(page, 'ManageSecurity1', 'Manage Security');
    assert.equal(await page.locator('#cboLoginID').inputValue(), '0');
    await page.click('#btnEdit');
    await page.fill('#edtPassword', 'N3w-secret');
    await save(page);
    assert.match(query(server, "SELECT Password FROM Security WHERE LoginID='Administrator'"), /^\$argon2id\$/);
    await newRecord(page, 'edtLoginID', 'jane');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'edtPassword');
    await fillIn(page, { edtPassword: 'jane-pw' }, { cboLevel: 'U' });
    await save(page);
    await screenshot(page, 'admin-security');
    await backToClock(page);

    await openTool(page, 'ManageWorkGroups1', 'Manage Workgroups');
    await newRecord(page, 'edtWorkGroupID', 'Builders');
    await fillIn(page, {}, { cboLoginID: 'jane' });
    await save(page);
    await backToClock(page);

    await openTool(page, 'ManageClients1', 'Manage Clients');
    await newRecord(page, 'edtClientID', 'C1');
    await fillIn(page, { edtName: 'Acme Builders', edtEMail: 'office@acme.example', edtRate: '95' });
    await save(page);
    await screenshot(page, 'admin-clients');
    await backToClock(page);

    await openTool(page, 'ManageProjects1', 'Manage Projects');
    await newRecord(page, 'edtProjectID', 'P1');
    await fillIn(page, { edtDescription: 'Harbour office' }, { cboClient: 'Acme Builders' });
    await save(page);
    await backToClock(page);

    await openTool(page, 'ManageTasks1', 'Manage Tasks');
    await newRecord(page, 'edtTaskID', 'T1');
    await fillIn(page, { edtDescription: 'Site survey' }, { cboProject: 'Harbour office' });
    await save(page);
    await screenshot(page, 'admin-tasks');
    await backToClock(page);

    await openTool(page, 'ManageItems1', 'Manage Items');
    await newRecord(page, 'edtItem', 'I1');
    await fillIn(page, { edtDescription: 'Concrete', edtCost: '12.5' });
    await save(page);
    await backToClock(page);

    await openTool(page, 'ManageUserProjects1', 'Manage User Projects');
    await page.click('#TreeView1 a:text-is("jane")');
    await settled(page);
    await page.selectOption('#Listbox1', { label: 'P1' });
    await page.click('#btnAdd');
    await settled(page);
    await backToClock(page);

    await page.selectOption('#cboClient', { label: 'Acme Builders' });
    await page.locator('#cboProject option', { hasText: 'Harbour office' }).waitFor({ state: 'attached' });
    await page.selectOption('#cboProject', { label: 'Harbour office' });
    await page.locator('#cboTask option', { hasText: 'Site survey' }).waitFor({ state: 'attached' });
    await page.selectOption('#cboTask', { label: 'Site survey' });
    await page.click('#bitbtnIn');
    await page.waitForFunction(() => document.querySelector('#edtIn').value !== '');
    await page.click('#bitbtnOut');
    await page.waitForFunction(() => document.querySelector('#edtOut').value !== '');
    assert.equal(query(server, "SELECT ClientID||ProjectID||TaskID FROM TimeHist WHERE EndTime IS NOT NULL"), 'C1P1T1');
    assert.equal(query(server, 'SELECT LoginID||ProjectID FROM UserProjects'), 'janeP1');
    assert.equal(query(server, 'SELECT WorkGroup||LoginID FROM WorkGrp'), 'Buildersjane');
    await page.close();

    // The new password and the new login sign in.
    for (const [login, password] of [['Administrator', 'N3w-secret'], ['jane', 'jane-pw']]) {
      const again = await freshPage();
      await signInToClock(again, server, login, password);
      assert.equal(await again.locator('#edtLoginID').inputValue(), login);
      await again.close();
    }
  });
});

describe('the editors and the assignments', () => {
  let server;
  before(async () => {
    server = await startServer();
    servers.push(server);
    const seed = [
      "INSERT INTO Clients (ClientID,Name,Active) VALUES('C1','Acme Builders',1)",
      "INSERT INTO Clients (ClientID,Name,Active) VALUES('C2','Bright Signs',1)",
      "INSERT INTO Projects (ProjectID,Description,ClientID,Active) VALUES('P1','Harbour office','C1',1)",
      "INSERT INTO Projects (ProjectID,Description,ClientID,Active) VALUES('P2','Shop front','C2',1)",
      "INSERT INTO Tasks (TaskID,Description,ProjectID,Active) VALUES('T1','Site survey','P1',1)",
      "INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime) VALUES('jane','C1','P1','T1',"
        + "'2026-03-02 09:00:00.000','2026-03-02 10:00:00.000')",
    ];
    for (const s of seed) sql(server.folder, s);
  });

  // One table drives the six editors: create, change a field and rename, then delete.
  const editors = [
    { item: 'ManageClients1', title: 'Manage Clients', key: 'edtClientID', list: 'cboClient', table: 'Clients',
      column: 'ClientID', typed: { edtName: 'Zed Works', edtCity: 'Leeds' }, shown: 'Zed Works',
      edit: { edtCity: 'York' }, check: 'City', stored: 'York' },
    { item: 'ManageProjects1', title: 'Manage Projects', key: 'edtProjectID', list: 'cboProject', table: 'Projects',
      column: 'ProjectID', typed: { edtDescription: 'Roof' }, chosen: { cboClient: 'Bright Signs' }, shown: 'Roof',
      edit: { edtRate: '80' }, check: 'Rate', stored: '80.0' },
    { item: 'ManageTasks1', title: 'Manage Tasks', key: 'edtTaskID', list: 'cboTask', table: 'Tasks',
      column: 'TaskID', typed: { edtDescription: 'Tiles' }, chosen: { cboProject: 'Shop front' }, shown: 'Tiles',
      edit: { edtPriority: '3' }, check: 'Priority', stored: '3' },
    { item: 'ManageItems1', title: 'Manage Items', key: 'edtItem', list: 'cboItem', table: 'Items',
      column: 'ItemID', typed: { edtDescription: 'Bolts', edtCost: '1' }, shown: 'Bolts',
      edit: { edtCost: '2.25' }, check: 'Cost', stored: '2.25' },
    { item: 'ManageSecurity1', title: 'Manage Security', key: 'edtLoginID', list: 'cboLoginID', table: 'Security',
      column: 'LoginID', typed: { edtPassword: 'pw' }, chosen: { cboLevel: 'U' }, shown: 'NEWKEY',
      editChosen: { cboLevel: 'M' }, check: 'Level', stored: 'M' },
    { item: 'ManageWorkGroups1', title: 'Manage Workgroups', key: 'edtWorkGroupID', list: 'cboWorkGroupID',
      table: 'WorkGrp', column: 'WorkGroup', chosen: { cboLoginID: 'Administrator' }, shown: 'NEWKEY',
      check: 'LoginID', stored: 'Administrator' },
  ];

  for (const e of editors) {
    it(`${e.title}: creates, renames and deletes a record`, async () => {
      const page = await freshPage();
      await signInToClock(page, server, 'Administrator', 'plume');
      await openTool(page, e.item, e.title);
      const count = (key) => query(server, `SELECT count(*) FROM ${e.table} WHERE ${e.column}='${key}'`);

      await newRecord(page, e.key, 'NEWKEY');
      await fillIn(page, e.typed, e.chosen);
      await save(page);
      assert.equal(count('NEWKEY'), '1');
      assert.equal(await page.locator(`#${e.list} option:checked`).textContent(), e.shown);

      await page.click('#btnEdit');
      assert.equal(await page.locator(`#${e.key}`).inputValue(), 'NEWKEY');
      await page.fill(`#${e.key}`, 'RENAMED');
      await fillIn(page, e.edit, e.editChosen);
      await save(page);
      assert.equal(count('NEWKEY'), '0');
      assert.equal(query(server, `SELECT ${e.check} FROM ${e.table} WHERE ${e.column}='RENAMED'`), e.stored);

      await page.click('#btnDelete');
      await settled(page);
      assert.equal(count('RENAMED'), '0');
      await page.close();
    });
  }

  it('refuses what it must: links, e-mail, cost, and keeps maximum lengths', async () => {
    const page = await freshPage();
    await signInToClock(page, server, 'Administrator', 'plume');

    await openTool(page, 'ManageProjects1', 'Manage Projects');
    await choose(page, 'cboProject', 'Harbour office');
    await page.click('#btnDelete');
    assert.match(await takeMessage(page), /^This record cannot be deleted due to links to other tables\./);
    assert.equal(query(server, "SELECT count(*) FROM Projects WHERE ProjectID='P1'"), '1');
    assert.equal(await page.locator('#cboProject option:checked').textContent(), 'Harbour office');
    await backToClock(page);

    await openTool(page, 'ManageClients1', 'Manage Clients');
    await newRecord(page, 'edtClientID', 'C-LONG-KEY-0123456789');
    await fillIn(page, { edtName: 'N'.repeat(60), edtEMail: 'office@acme' });
    await page.click('#btnSave');
    assert.equal(await takeMessage(page), 'This is not a valid email address.');
    await page.fill('#edtEMail', 'office@acme.example');
    await save(page);
    assert.equal(query(server, "SELECT ClientID||'|'||length(Name) FROM Clients WHERE ClientID LIKE 'C-LONG%'"),
      'C-LONG-KEY-0123|50');
    await screenshot(page, 'admin-client-saved');
    await backToClock(page);

    await openTool(page, 'ManageItems1', 'Manage Items');
    await newRecord(page, 'edtItem', 'I9');
    await fillIn(page, { edtDescription: 'Glue', edtCost: '-1' });
    await page.click('#btnSave');
    assert.equal(await takeMessage(page), '-1 is not a valid cost.');
    assert.equal(query(server, "SELECT count(*) FROM Items WHERE ItemID='I9'"), '0');
    await page.close();
  });

  it('assigns a project to a user, and the user\'s clock page offers it at once', async () => {
    sql(server.folder, "INSERT INTO Security (LoginID,Password,Level) VALUES('jane','jane-pw','U')");
    sql(server.folder, "INSERT INTO UserProjects (LoginID,ProjectID) VALUES('amy','P2')");
    const admin = await freshPage();
    await signInToClock(admin, server, 'Administrator', 'plume');
    await openTool(admin, 'ManageUserProjects1', 'Manage User Projects');
    assert.equal(await admin.locator('#lblAccount').textContent(), 'Projects');
    await admin.click('#TreeView1 a:text-is("jane")');
    await settled(admin);
    await admin.selectOption('#Listbox1', { label: 'P1' });
    await admin.click('#btnAdd');
    await settled(admin);
    assert.equal(query(server, "SELECT ProjectID FROM UserProjects WHERE LoginID='jane'"), 'P1');
    await screenshot(admin, 'admin-user-projects');

    // Jane's own browser: her clock page lists her project only.
    const other = await launchBrowser();
    try {
      const jane = await other.newPage();
      await signInToClock(jane, server, 'jane', 'jane-pw');
      assert.deepEqual(await jane.locator('#cboProject option').allTextContents(), ['', 'Harbour office']);

      await admin.click('#TreeView1 a:text-is("P1")');
      await settled(admin);
      assert.equal(await admin.locator('#TreeView1 a:text-is("P1")').getAttribute('class'), 'sel_node');
      await admin.click('#btnDelete');
      await settled(admin);
      assert.equal(await admin.locator('#TreeView1 a:text-is("P1")').count(), 0);
      assert.equal(query(server, "SELECT count(*) FROM UserProjects WHERE LoginID='jane'"), '0');

      // Her lists are filled again when she picks a client: none of hers is left, so all show.
      await jane.selectOption('#cboClient', { label: 'Bright Signs' });
      await jane.locator('#cboProject option', { hasText: 'Shop front' }).waitFor({ state: 'attached' });
    } finally {
      await other.close();
    }
    await admin.close();
  });

  it('refuses the administrator pages to users and managers, also when the event is crafted', async () => {
    sql(server.folder, "INSERT INTO Security (LoginID,Password,Level) VALUES('max','max-pw','M')");
    for (const [login, password] of [['jane', 'jane-pw'], ['max', 'max-pw']]) {
      const page = await freshPage();
      await signInToClock(page, server, login, password);
      for (const item of ['ManageSecurity1', 'ManageWorkGroups1', 'ManageUserClients1', 'ManageUserTasks1']) {
        assert.ok(await page.locator(`#${item}`).isDisabled(), item);
        await page.evaluate((id) => window.HwRuntime.send(id, 'click'), item);
        await settled(page);
        assert.equal(await page.title(), 'Hourwick', item);
      }
      await openTool(page, 'ManageClients1', 'Manage Clients');
      await page.close();
    }
  });

  it('refuses Save and Delete of a user while the data is read-only', async () => {
    const ini = path.join(server.folder.app, 'Data', 'Hourwick.ini');
    fs.writeFileSync(ini, '[Options]\nDataReadOnly=1\n');
    try {
      const page = await freshPage();
      await signInToClock(page, server, 'jane', 'jane-pw');
      await openTool(page, 'ManageClients1', 'Manage Clients');
      await choose(page, 'cboClient', 'Bright Signs');
      await page.click('#btnEdit');
      await page.fill('#edtCity', 'Hull');
      await page.click('#btnSave');
      assert.equal(await takeMessage(page), 'Only administrators may change table data.');
      await page.click('#btnDelete');
      assert.equal(await takeMessage(page), 'Only administrators may change table data.');
      assert.equal(query(server, "SELECT count(*)||coalesce(City,'-') FROM Clients WHERE ClientID='C2'"), '1-');
      await page.close();
    } finally {
      fs.rmSync(ini, { force: true });
    }
  });
});
