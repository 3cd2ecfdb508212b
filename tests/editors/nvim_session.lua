-- Driven by run_nvim: the README's snippet is already loaded with -u. Checks the
-- colouring of the repository's editors/vim files at chosen positions, waits for
-- the diagnostic of a file with an error, formats a badly formatted buffer
-- through the client's own apply-edits, takes the workspace root from the
-- nearest .git, and runs the test code lenses through the snippet's commands.
local function fail(msg)
  io.stderr:write("FAIL: " .. msg .. "\n" .. vim.fn.execute("messages") .. "\n")
  vim.cmd("cquit 1")
end

local dir = os.getenv("KIV_EDITOR_WS")

-- The syntax group at the first `word` of the first line that holds `context`.
local function group_at(context, word)
  for lnum, line in ipairs(vim.api.nvim_buf_get_lines(0, 0, -1, false)) do
    local at = line:find(context, 1, true)
    if at then
      local col = at + context:find(word, 1, true) - 1
      return vim.fn.synIDattr(vim.fn.synID(lnum, col, 1), "name")
    end
  end
  fail("no line holds " .. context)
end

vim.cmd("edit " .. dir .. "/greet.kiv")
local colours = {
  { "// Greetings shared", "Greetings", "kivComment" },
  { 'import { print } from "std/io"', "import", "kivKeyword" },
  { 'import { print } from "std/io"', "from", "kivKeyword" },
  { 'import { print } from "std/io"', "std/io", "kivString" },
  { "export val greeting", "val", "kivKeyword" },
  { "(name: String)", "String", "kivType" },
  { ") => print", "=>", "kivOperator" },
  { '"${greeting}, ${name}!"', "${", "kivInterpolationDelimiter" },
  { '"${greeting}, ${name}!"', "greeting", "kivInterpolation" },
  { '"${greeting}, ${name}!"', ", ", "kivString" },
}
for _, c in ipairs(colours) do
  local got = group_at(c[1], c[2])
  if got ~= c[3] then fail(string.format("greet.kiv: %q in %q is %q, not %q", c[2], c[1], got, c[3])) end
end
if not (vim.bo.expandtab and vim.bo.shiftwidth == 2 and vim.bo.commentstring == "// %s") then
  fail("the ftplugin did not set space indentation and // comments")
end
vim.cmd("edit " .. dir .. "/lenses.kiv")
for _, c in ipairs({ { "toBe(expect(1 + 1), 2)", "1", "kivNumber" }, { "import { test", "test", "" } }) do
  local got = group_at(c[1], c[2])
  if got ~= c[3] then fail(string.format("lenses.kiv: %q in %q is %q, not %q", c[2], c[1], got, c[3])) end
end
print("colours at " .. (#colours + 2) .. " positions as expected")

vim.cmd("edit " .. dir .. "/broken.kiv")
local got = vim.wait(20000, function() return #vim.diagnostic.get(0) > 0 end, 50)
if not got then fail("no diagnostic arrived for broken.kiv") end
local d = vim.diagnostic.get(0)[1]
if d.severity ~= vim.diagnostic.severity.ERROR then fail("first diagnostic is not an error: " .. d.message) end
print(string.format("diagnostic broken.kiv:%d:%d: %s", d.lnum + 1, d.col + 1, d.message))

vim.cmd("edit " .. dir .. "/messy.kiv")
local attached = vim.wait(20000, function() return next(vim.lsp.buf_get_clients(0)) ~= nil end, 50)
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

-- A file under a directory holding .git gets a client of its own, rooted at
-- the nearest such directory (a .git file, as in a worktree, counts).
local function root_of(file)
  vim.cmd("edit " .. dir .. "/" .. file)
  if not vim.wait(20000, function() return next(vim.lsp.buf_get_clients(0)) ~= nil end, 50) then
    fail("the client did not attach to " .. file)
  end
  local _, client = next(vim.lsp.buf_get_clients(0))
  return client.config.root_dir
end
for _, case in ipairs({ { "proj/wt/src/greet.kiv", "/proj/wt" }, { "proj/src/lenses.kiv", "/proj" } }) do
  local root = root_of(case[1])
  if root ~= dir .. case[2] then fail("root of " .. case[1] .. " is " .. root) end
end
print("roots: the nearest directory holding .git, a directory or a file")
local nested = dir .. "/proj/src/lenses.kiv"

-- Each lens runs the fake kiv-test, which appends its arguments, each ended by ;, to lens.out.
if not vim.wait(20000, function()
  vim.lsp.codelens.refresh()
  return #vim.lsp.codelens.get(vim.api.nvim_get_current_buf()) >= 4
end, 200) then
  fail("no code lenses for proj/src/lenses.kiv")
end
local out = dir .. "/lens.out"
local lens_runs = {
  { "// Tests for", { "file", nested } },
  { 'val maths = suite("maths"', { "suite", nested, "maths", "adds", "sub tracts" } },
  { 'test("sub tracts"', { "test", nested, "sub tracts" } },
}
for n, run in ipairs(lens_runs) do
  local buf = vim.fn.bufnr(nested)
  vim.cmd("buffer " .. buf)
  vim.fn.cursor(vim.fn.search(run[1], "nw"), 1)
  vim.lsp.codelens.run()
  local ran = vim.wait(10000, function()
    return vim.fn.filereadable(out) == 1 and #vim.fn.readfile(out) >= n
  end, 50)
  if not ran then fail("the lens on " .. run[1] .. " ran nothing") end
  local line, want = vim.fn.readfile(out)[n], table.concat(run[2], ";") .. ";"
  if line ~= want then fail(string.format("the lens on %s ran %q, not %q", run[1], line, want)) end
end
print("ran the file, suite and test lenses with their arguments")
vim.cmd("qall!")
