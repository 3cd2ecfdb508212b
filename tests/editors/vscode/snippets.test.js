'use strict';
// The README's VS Code snippets name only settings and commands that the
// extension contributes.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');

const manifest = require(path.resolve(__dirname, '../../../editors/vscode/package.json'));
const read = (name) => JSON.parse(fs.readFileSync(path.join(__dirname, name), 'utf8'));

test('settings.json and keybindings.json use what package.json contributes', () => {
  const settings = manifest.contributes.configuration.properties;
  for (const key of Object.keys(read('settings.json'))) assert.ok(settings[key], `${key} is not a setting of the extension`);
  const commands = manifest.contributes.commands.map((c) => c.command);
  for (const binding of read('keybindings.json')) assert.ok(commands.includes(binding.command), `${binding.command} is not contributed`);
});
