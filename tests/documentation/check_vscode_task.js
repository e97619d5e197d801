// The README's VS Code task, as VS Code would run it: the task's JSON is read
// from the README, its command run with its arguments on a copy of
// examples/mistakes.mml (VS Code's ${file} and ${workspaceFolder} filled in),
// and its problem matcher's pattern, a JavaScript regular expression as in
// VS Code, applied to every line printed (a line is the problem of the first
// matcher whose pattern takes it). Each warning of mistakes.warnings must come
// out as one problem with its file, line, column, severity, message and kind,
// and nothing else may match: not the source lines and carets under them.
// Under -Werror each is an error, and the failure a problem of the file; a
// song that cannot be read is one too.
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
// One matcher or several, as VS Code takes either.
const matchers = [].concat(task.problemMatcher);
const workspace = fs.mkdtempSync(path.join(os.tmpdir(), 'quilvane-vscode-'));
try {
  const song = path.join(workspace, 'mistakes.mml');
  fs.copyFileSync(path.join(examples, 'mistakes.mml'), song);
  const fill = (text) =>
    text.replaceAll('${file}', song).replaceAll('${workspaceFolder}', workspace);
  // The task's run, with more arguments before the file where asked.
  const runTask = (extra, file) => childProcess.spawnSync(
    binary, [...extra, ...task.args.map((argument) => argument === '${file}' ? file : fill(argument))],
    {cwd: workspace, encoding: 'utf8', timeout: 60000});

  // What VS Code makes of each line of the task's output: the first matcher
  // whose pattern matches it makes a problem of it.
  const problemsOf = (run) => {
    const problems = [];
    for (const line of (run.stdout + run.stderr).split('\n')) {
      for (const matcher of matchers) {
        const pattern = matcher.pattern;
        const match = new RegExp(pattern.regexp).exec(line);
        if (!match) continue;
        const problem = {file: match[pattern.file], severity: match[pattern.severity] || matcher.severity,
                         message: match[pattern.message]};
        if (pattern.kind === 'file') {
          problem.kind = 'file';
        } else {
          Object.assign(problem, {line: Number(match[pattern.line]), column: Number(match[pattern.column]),
                                  code: match[pattern.code]});
        }
        problems.push(problem);
        break;
      }
    }
    return problems;
  };

  const run = runTask([], song);
  assert.strictEqual(run.status, 0, `the task's run ends with 0: ${run.stderr}`);
  assert.ok(fs.readFileSync(song).equals(fs.readFileSync(path.join(examples, 'mistakes.mml'))),
            'the task only checks the song');
  assert.ok(run.stderr.includes('\n      |'), 'the output shows carets, which no pattern takes');
  const problems = problemsOf(run);

  // What mistakes.warnings says, read plainly: NAME:LINE:COLUMN: warning: MESSAGE [KIND],
  // each followed by lines that begin with a space, its source line and caret.
  const wanted = fs.readFileSync(path.join(examples, 'mistakes.warnings'), 'utf8')
    .split('\n').filter((line) => line !== '' && !line.startsWith(' ')).map((line) => {
      const [name, lineNumber, column] = line.split(':', 3);
      const rest = line.slice(`${name}:${lineNumber}:${column}: warning: `.length);
      const kindStart = rest.lastIndexOf(' [');
      return {file: song, severity: 'warning', message: rest.slice(0, kindStart),
              line: Number(lineNumber), column: Number(column), code: rest.slice(kindStart + 2, -1)};
    });
  assert.ok(wanted.length > 0);
  assert.deepStrictEqual(problems, wanted);

  // Under -Werror the same problems are errors, and the run's failure is
  // one more, on the file.
  const fatalRun = runTask(['-Werror'], song);
  assert.strictEqual(fatalRun.status, 1);
  assert.deepStrictEqual(problemsOf(fatalRun), [
    ...wanted.map((problem) => ({...problem, severity: 'error', code: `-Werror=${problem.code}`})),
    {file: song, severity: 'error', kind: 'file',
     message: `${wanted.length} warnings treated as errors; nothing is written`}]);

  // A song that cannot be read is a problem of the file.
  const missing = path.join(workspace, 'missing song.mml');
  const missingRun = runTask([], missing);
  assert.strictEqual(missingRun.status, 1);
  assert.deepStrictEqual(problemsOf(missingRun),
                         [{file: missing, severity: 'error', kind: 'file', message: 'No such file or directory'}]);

  // VS Code takes a path that is already absolute as it stands.
  for (const matcher of matchers) assert.deepStrictEqual(matcher.fileLocation[0], 'autoDetect');
  console.log(`${problems.length} problems, each as mistakes.warnings has it; -Werror and a missing song too`);
} finally {
  fs.rmSync(workspace, {recursive: true, force: true});
}
