-- Driven by run_nvim: the README's snippet is already loaded with -u. Opens a
-- file with an error and waits for its diagnostic, then formats a badly formatted
-- buffer through the client's own apply-edits and compares the buffer.
local out = {}
local function fail(msg)
  io.stderr:write("FAIL: " .. msg .. "\n")
  vim.cmd("cquit 1")
end

local dir = os.getenv("KIV_EDITOR_WS")

vim.cmd("edit " .. dir .. "/broken.kiv")
local got = vim.wait(20000, function() return #vim.diagnostic.get(0) > 0 end, 50)
if not got then fail("no diagnostic arrived for broken.kiv") end
local d = vim.diagnostic.get(0)[1]
if d.severity ~= vim.diagnostic.severity.ERROR then fail("first diagnostic is not an error: " .. d.message) end
print(string.format("diagnostic broken.kiv:%d:%d: %s", d.lnum + 1, d.col + 1, d.message))

vim.cmd("edit " .. dir .. "/messy.kiv")
local attached = vim.wait(20000, function() return #vim.lsp.buf_get_clients(0) > 0 end, 50)
if not attached then fail("the client did not attach to messy.kiv") end
-- The server answers formatting once it has the text: wait for its analysis.
vim.wait(20000, function() return vim.diagnostic.get(0) ~= nil end, 50)
if vim.lsp.buf.format then
  vim.lsp.buf.format({ timeout_ms = 20000 })
else
  vim.lsp.buf.formatting_sync(nil, 20000)
end
local lines = vim.api.nvim_buf_get_lines(0, 0, -1, false)
local want = {}
for line in io.lines(dir .. "/messy.expected") do table.insert(want, line) end
if table.concat(lines, "\n") ~= table.concat(want, "\n") then
  fail("formatted buffer differs:\n" .. table.concat(lines, "\n") .. "\n-- expected --\n" .. table.concat(want, "\n"))
end
print("formatted messy.kiv: " .. #lines .. " lines as expected")
vim.cmd("qall!")
