-- Kiv in Neovim (0.7 or later): put this in ~/.config/nvim/init.lua, with
-- kiv-lsp on your PATH (or give its full path in `cmd`) and the Kiv repository
-- cloned at ~/kiv (or change `kiv_repo`).
local kiv_repo = vim.fn.expand("~/kiv")
-- Colouring, space indentation and // comments for .kiv files, server or not.
vim.opt.runtimepath:append(kiv_repo .. "/editors/vim")

-- The workspace root of a file: the nearest directory above it that holds
-- .git (a directory, or a file in a git worktree), else the file's own directory.
local function kiv_root(file)
  local dir = vim.fn.fnamemodify(file, ":p:h")
  local upward = dir:gsub("([ ,])", "\\%1") .. ";"
  local nearest
  for _, hit in ipairs({ vim.fn.finddir(".git", upward), vim.fn.findfile(".git", upward) }) do
    local root = hit ~= "" and vim.fn.fnamemodify(vim.fn.fnamemodify(hit, ":p"):gsub("/$", ""), ":h")
    if root and (not nearest or #root > #nearest) then nearest = root end
  end
  return nearest or dir
end

-- The test code lenses' commands are the editor's to run: each runs
-- `kiv_test_command` (change it to your test runner) in a terminal with the
-- lens's kind and arguments: `file PATH`, `suite PATH SUITE TEST...` or `test PATH TEST`.
local kiv_test_command = { "kiv-test" }
local function kiv_lens(kind)
  return function(command)
    local args = command.arguments
    local words = vim.list_extend(vim.deepcopy(kiv_test_command), { kind, vim.uri_to_fname(args[1]) })
    if kind ~= "file" then table.insert(words, args[2]) end
    if kind == "suite" then vim.list_extend(words, args[3]) end
    vim.cmd("botright new")
    vim.fn.termopen(words)
  end
end

-- Lenses are asked for once the client is ready (on 0.7 a refresh asked
-- earlier never ends and blocks the later ones), then on each return to the
-- buffer; <leader>kt runs the lens on the cursor's line.
local function kiv_on_attach(_, bufnr)
  vim.api.nvim_create_autocmd({ "BufEnter", "InsertLeave", "BufWritePost" }, { buffer = bufnr, callback = vim.lsp.codelens.refresh })
  if bufnr == vim.api.nvim_get_current_buf() then vim.lsp.codelens.refresh() end
  vim.keymap.set("n", "<leader>kt", vim.lsp.codelens.run, { buffer = bufnr, desc = "Run the Kiv test lens on this line" })
end

local kiv_clients = {}
vim.api.nvim_create_autocmd("FileType", {
  pattern = "kiv",
  callback = function(args)
    local root = kiv_root(vim.api.nvim_buf_get_name(args.buf))
    -- One client per root, forgotten when it exits (a starting client counts
    -- as stopped to client_is_stopped on 0.7, so that cannot tell).
    local id = kiv_clients[root]
    if not id then
      id = vim.lsp.start_client({
        name = "kiv-lsp",
        cmd = { "kiv-lsp" },
        root_dir = root,
        init_options = { inlayHints = { variableTypes = true, parameterTypes = true } },
        on_attach = kiv_on_attach,
        on_exit = function() kiv_clients[root] = nil end,
        commands = { ["kiv.testFile"] = kiv_lens("file"), ["kiv.runSuite"] = kiv_lens("suite"), ["kiv.runTest"] = kiv_lens("test") },
      })
      kiv_clients[root] = id
    end
    if id then vim.lsp.buf_attach_client(args.buf, id) end
  end,
})
