-- Drives the real Neovim client through a session with quilvane's language
-- server, as a composer's keys would, and writes what it saw to the file
-- named by QUILVANE_SESSION_LOG: the diagnostics as they arrive, the buffer
-- after a quick fix, the hover text and where a jump to a definition lands.
-- Any step that does not happen within its time ends Neovim with status 1.
local log = {}
local function say(line) table.insert(log, line) end
local function finish(status)
  vim.fn.writefile(log, os.getenv("QUILVANE_SESSION_LOG"))
  vim.cmd((status == 0 and "qall!" or "cquit! " .. status))
end
local function fail(why)
  say("FAILED: " .. why)
  finish(1)
end
local function waitFor(what, condition)
  if not vim.wait(20000, condition, 50) then fail("no " .. what) end
end

local buffer = vim.api.nvim_get_current_buf()
waitFor("language client", function() return #vim.lsp.buf_get_clients(buffer) > 0 end)
local client = vim.lsp.buf_get_clients(buffer)[1]
waitFor("initialized server", function() return client.initialized end)
waitFor("diagnostics", function() return #vim.diagnostic.get(buffer) > 0 end)

local function diagnosticLines()
  local lines = {}
  for _, diagnostic in ipairs(vim.diagnostic.get(buffer)) do
    table.insert(lines, string.format("%d:%d:%s:%s", diagnostic.lnum + 1, diagnostic.col + 1,
      diagnostic.code or "", diagnostic.source or ""))
  end
  -- As `sort -n` on line, then column.
  table.sort(lines, function(a, b)
    local lineA, columnA = a:match("^(%d+):(%d+)")
    local lineB, columnB = b:match("^(%d+):(%d+)")
    if lineA ~= lineB then return tonumber(lineA) < tonumber(lineB) end
    return tonumber(columnA) < tonumber(columnB)
  end)
  return lines
end
for _, line in ipairs(diagnosticLines()) do say("diagnostic " .. line) end

-- The quick fix of the diagnostic of the kind QUILVANE_FIX_KIND on the line
-- QUILVANE_FIX_LINE, asked for where the diagnostic stands and applied as
-- vim.lsp.buf.code_action applies the one chosen.
local kind = os.getenv("QUILVANE_FIX_KIND")
local fixLine = tonumber(os.getenv("QUILVANE_FIX_LINE")) - 1
local target
for _, diagnostic in ipairs(vim.diagnostic.get(buffer, { lnum = fixLine })) do
  if diagnostic.code == kind then target = diagnostic end
end
if target == nil then fail("diagnostic of kind " .. kind .. " on line " .. fixLine + 1) end
local before = #vim.diagnostic.get(buffer)
-- Asked for as vim.lsp.buf.code_action asks with the cursor on the
-- diagnostic: the cursor's place in the server's units, and the diagnostics
-- of its line.
vim.api.nvim_win_set_cursor(0, { target.lnum + 1, target.col })
local params = vim.lsp.util.make_range_params()
params.context = { diagnostics = vim.lsp.diagnostic.get_line_diagnostics(buffer) }
local responses = vim.lsp.buf_request_sync(buffer, "textDocument/codeAction", params, 20000)
local chosen
for _, response in pairs(responses or {}) do
  for _, action in ipairs(response.result or {}) do
    if action.kind == "quickfix" and action.isPreferred and chosen == nil then chosen = action end
  end
end
if chosen == nil then fail("preferred quick fix") end
say("quick fix " .. chosen.title)
vim.lsp.util.apply_workspace_edit(chosen.edit, client.offset_encoding)
say("line after fix " .. vim.api.nvim_buf_get_lines(buffer, target.lnum, target.lnum + 1, true)[1])
waitFor("diagnostics after the fix", function() return #vim.diagnostic.get(buffer) == before - 1 end)
for _, line in ipairs(diagnosticLines()) do say("after fix " .. line) end

-- Hover on the block of the line named by QUILVANE_HOVER_LINE, at its "EK".
local hoverLine = tonumber(os.getenv("QUILVANE_HOVER_LINE")) - 1
local hoverColumn = vim.api.nvim_buf_get_lines(buffer, hoverLine, hoverLine + 1, true)[1]:find("EK") - 1
vim.api.nvim_win_set_cursor(0, { hoverLine + 1, hoverColumn })
local hover = vim.lsp.buf_request_sync(buffer, "textDocument/hover",
  vim.lsp.util.make_position_params(), 20000)
for _, response in pairs(hover or {}) do
  if response.result then
    for _, line in ipairs(vim.lsp.util.convert_input_to_markdown_lines(response.result.contents)) do
      say("hover " .. line)
    end
  end
end

-- Go to definition from the same "EK", as the key bound to
-- vim.lsp.buf.definition does: the cursor must land on the "@EK" line.
vim.lsp.buf.definition()
waitFor("jump to the definition", function() return vim.api.nvim_win_get_cursor(0)[1] ~= hoverLine + 1 end)
local cursor = vim.api.nvim_win_get_cursor(0)
say(string.format("definition %d:%d %s", cursor[1], cursor[2] + 1,
  vim.api.nvim_buf_get_lines(buffer, cursor[1] - 1, cursor[1], true)[1]))
finish(0)
