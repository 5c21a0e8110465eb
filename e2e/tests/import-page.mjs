// SPDX-License-Identifier: Apache-2.0
// The Import and Export page in Chromium on the demo: a small users.csv chosen in the file control
// is uploaded at once and its dry run shown (nothing written); Apply writes it and the report
// downloads; a file of another kind, or over the upload limit, is refused with its message;
// Export downloads one zip.
import fs from 'node:fs';
import { launchBrowser } from '../lib/browser.mjs';
import { signIn, startDemo } from '../lib/demo.mjs';
import { enabled, treeText } from '../lib/page.mjs';
import { assert, run, test, until } from '../lib/test.mjs';

const ADMIN_PASSWORD = 'admin-e2e-password';
let demo;
let browser;
let admin;

async function message() {
  return admin.locator('#lbMessage').innerText();
}

async function downloaded(click) {
  const [download] = await Promise.all([admin.waitForEvent('download'), click()]);
  const file = await download.path();
  return { name: download.suggestedFilename(), data: fs.readFileSync(file) };
}

test('a chosen CSV file is uploaded and its dry run shown', async () => {
  admin = await browser.newPage();
  await signIn(admin, demo.url, 'admin', ADMIN_PASSWORD);
  await admin.click('#btImport');
  await admin.waitForSelector('#upFiles_input');
  assert.equal(await admin.title(), 'Import and Export');
  assert.equal(await enabled(admin, 'btApply'), false);
  await admin.setInputFiles('#upFiles_input', {
    name: 'users.csv', mimeType: 'text/csv',
    buffer: Buffer.from('user_name,full_name,enabled\r\nfrida,Frida Field,true\r\n'),
  });
  await until(async () => (await message()).startsWith('Dry run'), { what: 'the dry run' });
  assert.equal(await message(), 'Dry run of users.csv: nothing is written until you Apply.');
  const plan = await treeText(admin, 'tvPlan');
  assert.ok(plan.includes('users.csv: 1 added'), plan);
  assert.ok(plan.includes('added "frida" (no password)'), plan);
  await until(() => enabled(admin, 'btApply'), { what: 'Apply enabled' });
});

test('Apply writes the rows and the report downloads', async () => {
  await admin.click('#btApply');
  await until(async () => (await message()).startsWith('Applied as batch '),
              { what: 'the import applied' });
  await until(() => enabled(admin, 'btReport'), { what: 'Report enabled' });
  const report = await downloaded(() => admin.click('#btReport'));
  assert.equal(report.name, 'import-report.csv');
  assert.ok(report.data.toString().includes('"users.csv","2","frida","added"'),
            report.data.toString());
});

test('a file of another kind is refused with its message', async () => {
  await admin.setInputFiles('#upFiles_input', {
    name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('hello'),
  });
  await until(async () => (await admin.locator('#IWMessage').count()) === 1,
              { what: 'the refusal' });
  assert.equal(await admin.locator('#IWMessage').innerText(),
               'The file notes.txt was refused: only .csv files (text/csv) can be uploaded.');
});

test('a file over the upload limit is refused with the limit', async () => {
  await admin.setInputFiles('#upFiles_input', {
    name: 'users.csv', mimeType: 'text/csv', buffer: Buffer.alloc(17 * 1024 * 1024, 'x'),
  });
  await until(async () => (await admin.locator('#IWMessage').count()) === 1 &&
              (await admin.locator('#IWMessage').innerText()).startsWith('The upload'),
              { what: 'the refusal', timeoutMs: 15000 });
  assert.equal(await admin.locator('#IWMessage').innerText(),
               'The upload is too large: the limit is 16 MiB.');
});

test('Export downloads the five files as one zip', async () => {
  const zip = await downloaded(() => admin.click('#btExport'));
  assert.equal(zip.name, 'security-export.zip');
  assert.equal(zip.data.subarray(0, 4).toString('latin1'), 'PK\x03\x04');
  for (const name of ['users.csv', 'groups.csv', 'memberships.csv', 'user_grants.csv',
    'group_grants.csv']) assert.ok(zip.data.includes(name), name);
  await admin.click('#btClose');
  await admin.waitForSelector('#btImport');
});

await run({
  async before() {
    demo = await startDemo({ tag: 'import', adminPassword: ADMIN_PASSWORD });
    browser = await launchBrowser();
  },
  async after() {
    if (browser) await browser.close();
    if (demo) await demo.stop();
  },
});
