// The README's VS Code task, as VS Code would run it: the task's JSON is read
// from the README, its command run with its arguments on a copy of
// examples/mistakes.mml (VS Code's ${file} and ${workspaceFolder} filled in),
// and its problem matcher's pattern, a JavaScript regular expression as in
// VS Code, applied to every line printed. Each warning of mistakes.warnings
// must come out as one problem with its file, line, column, severity,
// message and kind, and nothing else may match.
//
//   node check_vscode_task.js <path-to-quilvane> <README.md> <path-to-examples-dir>
'use strict';
const assert = require('assert');
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

if (process.argv.length < 5) {
  console.error('usage: node check_vscode_task.js <path-to-quilvane> <README.md> <path-to-examples-dir>');
  process.exit(2);
}
const [binary, readme, examples] = process.argv.slice(2).map((name) => path.resolve(name));

// The README's one JSON block.
const blocks = [...fs.readFileSync(readme, 'utf8').matchAll(/^```json\n([\s\S]*?)^```$/gm)];
assert.strictEqual(blocks.length, 1, 'the README shows one JSON block, the task');
const tasks = JSON.parse(blocks[0][1]).tasks;
const task = tasks.find((candidate) => candidate.problemMatcher);
assert.ok(task, 'a task with a problem matcher');
assert.strictEqual(task.command, 'quilvane');
const matcher = task.problemMatcher;
const pattern = matcher.pattern;

const workspace = fs.mkdtempSync(path.join(os.tmpdir(), 'quilvane-vscode-'));
try {
  const song = path.join(workspace, 'mistakes.mml');
  fs.copyFileSync(path.join(examples, 'mistakes.mml'), song);
  const fill = (text) =>
    text.replaceAll('${file}', song).replaceAll('${workspaceFolder}', workspace);
  const run = childProcess.spawnSync(binary, task.args.map(fill), {
    cwd: workspace, encoding: 'utf8', timeout: 60000});
  assert.strictEqual(run.status, 0, `the task's run ends with 0: ${run.stderr}`);
  assert.ok(fs.readFileSync(song).equals(fs.readFileSync(path.join(examples, 'mistakes.mml'))),
            'the task only checks the song');

  // What VS Code makes of each line of the task's output.
  const regexp = new RegExp(pattern.regexp);
  const problems = [];
  for (const line of (run.stdout + run.stderr).split('\n')) {
    const match = regexp.exec(line);
    if (!match) continue;
    problems.push({file: match[pattern.file], line: Number(match[pattern.line]),
                   column: Number(match[pattern.column]), severity: match[pattern.severity],
                   message: match[pattern.message], code: match[pattern.code]});
  }

  // What mistakes.warnings says, read plainly: NAME:LINE:COLUMN: warning: MESSAGE [KIND].
  const wanted = fs.readFileSync(path.join(examples, 'mistakes.warnings'), 'utf8')
    .split('\n').filter((line) => line !== '').map((line) => {
      const [name, lineNumber, column] = line.split(':', 3);
      const rest = line.slice(`${name}:${lineNumber}:${column}: warning: `.length);
      const kindStart = rest.lastIndexOf(' [');
      return {file: song, line: Number(lineNumber), column: Number(column), severity: 'warning',
              message: rest.slice(0, kindStart), code: rest.slice(kindStart + 2, -1)};
    });
  assert.ok(wanted.length > 0);
  assert.deepStrictEqual(problems, wanted);
  // VS Code takes a path that is already absolute as it stands.
  assert.deepStrictEqual(matcher.fileLocation[0], 'autoDetect');
  console.log(`${problems.length} problems, each as mistakes.warnings has it`);
} finally {
  fs.rmSync(workspace, {recursive: true, force: true});
}
