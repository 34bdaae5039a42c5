import { launchBrowser, signIn, sql, startServer, removeTemps } from './support.mjs';
const server = await startServer();
for (const s of [
  "INSERT INTO Clients (ClientID,Name,Active,EMail,City) VALUES('C1','Acme Builders',1,'office@acme.example','Leeds')",
  "INSERT INTO Projects (ProjectID,Description,ClientID,Active) VALUES('P1','Harbour office','C1',1)",
  "INSERT INTO Tasks (TaskID,Description,ProjectID,Active,IssueDate) VALUES('T1','Site survey','P1',1,'2026-03-02')",
  "INSERT INTO Items (ItemID,Description,Cost) VALUES('I1','Concrete',12.5)",
  "INSERT INTO Security (LoginID,Password,Level) VALUES('jane','x','U')",
  "INSERT INTO WorkGrp (WorkGroup,LoginID) VALUES('Builders','jane')",
  "INSERT INTO UserProjects (LoginID,ProjectID) VALUES('jane','P1')",
]) sql(server.folder, s);
const browser = await launchBrowser();
const page = await browser.newPage();
await signIn(page, server.url, 'Administrator', 'plume');
await page.locator('#bitbtnIn').waitFor();
const pages = [['ManageClients1','Manage Clients','clients','cboClient','Acme Builders'],['ManageProjects1','Manage Projects','projects','cboProject','Harbour office'],['ManageTasks1','Manage Tasks','tasks','cboTask','Site survey'],['ManageItems1','Manage Items','items','cboItem','Concrete'],['ManageSecurity1','Manage Security','security'],['ManageWorkGroups1','Manage Workgroups','workgroups','cboWorkGroupID','Builders'],['ManageUserProjects1','Manage User Projects','userprojects']];
for (const [item, title, name, list, entry] of pages) {
  await page.setViewportSize({ width: 1366, height: 768 });
  await page.click('#mnuTools'); await page.click('#' + item);
  await page.waitForFunction((t) => document.title === t, title);
  if (list) { await page.selectOption('#' + list, { label: entry }); await page.waitForTimeout(400); }
  if (name === 'userprojects') { await page.click('#TreeView1 a:text-is("jane")'); await page.waitForTimeout(400); }
  if (name === 'clients') { await page.click('#btnEdit'); await page.waitForTimeout(400); }
  await page.screenshot({ path: `/tmp/admin-a-look/${name}-desktop.png`, fullPage: true });
  await page.setViewportSize({ width: 390, height: 844 });
  await page.waitForTimeout(200);
  await page.screenshot({ path: `/tmp/admin-a-look/${name}-phone.png`, fullPage: true });
  await page.click('#btnOK'); await page.waitForFunction(() => document.title === 'Hourwick');
}
await browser.close(); await server.stop(); removeTemps();
