// The page's typed commands (the `Commands` interface of src/commands.ts) against the
// program's command table, printed by the program given as the first argument: the same
// command names both ways, and for each the same argument keys, each optional on both
// sides or on neither, and bytes (a Uint8Array) exactly where the program reads a byte list.
// The shell's built-ins (names with a colon) are not in the table.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';

const printer = process.argv[2] ?? process.env.QVL_PRINT_COMMAND_TABLE;
if (!printer) throw new Error('usage: command_table.test.mjs <print-command-table program>');

const source = join(dirname(fileURLToPath(import.meta.url)), '..', 'src', 'commands.ts');

// name → { key → what `pick` takes of the argument }, from the program.
function programTable(pick = (argument) => argument.optional) {
  const table = JSON.parse(execFileSync(printer, { encoding: 'utf8' }));
  return new Map(table.map((c) => [c.name, Object.fromEntries(c.arguments.map((a) => [a.key, pick(a)]))]));
}

// name → { key → what `pick` takes of the argument }, from the page's interface as the
// compiler reads it.
function pageCommands(pick = (argument) => (argument.flags & ts.SymbolFlags.Optional) !== 0) {
  const program = ts.createProgram([source], { strict: true, exactOptionalPropertyTypes: true, noEmit: true, skipLibCheck: true, types: [] });
  const checker = program.getTypeChecker();
  const file = program.getSourceFile(source);
  let commands = null;
  ts.forEachChild(file, (node) => {
    if (ts.isInterfaceDeclaration(node) && node.name.text === 'Commands') commands = checker.getTypeAtLocation(node);
  });
  assert.ok(commands, 'src/commands.ts declares the Commands interface');
  const found = new Map();
  for (const command of checker.getPropertiesOfType(commands)) {
    const entry = checker.getTypeOfSymbol(command);
    const args = checker.getTypeOfSymbol(checker.getPropertyOfType(entry, 'args'));
    const keys = {};
    for (const argument of checker.getPropertiesOfType(args)) keys[argument.name] = pick(argument, checker);
    found.set(command.name, keys);
  }
  return found;
}

test('the page calls the program by the names and arguments of its command table', () => {
  const table = programTable();
  const page = new Map([...pageCommands()].filter(([name]) => !name.includes(':')));
  assert.ok(table.size > 0, 'the program printed its table');
  assert.deepEqual([...page.keys()].sort(), [...table.keys()].sort(), 'the same commands');
  for (const [name, keys] of table) assert.deepEqual(page.get(name), keys, name);
});

test('the page sends bytes exactly where the program reads a byte list', () => {
  const table = programTable((argument) => argument.kind === 'byte_list');
  const page = pageCommands((argument, checker) => checker.getTypeOfSymbol(argument).getSymbol()?.name === 'Uint8Array');
  assert.ok([...table.values()].some((keys) => Object.values(keys).includes(true)), 'the program reads a byte list');
  for (const [name, keys] of table) assert.deepEqual(page.get(name), keys, name);
});
