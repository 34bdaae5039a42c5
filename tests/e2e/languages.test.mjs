// Each installed language in a real browser: the machine's language setting chosen, the login and
// clock pages come in that language, and so do the clock page's messages and the end page's link.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, removeTemps, screenshot, signIn, startServer, takeMessage } from './support.mjs';

let browser;
let server;

// The machine-wide settings file that every new session reads its language from.
function chooseLanguage(language) {
  const dir = path.join(server.folder.common, 'Brindlemoor');
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'Hourwick.ini'), `[Options]\nLanguage=${language}\n`);
}

before(async () => {
  browser = await launchBrowser();
  server = await startServer();
});
after(async () => {
  await browser?.close();
  await server?.stop();
  removeTemps();
});

const cases = [
  { language: 'Deutsch', ok: 'Anmelden', in: 'Ein', date: 'Datum', file: 'Datei', notIn: 'Sie haben nicht eingestempelt.',
    again: 'Erneut anmelden' },
  { language: 'Français', ok: 'Se connecter', in: 'Entrée', date: 'Date', file: 'Fichier',
    notIn: "Vous n'avez pas pointé l'entrée.", again: 'Se reconnecter' },
  { language: 'Español', ok: 'Entrar', in: 'Entrada', date: 'Fecha', file: 'Archivo', notIn: 'No ha fichado la entrada.',
    again: 'Volver a iniciar sesión' },
  { language: 'English', ok: 'OK', in: 'In', date: 'Date', file: 'File', notIn: 'You have not punched in.',
    again: 'Sign in again' },
];

describe('the installed languages', () => {
  for (const c of cases) {
    it(`signs in and shows the clock page in ${c.language}`, async () => {
      chooseLanguage(c.language);
      const page = await browser.newPage();
      await page.goto(`${server.url}/$/start`);
      assert.equal((await page.locator('#btnOK').textContent()).trim(), c.ok);
      await signIn(page, server.url, 'Administrator', 'plume');
      await page.locator('#bitbtnIn').waitFor();
      assert.equal((await page.locator('#bitbtnIn').textContent()).trim(), c.in);
      assert.equal((await page.locator('#lblDate').textContent()).trim(), c.date);
      assert.equal((await page.locator('#mnuFile').textContent()).trim(), c.file);
      await screenshot(page, `clock-${c.language}`);

      await page.click('#bitbtnOut');
      assert.equal(await takeMessage(page), c.notIn);

      await page.click('#imgExit');
      assert.equal((await page.locator('#hw-signin').textContent()).trim(), c.again);
      await page.close();
    });
  }
});
